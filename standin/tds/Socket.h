#pragma once
// The connection's socket, shared with the engine's kill handler, and the writer that
// sends a reply message in packets of the negotiated size.
#include <cstdint>
#include <mutex>

#include "tds/Bytes.h"

namespace standin::tds {

// Owns a connected socket. shutdown() may be called from any thread at any time (also
// after close()); it wakes up every reader and writer of the socket.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() { close(); }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int fd() const { return fd_; }
    void shutdown();
    void close();
    // Writes everything; false when the peer is gone.
    bool sendAll(const std::uint8_t* data, std::size_t size);

private:
    std::mutex mutex_;
    int fd_;
};

// Builds one reply message token by token and sends every full packet as soon as it is
// complete, so a long result never sits in memory twice.
class ReplySender {
public:
    ReplySender(SocketHandle& socket, std::size_t packetSize, std::uint16_t spid);

    ByteWriter& out() { return buffer_; }
    // Sends the full packets collected so far; false when the socket failed.
    bool flushFullPackets();
    // Sends everything collected so far, the rest in a short packet that is not the
    // message's last (what SQL Server does for messages that must arrive at once).
    bool flushAll();
    // Sends the rest as the message's last packet.
    bool finish();

private:
    bool sendPacket(const std::uint8_t* data, std::size_t size, bool last);

    SocketHandle& socket_;
    std::size_t chunk_;
    std::uint16_t spid_;
    std::uint8_t packetId_ = 1;
    ByteWriter buffer_;
    std::size_t sentOffset_ = 0;
    bool failed_ = false;
};

}  // namespace standin::tds
