#pragma once
// Little-endian binary writing and reading for the stand-in's backup files, and CRC-32
// (the common polynomial 0xEDB88320) for their checksums.
#include <cstdint>
#include <string>
#include <string_view>

namespace standin::binary {

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

class Writer {
public:
    void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // A length (u32) followed by the bytes.
    void text(std::string_view value);
    void raw(std::string_view value) { bytes_.append(value.data(), value.size()); }
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads from a byte string; every read fails (returns false) past the end, and once a
// read has failed ok() stays false.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool u8(std::uint8_t& value);
    bool u32(std::uint32_t& value);
    bool u64(std::uint64_t& value);
    bool i64(std::int64_t& value);
    bool text(std::string& value);
    bool raw(std::size_t count, std::string& value);
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == bytes_.size(); }
    std::size_t position() const { return pos_; }

private:
    bool take(std::size_t count, std::string_view& out);

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace standin::binary
