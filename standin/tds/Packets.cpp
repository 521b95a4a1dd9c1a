/*
 * Frames the TDS byte stream in both directions. parseHeader decodes the 8-byte header, whose
 * length and spid are big-endian, and rejects short lengths and types a client may not send.
 * MessageAssembler::feed buffers socket bytes in pending_ and hands each whole packet at its front
 * to takePacket. takePacket appends the body to current_ until a packet carries end-of-message,
 * then moves the finished message out. Any error sets failed_, and every later feed is refused.
 * splitIntoPackets cuts an outgoing payload into numbered packets.
 */
#include "tds/Packets.h"

#include <algorithm>

namespace standin::tds {

namespace {

// Reply (0x04) is not listed, so a client sending a server-to-client type is rejected.
bool knownClientType(std::uint8_t type) {
    switch (static_cast<PacketType>(type)) {
        case PacketType::SqlBatch:
        case PacketType::Rpc:
        case PacketType::Attention:
        case PacketType::TransactionManager:
        case PacketType::Login7:
        case PacketType::PreLogin: return true;
        default: return false;
    }
}

}  // namespace

std::optional<PacketHeader> parseHeader(const std::uint8_t* data, std::size_t size,
                                        std::string& error) {
    if (size < kHeaderSize) {
        error = "short packet header";
        return std::nullopt;
    }
    PacketHeader header;
    header.type = data[0];
    header.status = data[1];
    // The length includes the header. Example: bytes 02 00 give 512.
    header.length = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    header.spid = static_cast<std::uint16_t>((data[4] << 8) | data[5]);
    header.packetId = data[6];
    // A length below 8 cannot hold its own header. With a length of 0, feed would erase nothing
    // and keep looping on the same bytes.
    if (header.length < kHeaderSize) {
        error = "packet length below header size";
        return std::nullopt;
    }
    if (!knownClientType(header.type)) {
        error = "unknown packet type " + std::to_string(header.type);
        return std::nullopt;
    }
    return header;
}

bool MessageAssembler::feed(const std::uint8_t* data, std::size_t size,
                            std::vector<Message>& completed, std::string& error) {
    if (failed_) {
        error = "connection already failed";
        return false;
    }
    // Everything is appended first. The loop then takes as many whole packets as are buffered and
    // leaves a partial tail for the next call.
    pending_.insert(pending_.end(), data, data + size);
    while (pending_.size() >= kHeaderSize) {
        auto header = parseHeader(pending_.data(), pending_.size(), error);
        if (!header) {
            failed_ = true;
            return false;
        }
        // A packet that is not complete yet waits for more bytes.
        if (pending_.size() < header->length) break;
        if (!takePacket(*header, completed, error)) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

// Consumes the whole packet at the start of pending_.
bool MessageAssembler::takePacket(const PacketHeader& header, std::vector<Message>& completed,
                                  std::string& error) {
    const auto* body = pending_.data() + kHeaderSize;
    const std::size_t bodySize = header.length - kHeaderSize;
    // An attention drops any half-built message and is delivered at once with an empty payload,
    // whatever its status bits.
    if (header.type == static_cast<std::uint8_t>(PacketType::Attention)) {
        inMessage_ = false;
        current_ = Message{};
        completed.push_back(Message{header.type, {}});
    } else {
        // Every packet of one message must share its type.
        if (inMessage_ && current_.type != header.type) {
            error = "packet type changed inside a message";
            return false;
        }
        if (!inMessage_) {
            current_ = Message{header.type, {}};
            inMessage_ = true;
        }
        // The limit is checked before appending, so a payload never grows past maxMessageSize_;
        // tooLarge_ marks this error apart from the others.
        if (current_.payload.size() + bodySize > maxMessageSize_) {
            error = "message too large";
            tooLarge_ = true;
            return false;
        }
        current_.payload.insert(current_.payload.end(), body, body + bodySize);
        // The IGNORE bit is read only from the packet that ends the message.
        if (header.status & kStatusEndOfMessage) {
            current_.ignored = (header.status & kStatusIgnore) != 0;
            completed.push_back(std::move(current_));
            current_ = Message{};
            inMessage_ = false;
        }
    }
    // The packet leaves pending_ only after it was consumed without error.
    pending_.erase(pending_.begin(), pending_.begin() + header.length);
    return true;
}

std::vector<Bytes> splitIntoPackets(PacketType type, const Bytes& payload, std::size_t packetSize,
                                    std::uint16_t spid, bool lastIsEndOfMessage) {
    // Example: 4096 gives chunks of 4088 body bytes.
    packetSize = std::clamp(packetSize, kMinPacketSize, kMaxPacketSize);
    const std::size_t chunk = packetSize - kHeaderSize;
    std::vector<Bytes> packets;
    std::size_t offset = 0;
    // Ids start at 1 and, being 8-bit, wrap after 255.
    std::uint8_t packetId = 1;
    // The do-while means an empty payload still yields one 8-byte packet. Example: 10000 bytes at
    // 4096 give bodies of 4088, 4088 and 1824, with ids 1 to 3.
    do {
        const std::size_t size = std::min(chunk, payload.size() - offset);
        const bool last = offset + size == payload.size();
        const std::size_t total = size + kHeaderSize;
        Bytes packet = {
            static_cast<std::uint8_t>(type),
            static_cast<std::uint8_t>(last && lastIsEndOfMessage ? kStatusEndOfMessage : 0),
            static_cast<std::uint8_t>(total >> 8),
            static_cast<std::uint8_t>(total),
            static_cast<std::uint8_t>(spid >> 8),
            static_cast<std::uint8_t>(spid),
            packetId++,
            0};
        packet.insert(packet.end(), payload.begin() + offset, payload.begin() + offset + size);
        packets.push_back(std::move(packet));
        offset += size;
    } while (offset < payload.size());
    return packets;
}

}  // namespace standin::tds
