/*
 * Serves TDS on a loopback TCP listener, one Connection per client. listen must come before start:
 * it creates the socket and a wake pipe. acceptLoop polls both, reaps finished connections each
 * round, and under mutex_ creates and starts a Connection with the current limits. stop sets
 * stopping_, writes to the pipe so poll returns, and joins the accept thread. It then takes
 * connections_ under the lock, aborts each connection and destroys them.
 */
#include "tds/Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tds/Connection.h"

namespace standin::tds {

Server::Server(Engine& engine) : engine_(engine) {}

Server::~Server() {
    // The threads are stopped before the descriptors they poll are closed.
    stop();
    for (int fd : {listenFd_, wakePipe_[0], wakePipe_[1]})
        if (fd >= 0) ::close(fd);
}

bool Server::listen(int port, std::string& error) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Both failures give the same error; any descriptor already created is closed by the
    // destructor.
    if (listenFd_ < 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return true;
}

void Server::start() {
    acceptThread_ = std::thread(&Server::acceptLoop, this);
}

void Server::acceptLoop() {
    while (!stopping_) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The one-second timeout makes the loop re-check stopping_ and reap finished connections
        // even with no traffic.
        const int ready = ::poll(entries, 2, 1000);
        if (ready < 0 && errno != EINTR) return;
        reapFinished();
        // A timeout or a wake-pipe byte just loops back to the stopping_ test.
        if (ready <= 0 || !(entries[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard lock(mutex_);
        // Checked under the same lock that stop uses to take connections_, so no connection is
        // added after stop has taken the list.
        if (stopping_) {
            ::close(fd);
            return;
        }
        connections_.push_back(std::make_unique<Connection>(fd, engine_, limits_));
        connections_.back()->start();
    }
}

void Server::reapFinished() {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& connection) {
        if (!connection->finished()) return false;
        // Only finished connections are joined, so reaping does not block the loop.
        connection->join();
        return true;
    });
}

void Server::stop() {
    // exchange makes every call after the first return at once.
    if (stopping_.exchange(true)) return;
    if (wakePipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
    }
    // The accept thread is joined before connections_ is taken, so no new connection can appear
    // afterwards.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection->abort();
    connections.clear();  // joins every connection thread
}

}  // namespace standin::tds
