#pragma once
// The TDS listener of the stand-in: accepts connections on 127.0.0.1 and serves each on
// its own thread until stop().
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "tds/Connection.h"

namespace standin::tds {

class Server {
public:
    explicit Server(Engine& engine);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1:port (0 = any free port) and listens.
    bool listen(int port, std::string& error);
    // The port actually bound, after listen().
    int port() const { return port_; }

    // Limits for connections accepted from now on (default: 60 s to log in, 8 MiB per message).
    void setLimits(const ConnectionLimits& limits) { limits_ = limits; }

    // Accepts connections on a background thread.
    void start();
    // Stops accepting, disconnects every client (their sessions roll back) and waits for
    // all connection threads. Safe to call more than once; not from a signal handler.
    void stop();

private:
    void acceptLoop();
    void reapFinished();

    Engine& engine_;
    ConnectionLimits limits_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace standin::tds
