#pragma once
// Byte and text helpers of the TDS front end: a little-endian writer, a bounds-checked
// reader, and conversions between UTF-8, UTF-16LE and GB18030.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/Utf.h"

namespace standin::tds {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16le(std::uint16_t v);
    void u16be(std::uint16_t v);
    void u32le(std::uint32_t v);
    void u64le(std::uint64_t v);
    void raw(const void* data, std::size_t size);
    void raw(const Bytes& data) { raw(data.data(), data.size()); }
    // UTF-16 text preceded by its length in characters (code units): 1 or 2 bytes.
    void bVarChar(const std::string& utf8);
    void usVarChar(const std::string& utf8, std::size_t maxUnits = 0xFFFF);
    // Overwrites a 2-byte little-endian value written earlier.
    void patchU16le(std::size_t at, std::uint16_t v);

    std::size_t size() const { return out_.size(); }
    const Bytes& bytes() const { return out_; }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

// Reads from a byte range; every read fails (returns nullopt / false) past the end.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const Bytes& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::optional<std::uint8_t> u8();
    std::optional<std::uint16_t> u16le();
    std::optional<std::uint32_t> u32le();
    bool skip(std::size_t count);
    bool seek(std::size_t position);
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* current() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// UTF-8 <-> UTF-16 code units (invalid input becomes U+FFFD).
using qk::text::utf16ToUtf8;
using qk::text::utf8ToUtf16;
// UTF-16LE bytes → UTF-8; nullopt when the byte count is odd.
std::optional<std::string> utf16leBytesToUtf8(const std::uint8_t* data, std::size_t size);
// UTF-8 → UTF-16LE bytes.
Bytes utf8ToUtf16leBytes(const std::string& utf8);
// UTF-8 → GB18030 (the code page of Chinese_PRC collations); characters that cannot be
// converted become '?'.
std::string utf8ToGb18030(const std::string& utf8);

}  // namespace standin::tds
