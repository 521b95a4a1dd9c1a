#pragma once
// Client-side message builders for tests and the fuzz run: what a TDS client sends.
#include <cstdint>
#include <string>

#include "tds/Bytes.h"

namespace standin::testing {

using tds::Bytes;

Bytes buildPreLoginRequest(std::uint8_t encryption);
// The value of one option of a pre-login table (empty when absent).
Bytes preLoginOption(const Bytes& table, std::uint8_t token);

struct Login7Fields {
    std::string host = "testhost";
    std::string user = "sa";
    std::string password;
    std::string app = "tests";
    std::string server = "127.0.0.1";
    std::string database;
    std::uint32_t version = 0x74000004;
    std::uint32_t packetSize = 4096;
};

Bytes buildLogin7(const Login7Fields& fields);

// Prefixes a request body with an ALL_HEADERS block holding a transaction descriptor.
Bytes withAllHeaders(const Bytes& body);

}  // namespace standin::testing
