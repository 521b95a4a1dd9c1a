/*
 * Serves one TDS client on its own thread. First comes a handshake read against a deadline; then a
 * loop answers queued requests one at a time while a second reader thread keeps reading the
 * socket. Both threads share queue_, pendingAttentions_, executing_ and closed_ under mutex_, and
 * wake_ is notified whenever a message arrives or the connection closes. An attention is counted
 * on arrival and cancels a running batch, but its acknowledgement waits in the queue behind the
 * request, so the cancelled request's reply is finished first. progress_ carries a reply already
 * begun by progress messages over into sendStatements.
 */
#include "tds/Connection.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "tds/Login.h"
#include "tds/Requests.h"
#include "tds/Tokens.h"

namespace standin::tds {

namespace {

// Replies sent before and during login use this size, because the client's negotiated packet size
// comes from LOGIN7.
constexpr std::size_t kLoginPacketSize = 4096;
// This bounds how long the reader takes to notice closed_ or to repeat a cancel for a pending
// attention.
constexpr int kReaderPollMs = 100;

bool isType(const Message& message, PacketType type) {
    return message.type == static_cast<std::uint8_t>(type);
}

// Keeps the connection's view of the transaction and database in step with statements
// whose reply was discarded after an attention.
void applyUnsent(const std::vector<StatementOutcome>& statements, std::size_t from,
                 ReplyContext& context) {
    // Replays the transaction events and database switch of each statement from `from` onward. The
    // connection's context then matches what the engine already did; for example, a BEGIN whose
    // reply was dropped still leaves a transaction counted.
    for (std::size_t i = from; i < statements.size(); ++i) {
        for (TranEvent event : statements[i].tranEvents) {
            if (event == TranEvent::Begin)
                context.transactions.begin();
            else
                context.transactions.end();
        }
        if (statements[i].newDatabase) context.currentDatabase = *statements[i].newDatabase;
    }
}

}  // namespace

// The socket is shared so that the kill handler installed in run() holds its own reference to it.
Connection::Connection(int fd, Engine& engine, const ConnectionLimits& limits)
    : engine_(engine),
      limits_(limits),
      socket_(std::make_shared<SocketHandle>(fd)),
      assembler_(limits.maxMessageSize) {}

// abort() cancels any running batch and shuts the socket so the serving thread's waits end; join()
// then waits for that thread. Destroying a joinable std::thread would terminate the program.
Connection::~Connection() {
    abort();
    join();
}

void Connection::start() {
    thread_ = std::thread(&Connection::run, this);
}

void Connection::join() {
    if (thread_.joinable()) thread_.join();
}

void Connection::abort() {
    socket_->shutdown();  // first, so nothing of a cancelled request reaches the client
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // session_ is read under mutex_ because run() resets it under the same lock. A cancel is
        // sent only while a batch is executing.
        if (executing_ && session_) session_->cancel();
    }
    // Wakes nextRequest so serve() sees closed_ and returns.
    wake_.notify_all();
}

// Handlers are installed before the reader starts. When serve() returns, shutting the socket and
// setting closed_ make the reader exit. Only after joining the reader are the handlers cleared and
// the session disconnected, because the reader may still call session_->cancel(). finished_ is set
// last and is atomic, so another thread can poll it.
void Connection::run() {
    if (handshake()) {
        session_->setKillHandler([socket = socket_] { socket->shutdown(); });
        session_->setProgressHandler(
            [this](const std::vector<StatementOutcome>& finished, const ServerMessage& message) {
                sendProgress(finished, message);
            });
        reader_ = std::thread(&Connection::readLoop, this);
        serve();
        socket_->shutdown();
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        reader_.join();
        session_->setKillHandler({});
        session_->setProgressHandler({});
        session_->disconnect();
        std::lock_guard lock(mutex_);
        session_.reset();
    }
    socket_->close();
    finished_ = true;
}

// Reads until a whole message is there; false when the client leaves, breaks the
// framing or has not finished by the deadline.
bool Connection::readMessageBlocking(Message& message,
                                     std::chrono::steady_clock::time_point deadline) {
    // queue_ is used without mutex_ here because the reader thread does not exist yet during the
    // handshake. Extra messages completed by one recv stay queued for serve().
    while (queue_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket_->fd(), POLLIN, 0};
        // Each poll waits at most one second so the deadline is checked again. A timeout or EINTR
        // just loops, while recv returning 0 or a framing error ends the read.
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        std::uint8_t buffer[8192];
        const ssize_t got = ready > 0 ? ::recv(socket_->fd(), buffer, sizeof buffer, 0) : -1;
        if (got < 0 && errno == EINTR) continue;
        std::vector<Message> completed;
        std::string error;
        if (got <= 0 || !assembler_.feed(buffer, static_cast<std::size_t>(got), completed, error))
            return false;
        for (auto& done : completed) queue_.push_back(std::move(done));
    }
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

bool Connection::handshake() {
    // One deadline covers the whole handshake, pre-login included.
    const auto deadline = std::chrono::steady_clock::now() + limits_.loginTimeout;
    Message message;
    std::string error;
    if (!readMessageBlocking(message, deadline)) return false;
    // Pre-login is optional: if the first message is already LOGIN7, it is parsed directly.
    if (isType(message, PacketType::PreLogin)) {
        if (!parsePreLogin(message.payload, error)) return false;
        ReplySender reply(*socket_, kLoginPacketSize, 0);
        reply.out().raw(buildPreLoginReply(engine_.productVersion()));
        if (!reply.finish() || !readMessageBlocking(message, deadline)) return false;
    }
    // Any other message type, or a LOGIN7 that fails to parse, ends the connection without a
    // reply.
    auto login =
        isType(message, PacketType::Login7) ? parseLogin7(message.payload, error) : std::nullopt;
    if (!login) return false;
    context_.serverName = engine_.serverName();
    context_.wire = wireOf(login->version);
    LoginResult result = engine_.login(login->userName, login->password, login->database);
    // If the engine supplies no message, a generic error 18456 naming the user is sent. spid 0 is
    // used because no session exists.
    if (!result.session) {
        ReplySender reply(*socket_, kLoginPacketSize, 0);
        writeLoginFailure(reply.out(),
                          result.error.value_or(ServerMessage{
                              18456, 1, 14, "Login failed for user '" + login->userName + "'.", 1}),
                          context_);
        reply.finish();
        return false;
    }
    // The lock makes abort() on another thread see either no session or a fully set one. From here
    // on, replies use the client's packet size and the session's spid.
    std::lock_guard lock(mutex_);
    session_ = std::move(result.session);
    spid_ = static_cast<std::uint16_t>(session_->spid());
    packetSize_ = login->packetSize;
    context_.currentDatabase = session_->currentDatabase();
    ReplySender reply(*socket_, kLoginPacketSize, spid_);
    writeLoginReply(reply.out(), *login, context_, engine_.productVersion());
    return reply.finish();
}

void Connection::readLoop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            // Repeated on purpose: a cancel that raced with the start of a batch is not lost.
            if (pendingAttentions_ > 0 && executing_) session_->cancel();
        }
        // A closed peer, a recv error or a framing error closes the connection. Messages completed
        // by that same read are still delivered first, and oversized_ records whether the
        // assembler refused a message as too large.
        pollfd entry{socket_->fd(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, kReaderPollMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        std::uint8_t buffer[16384];
        const ssize_t got = ready > 0 ? ::recv(socket_->fd(), buffer, sizeof buffer, 0) : -1;
        std::vector<Message> completed;
        std::string error;
        const bool ok =
            got > 0 && assembler_.feed(buffer, static_cast<std::size_t>(got), completed, error);
        for (auto& message : completed) onMessageRead(std::move(message));
        if (!ok) {
            std::lock_guard lock(mutex_);
            closed_ = true;
            oversized_ = assembler_.tooLarge();
            if (executing_) session_->cancel();
            wake_.notify_all();
            return;
        }
    }
}

// The attention is counted before it is queued. If no batch is running, handleBatch sees the count
// and declines to start the next one.
void Connection::onMessageRead(Message message) {
    std::lock_guard lock(mutex_);
    if (isType(message, PacketType::Attention)) {
        ++pendingAttentions_;
        if (executing_) session_->cancel();
    }
    queue_.push_back(std::move(message));
    wake_.notify_all();
}

bool Connection::nextRequest(Message& request) {
    std::unique_lock lock(mutex_);
    // Returns false once closed, even if messages are still queued.
    wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return false;
    request = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

bool Connection::attentionPending() {
    std::lock_guard lock(mutex_);
    return pendingAttentions_ > 0;
}

void Connection::serve() {
    Message request;
    while (nextRequest(request)) handle(request);
    bool oversized = false;
    {
        std::lock_guard lock(mutex_);
        oversized = oversized_;
    }
    // The oversized-message report, error 4002 at severity 20, is sent before run() shuts the
    // socket.
    if (oversized) {
        sendError(
            ServerMessage{4002, 1, 20,
                          "The incoming tabular data stream (TDS) protocol stream is incorrect. "
                          "The message is longer than the server accepts (" +
                              std::to_string(limits_.maxMessageSize) + " bytes).",
                          1});
    }
}

void Connection::handle(const Message& request) {
    if (request.ignored) {
        sendStatements({});  // the client withdrew the request: answer, never run it
        return;
    }
    switch (static_cast<PacketType>(request.type)) {
        case PacketType::Attention: acknowledgeAttention(); return;
        case PacketType::SqlBatch: handleBatch(request); return;
        case PacketType::TransactionManager: handleTransaction(request); return;
        case PacketType::Rpc: handleRpc(request); return;
        default: abort();  // a second login or pre-login: not a conversation we know
    }
}

// The count drops only after the DONE is sent, so attentionPending() stays true until the client
// has its acknowledgement.
void Connection::acknowledgeAttention() {
    ReplySender reply(*socket_, packetSize_, spid_);
    writeDone(reply.out(), DoneAttention, 0, 0, context_.wire);
    reply.finish();
    std::lock_guard lock(mutex_);
    --pendingAttentions_;
}

// A batch that cannot be parsed ends the connection.
void Connection::handleBatch(const Message& request) {
    std::string error;
    auto sql = parseSqlBatch(request.payload, error, context_.wire == Wire::Tds72);
    if (!sql) {
        abort();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The batch runs only when no attention is waiting. An attention that arrived ahead of it
        // means it never starts.
        executing_ = pendingAttentions_ == 0;
    }
    if (!executing_) {
        sendStatements({});  // cancelled before it started; the attention is acknowledged next
        return;
    }
    BatchOutcome outcome = session_->executeBatch(*sql);
    {
        std::lock_guard lock(mutex_);
        // If the connection closed while the batch ran, no reply is sent.
        executing_ = false;
        if (closed_) return;
    }
    if (outcome.cancelled && !attentionPending()) {
        // Stopped by the server itself, not by the client: never report it as a success.
        StatementOutcome stopped;
        stopped.failed = true;
        stopped.messages.push_back(
            ServerMessage{50000, 1, 16, "The batch was cancelled by the server.", 1});
        outcome.statements.push_back(std::move(stopped));
    }
    // outcome.sentEarly skips the statements that progress messages have already written.
    sendStatements(outcome.statements, outcome.sentEarly);
}

void Connection::handleTransaction(const Message& request) {
    std::string error;
    // A request that cannot be parsed ends the connection.
    auto parsed = parseTransactionRequest(request.payload, error, context_.wire == Wire::Tds72);
    if (!parsed) {
        abort();
        return;
    }
    StatementOutcome outcome;
    TranEvent kind = TranEvent::Begin;
    switch (parsed->type) {
        case TransactionRequestType::Begin: outcome = session_->beginTransaction(); break;
        case TransactionRequestType::Commit:
            kind = TranEvent::Commit;
            outcome = session_->commitTransaction(parsed->beginNew);
            break;
        case TransactionRequestType::Rollback:
            kind = TranEvent::Rollback;
            outcome = session_->rollbackTransaction(parsed->beginNew);
            break;
        case TransactionRequestType::Other:
            outcome.failed = true;
            outcome.messages.push_back(ServerMessage{50000, 1, 16,
                                                     "Transaction manager request " +
                                                         std::to_string(parsed->rawType) +
                                                         " is not supported.",
                                                     1});
            break;
    }
    // When the session reported no transaction events for a successful request, impliedTranEvents
    // derives them from the request kind, the beginNew flag and whether a transaction is active.
    // This keeps context_.transactions in step.
    if (!outcome.failed && outcome.tranEvents.empty() &&
        parsed->type != TransactionRequestType::Other)
        outcome.tranEvents =
            impliedTranEvents(kind, parsed->beginNew, context_.transactions.active());
    sendStatements({outcome});
}

// Procedure calls are not supported: refused with SQL Server's message for an
// unsupported statement, naming the procedure.
void Connection::handleRpc(const Message& request) {
    std::string error;
    // A request that cannot be parsed ends the connection.
    auto procedure = parseRpcProcedure(request.payload, error, context_.wire == Wire::Tds72);
    if (!procedure) {
        abort();
        return;
    }
    StatementOutcome outcome;
    outcome.failed = true;
    outcome.messages.push_back(
        ServerMessage{40517, 1, 16,
                      "Keyword or statement option '" + *procedure +
                          "' is not supported in this version of SQL Server.",
                      1});
    sendStatements({outcome});
}

// One reply message, or the rest of one that progress messages began. After an attention
// the rest is dropped (the client discards it anyway) and the message ends with a final
// DONE; the acknowledgement follows as a message of its own.
void Connection::sendStatements(const std::vector<StatementOutcome>& statements, std::size_t from) {
    // Taking progress_ leaves it empty for the next request. If progress messages began a reply,
    // it is continued here so the client receives a single message.
    const std::unique_ptr<ReplySender> begun = std::move(progress_);
    ReplySender own(*socket_, packetSize_, spid_);
    ReplySender& reply = begun ? *begun : own;
    // Checked before each statement and passed to writeStatement, so an attention that arrives
    // mid-reply stops the output.
    const auto stop = [this] { return attentionPending(); };
    bool complete = true;
    for (std::size_t i = from; i < statements.size() && complete; ++i) {
        if (stop()) {
            applyUnsent(statements, i, context_);
            complete = false;
        } else if (!writeStatement(reply, statements[i], i + 1 == statements.size(), context_,
                                   stop)) {
            applyUnsent(statements, i + 1, context_);  // its own changes were written first
            complete = false;
        }
    }
    // A final DONE is added when nothing was left to write or writing stopped early; otherwise the
    // last statement's own DONE ends the message. For example, three statements with from = 3
    // produce only the final DONE.
    if (statements.size() <= from || !complete)
        writeDone(reply.out(), DoneFinal, 0, 0, context_.wire);
    reply.finish();
}

// Sends one message and a DONE with the error bit as a reply of its own.
void Connection::sendError(const ServerMessage& error) {
    ReplySender reply(*socket_, packetSize_, spid_);
    writeMessage(reply.out(), error, context_.serverName, context_.wire);
    writeDone(reply.out(), DoneError, 0, 0, context_.wire);
    reply.finish();
}

void Connection::sendProgress(const std::vector<StatementOutcome>& finished,
                              const ServerMessage& message) {
    // The first progress call of a batch opens the reply that later calls and sendStatements
    // continue.
    if (!progress_) progress_ = std::make_unique<ReplySender>(*socket_, packetSize_, spid_);
    const auto stop = [this] { return attentionPending(); };
    for (std::size_t i = 0; i < finished.size(); ++i) {
        if (stop()) {
            applyUnsent(finished, i, context_);
            return;  // the client has given up on this batch; sendStatements ends the reply
        }
        if (!writeStatement(*progress_, finished[i], false, context_, stop)) {
            applyUnsent(finished, i + 1, context_);
            return;
        }
    }
    if (stop()) return;
    // The progress message is followed by a DONE with the more bit. flushAll pushes what is
    // written so far to the client while the reply stays open.
    writeMessage(progress_->out(), message, context_.serverName, context_.wire);
    writeDone(progress_->out(), DoneMore, 0, 0, context_.wire);
    progress_->flushAll();
}

}  // namespace standin::tds
