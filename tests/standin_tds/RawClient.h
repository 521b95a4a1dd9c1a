#pragma once
// A TDS client on a plain socket, for what neither FreeTDS nor the ODBC layer can show:
// message boundaries, the IGNORE bit, older protocol versions, half-sent packets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tds/Bytes.h"
#include "tds/Packets.h"

namespace standin::testing {

// One token of a reply: its type and its whole bytes (type byte included).
struct ReplyToken {
    std::uint8_t type = 0;
    tds::Bytes bytes;
};

// Splits a reply payload into tokens (messages, ENVCHANGE, LOGINACK, DONE kinds,
// COLMETADATA and ROW for INTN/NVARCHAR columns) at the field widths of TDS 7.1 when
// before72; nullopt when a token does not end where its length says.
std::optional<std::vector<ReplyToken>> splitReplyTokens(const tds::Bytes& payload, bool before72);

// The status of a DONE-kind token.
std::uint16_t doneStatus(const ReplyToken& token);
// The line number of an ERROR or INFO token, read at the width of the version.
std::uint32_t messageLine(const ReplyToken& token, bool before72);
std::int32_t messageNumber(const ReplyToken& token);
// The message text of an ERROR or INFO token.
std::string messageText(const ReplyToken& token);

class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connect(int port);
    // Sends a whole message; extraStatus is or-ed into the last packet's status.
    bool send(tds::PacketType type, const tds::Bytes& payload, std::uint8_t extraStatus = 0);
    bool sendBytes(const tds::Bytes& bytes);
    // Ends the sending direction: the server reads end-of-stream.
    void shutdownSending();
    // Reads one reply message (until its end-of-message packet); nullopt on close or
    // after timeoutMs without a byte.
    std::optional<tds::Bytes> readMessage(int timeoutMs = 5000);
    // True when the server closes the connection within timeoutMs.
    bool closedWithin(int timeoutMs);
    // Pre-login and LOGIN7 as sa; the login reply's payload, or nullopt.
    std::optional<tds::Bytes> login(const std::string& password,
                                    std::uint32_t version = 0x74000004);
    void close();

private:
    int fd_ = -1;
};

// A SQL batch request: ALL_HEADERS (7.2+) and the text in UTF-16.
tds::Bytes batchPayload(const std::string& sql, bool allHeaders = true);

}  // namespace standin::testing
