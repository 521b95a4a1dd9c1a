/*
 * Writes reply tokens into a ByteWriter: environment changes, error and info messages, the login
 * acknowledgement, DONE, column metadata and rows. Field widths follow the Wire value the caller
 * passes. Tokens with a length prefix reserve two bytes and patch them after writing the body. Row
 * cells go through writeValue, which picks a writer by column type and sends any value it cannot
 * convert as NULL. Text columns scan every row to find their declared length, so the whole result
 * must exist before its metadata is written.
 */
#include "tds/Tokens.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tds/Values.h"

namespace standin::tds {

namespace {

// Token codes, written as the first byte of each token.
enum Token : std::uint8_t {
    TokColumnMetadata = 0x81,
    TokError = 0xAA,
    TokInfo = 0xAB,
    TokLoginAck = 0xAD,
    TokRow = 0xD1,
    TokEnvChange = 0xE3,
    TokDone = 0xFD,
};

// Type codes written in each column's type info. Values of the fixed types then carry a leading
// length byte, where 0 means NULL.
enum TypeCode : std::uint8_t {
    TypeIntN = 0x26,
    TypeBitN = 0x68,
    TypeDecimalN = 0x6A,
    TypeFloatN = 0x6D,
    TypeMoneyN = 0x6E,
    TypeDateTimeN = 0x6F,
    TypeBigVarChar = 0xA7,
    TypeNVarChar = 0xE7,
};

// kMaxTextBytes caps both the declared column length and each encoded value. kNullTextLength is
// the 2-byte length that marks a NULL text value.
constexpr std::size_t kMaxTextBytes = 8000;
constexpr std::uint16_t kNullTextLength = 0xFFFF;
constexpr const char* kProgramName = "Microsoft SQL Server";
constexpr std::size_t kMaxMessageUnits = 8000;

// Writes a token whose body starts with a 2-byte length, filling the length in afterwards.
template <typename Body>
void lengthPrefixed(ByteWriter& out, std::uint8_t token, Body body) {
    out.u8(token);
    const std::size_t lengthAt = out.size();
    out.u16le(0);
    body();
    // Example: with the token at offset 0, the length sits at 1. A 10-byte body ends at size 13,
    // so 13 − 1 − 2 = 10 is patched in.
    out.patchU16le(lengthAt, static_cast<std::uint16_t>(out.size() - lengthAt - 2));
}

// Integers become their decimal text, and any other alternative becomes an empty string.
std::string valueAsText(const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return {};
}

std::optional<std::int64_t> valueAsInteger(const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::int64_t parsed = 0;
        // Only text that from_chars consumes completely counts, so "12a" or " 12" yields nullopt
        // and the cell goes out as NULL.
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), parsed);
        if (ec == std::errc() && end == text->data() + text->size()) return parsed;
    }
    return std::nullopt;
}

// The bytes a text value travels as, cut to the largest length a column may declare.
Bytes encodeText(ColumnType type, const std::string& utf8) {
    Bytes bytes;
    if (type == ColumnType::NVarChar) {
        bytes = utf8ToUtf16leBytes(utf8);
        std::size_t keep = std::min(bytes.size(), kMaxTextBytes);
        // never split a surrogate pair
        if (keep < bytes.size() && keep >= 2 && (bytes[keep - 1] & 0xFC) == 0xD8) keep -= 2;
        bytes.resize(keep);
    } else {
        // Non-Unicode text travels as GB18030 bytes, with at most 8000 of them kept.
        const std::string encoded = utf8ToGb18030(utf8);
        bytes.assign(encoded.begin(), encoded.end());
        bytes.resize(std::min(bytes.size(), kMaxTextBytes));
    }
    return bytes;
}

std::size_t declaredTextBytes(const ResultSet& result, std::size_t column) {
    const ResultColumn& info = result.columns[column];
    // Example: an NVarChar column with maxChars 10 starts at 20 bytes. A cell encoding to 30 bytes
    // raises this to 30, and the result never exceeds 8000. A maxChars below 1 counts as 1.
    const std::size_t unit = info.type == ColumnType::NVarChar ? 2 : 1;
    std::size_t longest = static_cast<std::size_t>(std::max(info.maxChars, 1)) * unit;
    for (const auto& row : result.rows) {
        // NULL cells, and rows too short to reach this column, are skipped.
        if (column < row.size() && !std::holds_alternative<std::monostate>(row[column]))
            longest = std::max(longest, encodeText(info.type, valueAsText(row[column])).size());
    }
    return std::min(longest, kMaxTextBytes);
}

void writeTypeInfo(ByteWriter& out, const ResultSet& result, std::size_t column) {
    const ResultColumn& info = result.columns[column];
    switch (info.type) {
        case ColumnType::Int:
        case ColumnType::BigInt:
            out.u8(TypeIntN);
            // IntN carries the value width: 4 for Int and 8 for BigInt.
            out.u8(info.type == ColumnType::Int ? 4 : 8);
            return;
        case ColumnType::Bit:
            out.u8(TypeBitN);
            out.u8(1);
            return;
        case ColumnType::DateTime:
            out.u8(TypeDateTimeN);
            out.u8(8);
            return;
        case ColumnType::Money:
            out.u8(TypeMoneyN);
            out.u8(8);
            return;
        case ColumnType::Float:
            out.u8(TypeFloatN);
            out.u8(8);
            return;
        case ColumnType::Decimal:
            out.u8(TypeDecimalN);
            // Decimal sends its byte length, then precision and scale. For example, precision 10
            // gives a length of 9.
            out.u8(static_cast<std::uint8_t>(decimalWireLength(info.precision)));
            out.u8(static_cast<std::uint8_t>(info.precision));
            out.u8(static_cast<std::uint8_t>(info.scale));
            return;
        case ColumnType::NVarChar:
        case ColumnType::VarChar:
            out.u8(info.type == ColumnType::NVarChar ? TypeNVarChar : TypeBigVarChar);
            // Text columns declare a 2-byte maximum length, followed by the collation bytes.
            out.u16le(static_cast<std::uint16_t>(declaredTextBytes(result, column)));
            out.raw(kCollation, sizeof kCollation);
            return;
    }
}

void writeText(ByteWriter& out, ColumnType type, const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        // A NULL text value is the length 0xFFFF with no bytes, unlike the fixed types, which mark
        // NULL with a length byte of 0.
        out.u16le(kNullTextLength);
        return;
    }
    const Bytes bytes = encodeText(type, valueAsText(value));
    out.u16le(static_cast<std::uint16_t>(bytes.size()));
    out.raw(bytes);
}

void writeInteger(ByteWriter& out, ColumnType type, std::optional<std::int64_t> number) {
    if (!number) {
        out.u8(0);
    } else if (type == ColumnType::Bit) {
        out.u8(1);
        // Any nonzero integer is sent as bit 1.
        out.u8(*number != 0 ? 1 : 0);
    } else if (type == ColumnType::Int) {
        out.u8(4);
        // Int sends the low 32 bits of the value.
        out.u32le(static_cast<std::uint32_t>(*number));
    } else {
        out.u8(8);
        out.u64le(static_cast<std::uint64_t>(*number));
    }
}

void writeDateTime(ByteWriter& out, const std::string& text) {
    const auto value = parseDateTime(text);
    // Text that parseDateTime rejects is sent as NULL.
    if (!value) {
        out.u8(0);
        return;
    }
    out.u8(8);
    // days is negative for dates before 1900, and the cast keeps its two's-complement bits.
    out.u32le(static_cast<std::uint32_t>(value->days));
    out.u32le(value->ticks);
}

// money: the value × 10,000 as a 64-bit integer, high half first.
void writeMoney(ByteWriter& out, const std::string& text) {
    const auto scaled = parseScaledDecimal(text, 4);
    // Text that is not a number, or whose value × 10,000 does not fit in 64 bits, goes as NULL.
    // For example, "1.5" becomes 15000.
    if (!scaled || *scaled > INT64_MAX || *scaled < INT64_MIN) {
        out.u8(0);
        return;
    }
    const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(*scaled));
    out.u8(8);
    out.u32le(static_cast<std::uint32_t>(bits >> 32));
    out.u32le(static_cast<std::uint32_t>(bits));
}

// decimal: length, sign (1 = positive), magnitude little-endian in length − 1 bytes.
void writeDecimal(ByteWriter& out, const ResultColumn& column, const std::string& text) {
    const auto scaled = parseScaledDecimal(text, column.scale);
    if (!scaled) {
        out.u8(0);
        return;
    }
    const int length = decimalWireLength(column.precision);
    // The magnitude is the absolute scaled value, because the sign travels in its own byte.
    auto magnitude = static_cast<unsigned __int128>(*scaled < 0 ? -*scaled : *scaled);
    out.u8(static_cast<std::uint8_t>(length));
    out.u8(*scaled < 0 ? 0 : 1);
    // Example: at precision 10 and scale 1, "-12.5" becomes -125. The bytes are length 9, sign 0,
    // then 0x7D and seven zero bytes.
    for (int i = 1; i < length; ++i) {
        out.u8(static_cast<std::uint8_t>(magnitude));
        magnitude >>= 8;
    }
}

void writeFloat(ByteWriter& out, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text. Empty text, trailing characters, infinity or NaN go as
    // NULL.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) {
        out.u8(0);
        return;
    }
    std::uint64_t bits = 0;
    // The double's bit pattern is sent as a little-endian 64-bit integer.
    std::memcpy(&bits, &value, sizeof bits);
    out.u8(8);
    out.u64le(bits);
}

void writeValue(ByteWriter& out, const ResultColumn& column, const Value& value) {
    // For fixed types, NULL is a single 0 length byte. Text types handle NULL themselves in
    // writeText.
    const bool isNull = std::holds_alternative<std::monostate>(value);
    switch (column.type) {
        case ColumnType::NVarChar:
        case ColumnType::VarChar: writeText(out, column.type, value); return;
        case ColumnType::DateTime:
            return isNull ? out.u8(0) : writeDateTime(out, valueAsText(value));
        case ColumnType::Money: return isNull ? out.u8(0) : writeMoney(out, valueAsText(value));
        case ColumnType::Decimal:
            return isNull ? out.u8(0) : writeDecimal(out, column, valueAsText(value));
        case ColumnType::Float: return isNull ? out.u8(0) : writeFloat(out, valueAsText(value));
        case ColumnType::Int:
        case ColumnType::BigInt:
        case ColumnType::Bit:
            // Integer columns take numbers, or text that parses fully as an integer; anything else
            // becomes NULL.
            writeInteger(out, column.type, isNull ? std::nullopt : valueAsInteger(value));
            return;
    }
}

}  // namespace

void writeEnvChangeText(ByteWriter& out, EnvChange type, const std::string& newValue,
                        const std::string& oldValue) {
    // Both values are written as strings with a 1-byte length, new value before old.
    lengthPrefixed(out, TokEnvChange, [&] {
        out.u8(static_cast<std::uint8_t>(type));
        out.bVarChar(newValue);
        out.bVarChar(oldValue);
    });
}

void writeEnvChangeCollation(ByteWriter& out) {
    lengthPrefixed(out, TokEnvChange, [&] {
        // The collation bytes form the new value, and the trailing 0 is an empty old value.
        out.u8(static_cast<std::uint8_t>(EnvChange::Collation));
        out.u8(sizeof kCollation);
        out.raw(kCollation, sizeof kCollation);
        out.u8(0);
    });
}

void writeEnvChangeTransaction(ByteWriter& out, EnvChange type, std::uint64_t transactionId) {
    lengthPrefixed(out, TokEnvChange, [&] {
        out.u8(static_cast<std::uint8_t>(type));
        // Begin puts the 8-byte id in the new value and leaves the old value empty. Commit and
        // rollback first write an empty new value, then the id as the old value.
        if (type != EnvChange::BeginTransaction) out.u8(0);
        out.u8(8);
        out.u64le(transactionId);
        if (type == EnvChange::BeginTransaction) out.u8(0);
    });
}

void writeMessage(ByteWriter& out, const ServerMessage& message, const std::string& serverName,
                  Wire wire) {
    lengthPrefixed(out, message.isError() ? TokError : TokInfo, [&] {
        out.u32le(static_cast<std::uint32_t>(message.number));
        out.u8(static_cast<std::uint8_t>(message.state));
        out.u8(static_cast<std::uint8_t>(message.severity));
        out.usVarChar(message.text, kMaxMessageUnits);  // the token length has 2 bytes
        // After the text come the server name and an empty string, each with a 1-byte length.
        out.bVarChar(serverName);
        out.bVarChar("");
        // The line number takes 2 bytes on the older wire and 4 on the newer one.
        if (wire == Wire::Tds71)
            out.u16le(static_cast<std::uint16_t>(message.line));
        else
            out.u32le(static_cast<std::uint32_t>(message.line));
    });
}

void writeLoginAck(ByteWriter& out, const TdsVersion& version, const std::string& productVersion) {
    lengthPrefixed(out, TokLoginAck, [&] {
        out.u8(0x01);  // interface: SQL
        out.raw(version.bytes, sizeof version.bytes);
        out.bVarChar(kProgramName);
        char* end = nullptr;
        // Example: "1.2.300" gives major 1, minor 2 and build 300, and the build is sent as bytes
        // 0x01, 0x2C. A missing part reads as 0.
        const long major = std::strtol(productVersion.c_str(), &end, 10);
        const long minor = *end == '.' ? std::strtol(end + 1, &end, 10) : 0;
        const long build = *end == '.' ? std::strtol(end + 1, &end, 10) : 0;
        out.u8(static_cast<std::uint8_t>(major));
        out.u8(static_cast<std::uint8_t>(minor));
        out.u8(static_cast<std::uint8_t>(build >> 8));
        out.u8(static_cast<std::uint8_t>(build));
    });
}

void writeDone(ByteWriter& out, std::uint16_t status, std::uint16_t command, std::uint64_t count,
               Wire wire) {
    out.u8(TokDone);
    out.u16le(status);
    out.u16le(command);
    // The row count takes 4 bytes on the older wire and 8 on the newer one.
    if (wire == Wire::Tds71)
        out.u32le(static_cast<std::uint32_t>(count));
    else
        out.u64le(count);
}

void writeColumnMetadata(ByteWriter& out, const ResultSet& result, Wire wire) {
    out.u8(TokColumnMetadata);
    out.u16le(static_cast<std::uint16_t>(result.columns.size()));
    for (std::size_t column = 0; column < result.columns.size(); ++column) {
        // The user type is always zero, written in 2 or 4 bytes depending on the wire.
        if (wire == Wire::Tds71)
            out.u16le(0);  // user type
        else
            out.u32le(0);
        // Every column is flagged nullable, since writeValue may send NULL for any cell.
        out.u16le(0x0001);  // nullable
        writeTypeInfo(out, result, column);
        out.bVarChar(result.columns[column].name);
    }
}

void writeRow(ByteWriter& out, const ResultSet& result, const std::vector<Value>& row) {
    out.u8(TokRow);
    for (std::size_t column = 0; column < result.columns.size(); ++column)
        writeValue(out, result.columns[column], column < row.size() ? row[column] : Value{});
}

}  // namespace standin::tds
