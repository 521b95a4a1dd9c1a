#pragma once
// One client connection: handshake (pre-login, LOGIN7), then requests until the client
// leaves. A reader thread keeps reading the socket while a request runs, so an
// attention (cancel, time-out) reaches the engine at any time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/Engine.h"
#include "tds/Packets.h"
#include "tds/Reply.h"
#include "tds/Socket.h"

namespace standin::tds {

// What one connection may hold: time to complete the login (SQL Server's pre-login
// limit is 60 s) and the size of one incoming message.
struct ConnectionLimits {
    std::chrono::milliseconds loginTimeout{60'000};
    std::size_t maxMessageSize = kMaxMessageSize;
};

// Every request gets exactly one reply message, and every attention one message of its
// own holding the acknowledgement (DONE with the attention bit): a cancelled request's
// reply ends with a final DONE first.
class Connection {
public:
    Connection(int fd, Engine& engine, const ConnectionLimits& limits = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // From any thread: cancels a running request and closes the socket.
    void abort();
    bool finished() const { return finished_; }
    void join();

private:
    void run();
    bool handshake();
    bool readMessageBlocking(Message& message, std::chrono::steady_clock::time_point deadline);
    void readLoop();
    void onMessageRead(Message message);
    bool nextRequest(Message& request);
    void serve();
    void handle(const Message& request);
    void handleBatch(const Message& request);
    void handleTransaction(const Message& request);
    void handleRpc(const Message& request);
    void acknowledgeAttention();
    // Sends statements[from..]; continues a reply that progress messages have begun.
    void sendStatements(const std::vector<StatementOutcome>& statements, std::size_t from = 0);
    void sendProgress(const std::vector<StatementOutcome>& finished, const ServerMessage& message);
    void sendError(const ServerMessage& error);
    bool attentionPending();

    Engine& engine_;
    ConnectionLimits limits_;
    std::shared_ptr<SocketHandle> socket_;
    std::unique_ptr<Session> session_;
    MessageAssembler assembler_;
    ReplyContext context_;
    std::unique_ptr<ReplySender> progress_;  // a reply begun by progress messages
    std::size_t packetSize_ = 4096;
    std::uint16_t spid_ = 0;

    std::thread thread_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Message> queue_;
    int pendingAttentions_ = 0;
    bool executing_ = false;
    bool closed_ = false;
    bool oversized_ = false;  // the client sent a message above the limit
    std::atomic<bool> finished_{false};
};

}  // namespace standin::tds
