/*
 * Speaks TDS over a bare loopback socket, so tests can see exact packets and tokens. RawClient
 * splits payloads into packets, rebuilds one reply message from its packets, and drives pre-login
 * and LOGIN7. The free functions cut a reply payload into tokens by computing each token's length.
 * They carry the column layout of a COLMETADATA token over to the ROW tokens after it, and read
 * fields out of DONE and message tokens. Widths that differ by protocol version are chosen by the
 * before72 flag.
 */
#include "standin_tds/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin_tds/PacketBuilders.h"

namespace standin::testing {

namespace {

// Little-endian read; the caller must ensure at + 1 is in range.
std::uint16_t u16(const tds::Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(const tds::Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) |
           (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// Length of a COLMETADATA token and the value sizes it implies for ROW tokens:
// INTN (1-byte length prefix) and NVARCHAR/BIGVARCHAR (2-byte) only.
std::optional<std::size_t> columnMetadataLength(const tds::Bytes& p, std::size_t at, bool before72,
                                                std::vector<int>& prefixes) {
    // prefixes is rebuilt from scratch, so the ROW tokens that follow are sized by the latest
    // COLMETADATA only.
    prefixes.clear();
    std::size_t pos = at + 1;
    if (pos + 2 > p.size()) return std::nullopt;
    const std::uint16_t count = u16(p, pos);
    pos += 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Skips the user type (2 bytes before 7.2, 4 from then on) and 2 flag bytes to reach the
        // type byte.
        pos += (before72 ? 2 : 4) + 2;  // user type, flags
        if (pos >= p.size()) return std::nullopt;
        const std::uint8_t type = p[pos++];
        // This group has one more metadata byte and a 1-byte length prefix on each row value.
        if (type == 0x26 || type == 0x68 || type == 0x6D || type == 0x6E || type == 0x6F) {
            pos += 1;
            prefixes.push_back(1);
        } else if (type == 0x6A || type == 0x6C) {
            pos += 3;
            prefixes.push_back(1);
        } else if (type == 0xE7 || type == 0xA7) {
            pos += 2 + 5;
            prefixes.push_back(2);
        } else {
            // Any other column type stops the split, since its row layout is not known here.
            return std::nullopt;
        }
        if (pos >= p.size()) return std::nullopt;
        // Column name: a 1-byte length in characters, then 2 bytes per character.
        pos += 1 + static_cast<std::size_t>(p[pos]) * 2;  // name
    }
    return pos - at;
}

// Each value is its prefix plus the length the prefix states. For example, prefixes {1,2} with a
// length of 4 and then 6 give 1 + (1+4) + (2+6) = 14. A 2-byte length of 0xFFFF counts as no data
// bytes.
std::optional<std::size_t> rowLength(const tds::Bytes& p, std::size_t at,
                                     const std::vector<int>& prefixes) {
    std::size_t pos = at + 1;
    for (int prefix : prefixes) {
        if (pos + static_cast<std::size_t>(prefix) > p.size()) return std::nullopt;
        std::size_t size = prefix == 1 ? p[pos] : u16(p, pos);
        if (prefix == 2 && size == 0xFFFF) size = 0;
        pos += static_cast<std::size_t>(prefix) + size;
    }
    return pos - at;
}

}  // namespace

std::optional<std::vector<ReplyToken>> splitReplyTokens(const tds::Bytes& p, bool before72) {
    std::vector<ReplyToken> tokens;
    std::vector<int> prefixes;
    // A token whose length cannot be found, or whose length runs past the end, makes the whole
    // payload nullopt.
    for (std::size_t at = 0; at < p.size();) {
        const std::uint8_t type = p[at];
        std::optional<std::size_t> length;
        switch (type) {
            case 0xAA:
            case 0xAB:
            case 0xAD:
            case 0xE3:
                // These tokens carry a 2-byte length after the type byte, so each is 3 bytes plus
                // that length.
                if (at + 3 <= p.size()) length = 3 + static_cast<std::size_t>(u16(p, at + 1));
                break;
            case 0xFD:
            case 0xFE:
            // Type byte, 2-byte status and 2-byte command, then a row count of 4 bytes before 7.2
            // or 8 bytes after: 9 or 13 in all.
            case 0xFF: length = before72 ? 9 : 13; break;
            // Type byte plus a 4-byte value.
            case 0x79: length = 5; break;
            case 0x81: length = columnMetadataLength(p, at, before72, prefixes); break;
            case 0xD1: length = rowLength(p, at, prefixes); break;
            default: break;
        }
        if (!length || at + *length > p.size()) return std::nullopt;
        tokens.push_back({type, tds::Bytes(p.begin() + static_cast<std::ptrdiff_t>(at),
                                           p.begin() + static_cast<std::ptrdiff_t>(at + *length))});
        at += *length;
    }
    return tokens;
}

std::uint16_t doneStatus(const ReplyToken& token) {
    return u16(token.bytes, 1);
}

std::int32_t messageNumber(const ReplyToken& token) {
    return static_cast<std::int32_t>(u32(token.bytes, 3));
}

std::string messageText(const ReplyToken& token) {
    // Offset 9 holds the message length in characters and the text starts at 11. UTF-16 that does
    // not decode yields an empty string.
    const std::size_t chars = u16(token.bytes, 9);
    return tds::utf16leBytesToUtf8(token.bytes.data() + 11, chars * 2).value_or("");
}

// Skips the message text, server name and procedure name, each behind its own length prefix, to
// reach the line number.
std::uint32_t messageLine(const ReplyToken& token, bool before72) {
    const tds::Bytes& b = token.bytes;
    std::size_t pos = 9;
    pos += 2 + static_cast<std::size_t>(u16(b, pos)) * 2;  // message
    pos += 1 + static_cast<std::size_t>(b[pos]) * 2;       // server
    pos += 1 + static_cast<std::size_t>(b[pos]) * 2;       // procedure
    return before72 ? u16(b, pos) : u32(b, pos);
}

RawClient::~RawClient() {
    close();
}

// Loopback only. fd_ keeps the descriptor even when the connect fails, and close() releases it.
bool RawClient::connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool RawClient::sendBytes(const tds::Bytes& bytes) {
    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE; a partial send counts as
    // a failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void RawClient::shutdownSending() {
    ::shutdown(fd_, SHUT_WR);
}

bool RawClient::send(tds::PacketType type, const tds::Bytes& payload, std::uint8_t extraStatus) {
    // Uses 4096-byte packets; extraStatus touches only the status byte of the last packet.
    auto packets = tds::splitIntoPackets(type, payload, 4096, 0);
    packets.back()[1] |= extraStatus;
    for (const auto& packet : packets)
        if (!sendBytes(packet)) return false;
    return true;
}

std::optional<tds::Bytes> RawClient::readMessage(int timeoutMs) {
    tds::Bytes payload, pending;
    for (;;) {
        // Consumes every complete packet in pending. A length below the header size can never be
        // valid, so it ends the read.
        while (pending.size() >= tds::kHeaderSize) {
            // The packet length is big-endian in header bytes 2 and 3, and it includes the header.
            const std::size_t length = (pending[2] << 8) | pending[3];
            if (length < tds::kHeaderSize) return std::nullopt;
            if (pending.size() < length) break;
            const bool last = pending[1] & tds::kStatusEndOfMessage;
            payload.insert(payload.end(), pending.begin() + tds::kHeaderSize,
                           pending.begin() + static_cast<std::ptrdiff_t>(length));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
            if (last) {
                if (!pending.empty()) return std::nullopt;  // a test reads one message at a time
                return payload;
            }
        }
        // One byte at a time past a message's end would be wasteful; but reading more
        // than the current packet could swallow the next message, so read the header
        // and then exactly the rest of the packet.
        const std::size_t want =
            pending.size() < tds::kHeaderSize
                ? tds::kHeaderSize - pending.size()
                : static_cast<std::size_t>((pending[2] << 8) | pending[3]) - pending.size();
        // The wait restarts before each read, so timeoutMs limits each silence, not the whole
        // message.
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) return std::nullopt;
        std::uint8_t buffer[65536];
        // Never reads past the current packet: for example, with 8 bytes of a 100-byte packet in
        // hand it asks for 92.
        const ssize_t got = ::recv(fd_, buffer, std::min(want, sizeof buffer), 0);
        // 0 is an orderly close and a negative value is an error; both end the read with nullopt.
        if (got <= 0) return std::nullopt;
        pending.insert(pending.end(), buffer, buffer + got);
    }
}

// Discards whatever arrives. Returns true on end-of-stream or a receive error, and false when a
// wait of timeoutMs passes with nothing readable.
bool RawClient::closedWithin(int timeoutMs) {
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) return false;
        std::uint8_t buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return true;
    }
}

// The pre-login reply is read only to keep the exchange in step; the payload of the LOGIN7 reply
// is returned for the test to inspect.
std::optional<tds::Bytes> RawClient::login(const std::string& password, std::uint32_t version) {
    if (!send(tds::PacketType::PreLogin, buildPreLoginRequest(2)) || !readMessage())
        return std::nullopt;
    Login7Fields fields;
    fields.password = password;
    fields.version = version;
    if (!send(tds::PacketType::Login7, buildLogin7(fields))) return std::nullopt;
    return readMessage();
}

// Setting fd_ to -1 makes a second call, such as the destructor's after an explicit close, do
// nothing.
void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Without allHeaders the payload is the bare UTF-16LE text.
tds::Bytes batchPayload(const std::string& sql, bool allHeaders) {
    const tds::Bytes text = tds::utf8ToUtf16leBytes(sql);
    return allHeaders ? withAllHeaders(text) : text;
}

}  // namespace standin::testing
