#pragma once
// Pre-login and LOGIN7: parsing what the client sends (pure functions, safe on any
// input) and building the pre-login answer.
#include <cstdint>
#include <optional>
#include <string>

#include "tds/Bytes.h"

namespace standin::tds {

struct PreLoginRequest {
    std::uint8_t encryption = 0x02;
    bool hasEncryption = false;
};

std::optional<PreLoginRequest> parsePreLogin(const Bytes& payload, std::string& error);

// The answer: VERSION (from a product version such as "9.00.3042.00"),
// ENCRYPTION = 0x02 (not supported, the login travels in clear), INSTOPT, THREADID, MARS = 0.
Bytes buildPreLoginReply(const std::string& productVersion);

// The protocol version a LOGINACK reports, as its 4 bytes (e.g. 74 00 00 04).
struct TdsVersion {
    std::uint8_t bytes[4] = {0x74, 0x00, 0x00, 0x04};
    // Below 7.2: no ALL_HEADERS in requests; 4-byte DONE counts, 2-byte user types and
    // line numbers in replies.
    bool before72() const { return bytes[0] < 0x72; }
};

struct Login7 {
    TdsVersion version;
    std::uint32_t packetSize = 4096;
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string serverName;
    std::string database;
};

std::optional<Login7> parseLogin7(const Bytes& payload, std::string& error);

// Undoes the client's password scrambling (each byte XOR 0xA5, then nibbles swapped).
std::string unscramblePassword(const std::uint8_t* data, std::size_t size);

// Chooses the version to answer for a LOGIN7 TDSVersion field: 7.1, 7.2, 7.3A, 7.3B and
// 7.4 echoed (a client reads the login reply at the version it asked for), anything
// else answered as 7.2.
TdsVersion negotiateVersion(const std::uint8_t field[4]);

}  // namespace standin::tds
