/*
 * UTF-8 helpers that turn bytes into Char records (code point, byte offset, byte length) for
 * slice, the case mappers and comparison. An invalid byte stays a one-byte character, so the
 * records cover the input without gaps. Case mapping uses fixed offsets over a few ranges.
 */
#include "tsql/Text.h"

#include <algorithm>

#include "text/Utf.h"

namespace standin::tsql::text {
namespace {

// Re-encodes s with each character mapped; invalid bytes are copied unchanged.
template <typename Map>
std::string mapChars(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (const Char& ch : decode(s)) {
        char32_t mapped = map(ch.code);
        // Unchanged characters are copied from their source bytes, so invalid bytes pass through
        // untouched.
        if (mapped == ch.code) {
            out.append(s.substr(ch.offset, ch.length));
        } else {
            qk::text::appendUtf8(out, mapped);
        }
    }
    return out;
}

}  // namespace

char32_t nextChar(std::string_view s, std::size_t& i) {
    unsigned char b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    // A lead byte 110xxxxx starts 2 bytes, 1110xxxx starts 3 and 11110xxx starts 4. A stray
    // continuation byte or 0xF8 and above gives 0 and is invalid.
    std::size_t length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t code = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = length > 0 && i + length <= s.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        unsigned char next = s[i + k];
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
    }
    // A bad or truncated sequence consumes one byte, which is returned as its own value.
    if (!valid) {
        ++i;
        return b;
    }
    i += length;
    return code;
}

std::vector<Char> decode(std::string_view s) {
    std::vector<Char> chars;
    // The byte count is an upper bound on the character count.
    chars.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t code = nextChar(s, i);
        chars.push_back(Char{code, start, i - start});
    }
    return chars;
}

char32_t foldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    // Latin-1 capitals 0xC0 to 0xDE move up by 32, with 0xD7 excluded. Greek skips 0x3A2. Cyrillic
    // 0x400 to 0x40F moves by 80, e.g. 0x400 becomes 0x450.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

char32_t upperCase(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    // This mirrors foldCase, so 0xFF has no upper case here and stays.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
    return c;
}

std::string toUpper(std::string_view s) {
    return mapChars(s, upperCase);
}
std::string toLower(std::string_view s) {
    return mapChars(s, foldCase);
}

std::string toLowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string quoted(std::string_view s, char quote) {
    std::string out(1, quote);
    // With quote ' the text a'b becomes 'a''b'.
    for (char c : s) {
        if (c == quote) out += quote;
        out += c;
    }
    return out + quote;
}

std::string_view trimTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view trimLeadingBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// Trailing blanks are dropped first, so 'a' equals 'a  '. Folded code points are compared one by
// one. When one side runs out first, the longer side is greater.
int compare(std::string_view a, std::string_view b) {
    a = trimTrailingBlanks(a);
    b = trimTrailingBlanks(b);
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t p = foldCase(nextChar(a, i));
        char32_t q = foldCase(nextChar(b, j));
        if (p != q) return p < q ? -1 : 1;
    }
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

std::string slice(std::string_view s, const std::vector<Char>& chars, long long first,
                  long long count) {
    constexpr long long kLimit = 1LL << 40;  // keeps first + count from overflowing
    // Clamping keeps first + count within range.
    first = std::clamp(first, -kLimit, kLimit);
    count = std::clamp(count, -kLimit, kLimit);
    long long size = static_cast<long long>(chars.size());
    long long begin = std::max(0LL, first);
    // A negative count gives an empty range. For first 3, count 2 and five characters, begin is 3
    // and end is 5, so the bytes of characters 3 and 4 are returned.
    long long end = std::min(size, first + std::max(0LL, count));
    if (begin >= end) return "";
    std::size_t from = chars[begin].offset;
    std::size_t to = chars[end - 1].offset + chars[end - 1].length;
    return std::string(s.substr(from, to - from));
}

}  // namespace standin::tsql::text
