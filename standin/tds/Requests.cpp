/*
 * Parses the request payloads that follow the login. Each public function first calls
 * afterAllHeaders, which, when allHeaders is set, skips a block whose 4-byte little-endian total
 * counts itself. It then reads the body: batch text as UTF-16LE, a transaction-manager type with
 * name and flags, or an RPC procedure name or id. Every failure sets error and returns nullopt.
 */
#include "tds/Requests.h"

#include <iterator>

namespace standin::tds {

namespace {

// Positions a reader after the ALL_HEADERS block at the start of a request.
std::optional<ByteReader> afterAllHeaders(const Bytes& payload, std::string& error,
                                          bool allHeaders) {
    ByteReader reader(payload);
    if (!allHeaders) return reader;
    auto total = reader.u32le();
    // The total must cover at least its own 4 bytes and stay within the payload. Example: a total
    // of 22 means the body starts at byte 22.
    if (!total || *total < 4 || *total > payload.size()) {
        error = "malformed ALL_HEADERS block";
        return std::nullopt;
    }
    reader.seek(*total);
    return reader;
}

// A B_VARCHAR transaction name: 1-byte character count + UTF-16.
bool skipTransactionName(ByteReader& reader) {
    auto chars = reader.u8();
    // Fails when the count byte is missing or fewer than count × 2 bytes remain.
    return chars && reader.skip(static_cast<std::size_t>(*chars) * 2);
}

// The procedures a client may call by id instead of by name.
std::string wellKnownProcedure(std::uint16_t id) {
    static const char* const names[] = {
        "sp_cursor",         "sp_cursoropen",      "sp_cursorprepare", "sp_cursorexecute",
        "sp_cursorprepexec", "sp_cursorunprepare", "sp_cursorfetch",   "sp_cursoroption",
        "sp_cursorclose",    "sp_executesql",      "sp_prepare",       "sp_execute",
        "sp_prepexec",       "sp_prepexecrpc",     "sp_unprepare"};
    // Ids 1 to 15 index the table at id - 1, so 10 gives "sp_executesql". 0 and anything above 15
    // give "#" followed by the number.
    if (id >= 1 && id <= std::size(names)) return names[id - 1];
    return "#" + std::to_string(id);
}

}  // namespace

std::optional<std::string> parseSqlBatch(const Bytes& payload, std::string& error,
                                         bool allHeaders) {
    auto reader = afterAllHeaders(payload, error, allHeaders);
    if (!reader) return std::nullopt;
    // Everything after the headers is text; an odd byte length makes the decode fail.
    auto text = utf16leBytesToUtf8(reader->current(), reader->remaining());
    if (!text) error = "SQL text of odd byte length";
    return text;
}

std::optional<TransactionRequest> parseTransactionRequest(const Bytes& payload, std::string& error,
                                                          bool allHeaders) {
    auto reader = afterAllHeaders(payload, error, allHeaders);
    if (!reader) return std::nullopt;
    auto type = reader->u16le();
    if (!type) {
        error = "transaction request without a type";
        return std::nullopt;
    }
    TransactionRequest request;
    request.rawType = *type;
    // Begin returns before any name is read. Commit and rollback go on to the name and flags. Any
    // other type comes back as Other with rawType kept, and nothing more is parsed.
    switch (*type) {
        case 5: request.type = TransactionRequestType::Begin; return request;
        case 7: request.type = TransactionRequestType::Commit; break;
        case 8: request.type = TransactionRequestType::Rollback; break;
        default: return request;
    }
    if (!skipTransactionName(*reader)) {
        error = "truncated transaction name";
        return std::nullopt;
    }
    auto flags = reader->u8();
    // The flags byte is optional; if it is missing, no new transaction is requested.
    request.beginNew = flags && (*flags & 0x01);
    return request;
}

std::optional<std::string> parseRpcProcedure(const Bytes& payload, std::string& error,
                                             bool allHeaders) {
    auto reader = afterAllHeaders(payload, error, allHeaders);
    if (!reader) return std::nullopt;
    auto chars = reader->u16le();
    if (!chars) {
        error = "truncated RPC request";
        return std::nullopt;
    }
    // A length of 0xFFFF marks a 2-byte procedure id instead of a name.
    if (*chars == 0xFFFF) {
        auto id = reader->u16le();
        if (!id) {
            error = "truncated RPC procedure id";
            return std::nullopt;
        }
        return wellKnownProcedure(*id);
    }
    const std::size_t bytes = static_cast<std::size_t>(*chars) * 2;
    // Reads of the name stay within the payload.
    if (reader->remaining() < bytes) {
        error = "truncated RPC procedure name";
        return std::nullopt;
    }
    return utf16leBytesToUtf8(reader->current(), bytes);
}

}  // namespace standin::tds
