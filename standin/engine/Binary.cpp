/*
 * Encodes integers as little-endian bytes and strings with a length prefix, decodes them back, and
 * computes CRC-32 over a byte string. Writer appends to a string it owns. Reader walks a borrowed
 * string_view with a cursor, and every read goes through take, where the first overrun makes later
 * reads fail too, so a caller can chain reads and check ok() once at the end.
 */
#include "engine/Binary.h"

#include <array>

namespace standin::binary {
namespace {

// Builds the reflected lookup table: each entry starts as the byte i and is shifted right eight
// times, with the polynomial XORed in whenever the bit shifted out was 1.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
    // Built once, on the first call; a function-local static is initialised exactly once, even
    // with concurrent callers.
    static const std::array<std::uint32_t, 256> table = crcTable();
    // The inversions before and after the loop let calls be chained: passing an earlier result as
    // crc continues that checksum over more bytes, and the default 0 starts a fresh one.
    crc = ~crc;
    for (char byte : bytes)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void Writer::u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Writer::u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Writer::text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    raw(value);
}

// Returns a view into the source bytes, so the source must outlive whatever is read as a view.
// Comparing count with the remaining length, rather than pos_ + count with the size, cannot
// overflow for a huge count.
bool Reader::take(std::size_t count, std::string_view& out) {
    if (!ok_ || bytes_.size() - pos_ < count) {
        ok_ = false;
        return false;
    }
    out = bytes_.substr(pos_, count);
    pos_ += count;
    return true;
}

bool Reader::u8(std::uint8_t& value) {
    std::string_view part;
    if (!take(1, part)) return false;
    value = static_cast<std::uint8_t>(part[0]);
    return true;
}

bool Reader::u32(std::uint32_t& value) {
    std::string_view part;
    if (!take(4, part)) return false;
    value = 0;
    // Folds the bytes from last to first, so part[0] becomes the lowest byte: the bytes 01 00 00
    // 00 give 1.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(part[i]);
    return true;
}

bool Reader::u64(std::uint64_t& value) {
    std::string_view part;
    if (!take(8, part)) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(part[i]);
    return true;
}

bool Reader::i64(std::int64_t& value) {
    std::uint64_t raw = 0;
    if (!u64(raw)) return false;
    value = static_cast<std::int64_t>(raw);
    return true;
}

bool Reader::text(std::string& value) {
    std::uint32_t size = 0;
    // If the length prefix claims more bytes than remain, raw fails and ok() turns false.
    return u32(size) && raw(size, value);
}

bool Reader::raw(std::size_t count, std::string& value) {
    std::string_view part;
    if (!take(count, part)) return false;
    value.assign(part.data(), part.size());
    return true;
}

}  // namespace standin::binary
