/*
 * Writes and reads the little-endian fields of the TDS wire format and converts text between
 * UTF-8, UTF-16LE and GB18030. ByteWriter appends to a growing vector: it builds wider integers
 * from byte writes, low byte first, and prefixes UTF-16 strings with their code-unit count.
 * ByteReader checks remaining() before each read, so a short buffer yields nullopt or false
 * instead of reading past the range. GB18030 output passes through iconv one character at a time,
 * using a converter owned by each thread.
 */
#include "tds/Bytes.h"

#include <algorithm>
#include <cstring>
#include <iconv.h>

namespace standin::tds {

// Low byte first: 0x1234 is written as 34 12.
void ByteWriter::u16le(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
}

// High byte first: 0x1234 is written as 12 34.
void ByteWriter::u16be(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
}

// Two little-endian halves, low half first: 0x11223344 becomes 44 33 22 11.
void ByteWriter::u32le(std::uint32_t v) {
    u16le(static_cast<std::uint16_t>(v));
    u16le(static_cast<std::uint16_t>(v >> 16));
}

void ByteWriter::u64le(std::uint64_t v) {
    u32le(static_cast<std::uint32_t>(v));
    u32le(static_cast<std::uint32_t>(v >> 32));
}

void ByteWriter::raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
}

// The length prefix counts UTF-16 code units, so a character outside the Basic Multilingual Plane
// counts as two. Text above 255 units is cut to 255 so the count fits in one byte.
void ByteWriter::bVarChar(const std::string& utf8) {
    std::u16string text = utf8ToUtf16(utf8);
    if (text.size() > 255) text.resize(255);
    u8(static_cast<std::uint8_t>(text.size()));
    for (char16_t unit : text) u16le(unit);
}

// The limit is the smaller of maxUnits and 0xFFFF so the count fits the 2-byte prefix. For
// example, maxUnits 128 with 300 units of text writes the count 128 and the first 128 units.
void ByteWriter::usVarChar(const std::string& utf8, std::size_t maxUnits) {
    std::u16string text = utf8ToUtf16(utf8);
    if (text.size() > std::min<std::size_t>(maxUnits, 0xFFFF))
        text.resize(std::min<std::size_t>(maxUnits, 0xFFFF));
    u16le(static_cast<std::uint16_t>(text.size()));
    for (char16_t unit : text) u16le(unit);
}

// Fills in a length once the bytes after it are known. The precondition is at + 1 < size(), since
// out_ is indexed directly.
void ByteWriter::patchU16le(std::size_t at, std::uint16_t v) {
    out_[at] = static_cast<std::uint8_t>(v);
    out_[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::optional<std::uint8_t> ByteReader::u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
}

std::optional<std::uint16_t> ByteReader::u16le() {
    if (remaining() < 2) return std::nullopt;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

// Reads the low half, then the high half. If the high half is short the result is nullopt, even
// though the low read has already moved the position by two.
std::optional<std::uint32_t> ByteReader::u32le() {
    auto low = u16le();
    auto high = low ? u16le() : std::nullopt;
    if (!high) return std::nullopt;
    return static_cast<std::uint32_t>(*low) | (static_cast<std::uint32_t>(*high) << 16);
}

bool ByteReader::skip(std::size_t count) {
    if (remaining() < count) return false;
    pos_ += count;
    return true;
}

// The position may equal size_, which leaves remaining() at zero.
bool ByteReader::seek(std::size_t position) {
    if (position > size_) return false;
    pos_ = position;
    return true;
}

// An odd byte count cannot hold whole 2-byte units. Each pair is read low byte first, so 41 00
// gives 'A'.
std::optional<std::string> utf16leBytesToUtf8(const std::uint8_t* data, std::size_t size) {
    if (size % 2 != 0) return std::nullopt;
    std::u16string units(size / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k)
        units[k] = static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8));
    return utf16ToUtf8(units);
}

Bytes utf8ToUtf16leBytes(const std::string& utf8) {
    std::u16string units = utf8ToUtf16(utf8);
    Bytes out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

namespace {

// One converter per thread: iconv_t is not safe to share between threads.
class Gb18030Converter {
public:
    // iconv_open signals failure with (iconv_t)-1. valid() tests for that value, and the
    // destructor closes only a real descriptor.
    Gb18030Converter() : cd_(iconv_open("GB18030", "UTF-8")) {}
    ~Gb18030Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts one character; false when iconv cannot.
    bool convert(const char* in, std::size_t inSize, std::string& out);

private:
    iconv_t cd_;
};

bool Gb18030Converter::convert(const char* in, std::size_t inSize, std::string& out) {
    char buffer[16];
    char* inPtr = const_cast<char*>(in);
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // Calling iconv with null input returns the descriptor to its initial state, so each character
    // converts independently of the one before. Sixteen bytes is more than the four bytes GB18030
    // needs at most for one character.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inSize, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    out.append(buffer, sizeof buffer - outLeft);
    return true;
}

}  // namespace

std::string utf8ToGb18030(const std::string& utf8) {
    // thread_local gives each thread its own descriptor, opened on first use in that thread and
    // closed when that thread ends.
    thread_local Gb18030Converter converter;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // The loop has no increment because decodeUtf8 advances i past each decoded sequence. Code
        // points below 0x80 are copied as single bytes.
        const char32_t cp = qk::text::decodeUtf8(utf8, i);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // Re-encoding the decoded code point gives iconv exactly one well-formed character. The
        // replacement character is never passed to iconv and becomes '?'. So does any character
        // iconv rejects, and every non-ASCII character when the converter could not be opened.
        std::string valid;
        qk::text::appendUtf8(valid, cp);
        if (!converter.valid() || cp == qk::text::kReplacementChar ||
            !converter.convert(valid.data(), valid.size(), out))
            out += '?';
    }
    return out;
}

}  // namespace standin::tds
