/*
 * Sends reply messages over a connected socket as a series of protocol packets. SocketHandle
 * guards its descriptor with a mutex for shutdown and close, and sendAll loops until every byte is
 * written. ReplySender collects tokens through out() and sends a packet only once more data
 * follows it. finish sends the remainder flagged as the end of the message. sentOffset_ marks how
 * much of the buffer is already on the wire, and a failed send stays recorded in failed_, so later
 * calls send nothing more.
 */
#include "tds/Socket.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "tds/Packets.h"

namespace standin::tds {

void SocketHandle::shutdown() {
    std::lock_guard lock(mutex_);
    // This only shuts the socket down and does not release the descriptor, so a thread blocked on
    // it wakes up while fd_ stays valid.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void SocketHandle::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second close, including the destructor's, do nothing.
    fd_ = -1;
}

bool SocketHandle::sendAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // With MSG_NOSIGNAL, a write to a vanished peer comes back as an error instead of a
        // signal. An EINTR interruption is retried, while any other error or a zero-byte send
        // reports failure.
        const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// chunk_ is the payload per packet: the negotiated size clamped to the allowed range, minus the
// header.
ReplySender::ReplySender(SocketHandle& socket, std::size_t packetSize, std::uint16_t spid)
    : socket_(socket),
      chunk_(std::clamp(packetSize, kMinPacketSize, kMaxPacketSize) - kHeaderSize),
      spid_(spid) {}

bool ReplySender::flushFullPackets() {
    const Bytes& bytes = buffer_.bytes();
    // Keep at least one byte back so the message's last packet is never empty.
    while (!failed_ && bytes.size() - sentOffset_ > chunk_) {
        sendPacket(bytes.data() + sentOffset_, chunk_, false);
        sentOffset_ += chunk_;
    }
    // Once 1 MiB has been sent, the unsent tail is moved into a fresh writer, so the buffer does
    // not keep growing over a long result.
    if (sentOffset_ >= (1u << 20)) {
        Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(sentOffset_), bytes.end());
        buffer_ = ByteWriter();
        buffer_.raw(rest);
        sentOffset_ = 0;
    }
    return !failed_;
}

bool ReplySender::flushAll() {
    flushFullPackets();
    const Bytes& bytes = buffer_.bytes();
    if (!failed_ && bytes.size() > sentOffset_) {
        sendPacket(bytes.data() + sentOffset_, bytes.size() - sentOffset_, false);
        sentOffset_ = bytes.size();
    }
    return !failed_;
}

bool ReplySender::finish() {
    flushFullPackets();
    const Bytes& bytes = buffer_.bytes();
    // When no packet has gone out yet and nothing is buffered, the message is empty and no packet
    // is sent at all.
    const bool nothingAtAll = packetId_ == 1 && bytes.size() == sentOffset_;
    if (!failed_ && !nothingAtAll)
        sendPacket(bytes.data() + sentOffset_, bytes.size() - sentOffset_, true);
    buffer_ = ByteWriter();
    sentOffset_ = 0;
    return !failed_;
}

bool ReplySender::sendPacket(const std::uint8_t* data, std::size_t size, bool last) {
    const std::size_t total = size + kHeaderSize;
    // The header is eight bytes: type, status (end of message only on the last packet), total
    // length big-endian, spid big-endian, a packet id that wraps after 255, and a zero byte.
    Bytes packet = {static_cast<std::uint8_t>(PacketType::Reply),
                    static_cast<std::uint8_t>(last ? kStatusEndOfMessage : 0),
                    static_cast<std::uint8_t>(total >> 8),
                    static_cast<std::uint8_t>(total),
                    static_cast<std::uint8_t>(spid_ >> 8),
                    static_cast<std::uint8_t>(spid_),
                    packetId_++,
                    0};
    packet.insert(packet.end(), data, data + size);
    if (!socket_.sendAll(packet.data(), packet.size())) failed_ = true;
    return !failed_;
}

}  // namespace standin::tds
