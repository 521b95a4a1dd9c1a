#pragma once
// TDS packet framing: the 8-byte header, reassembly of multi-packet messages, and
// splitting replies at the negotiated packet size. Pure functions and a byte-fed
// assembler, so they can be tested and fuzzed without sockets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tds/Bytes.h"

namespace standin::tds {

enum class PacketType : std::uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    Reply = 0x04,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    PreLogin = 0x12,
};

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kStatusEndOfMessage = 0x01;
constexpr std::uint8_t kStatusIgnore = 0x02;  // client: discard this message (with end of message)
constexpr std::size_t kMinPacketSize = 512;
constexpr std::size_t kMaxPacketSize = 32767;
// The largest request the stand-in accepts (SQL Server takes up to 65,536 packets; the
// stand-in's batches are small, and a cap keeps a stalled sender from holding memory).
constexpr std::size_t kMaxMessageSize = 8u * 1024 * 1024;

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0;  // header included
    std::uint16_t spid = 0;
    std::uint8_t packetId = 0;
};

// Parses and checks a header (length at least 8, known type). nullopt + error otherwise.
std::optional<PacketHeader> parseHeader(const std::uint8_t* data, std::size_t size,
                                        std::string& error);

struct Message {
    std::uint8_t type = 0;
    Bytes payload;
    bool ignored = false;  // the last packet carried the IGNORE bit: answer, do not run
};

// Collects packets into messages. Feed it whatever the socket delivered; it returns
// every message completed by those bytes. An attention packet drops a half-received
// message and is delivered as a message of its own. After an error the assembler
// stays failed and the connection must be closed; tooLarge() tells when the error was a
// message above maxMessageSize.
class MessageAssembler {
public:
    explicit MessageAssembler(std::size_t maxMessageSize = kMaxMessageSize)
        : maxMessageSize_(maxMessageSize) {}
    bool feed(const std::uint8_t* data, std::size_t size, std::vector<Message>& completed,
              std::string& error);
    bool failed() const { return failed_; }
    bool tooLarge() const { return tooLarge_; }

private:
    bool takePacket(const PacketHeader& header, std::vector<Message>& completed,
                    std::string& error);

    std::size_t maxMessageSize_;
    Bytes pending_;    // bytes not yet forming a whole packet
    Message current_;  // the message being reassembled
    bool inMessage_ = false;
    bool failed_ = false;
    bool tooLarge_ = false;
};

// Splits a reply message into packets of at most packetSize bytes (header included).
std::vector<Bytes> splitIntoPackets(PacketType type, const Bytes& payload, std::size_t packetSize,
                                    std::uint16_t spid, bool lastIsEndOfMessage = true);

}  // namespace standin::tds
