/*
 * Converts between UTF-8 and UTF-16 one code point at a time. decodeUtf8 reads a code point and
 * appendUtf8 writes one, and the conversions build on these two. Malformed input becomes U+FFFD
 * instead of failing; isValidUtf8 uses the same decoder to detect such input.
 */
#include "text/Utf.h"

#include <cstdint>

namespace qk::text {

// For example, E4 B8 AD has a lead byte with the pattern 1110, so extra=2 and cp=4. Then
// cp=(4<<6)|0x38=0x138, and then (0x138<<6)|0x2D=0x4E2D.
char32_t decodeUtf8(std::string_view bytes, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else
        return kReplacementChar;
    for (int k = 0; k < extra; ++k) {
        // For a sequence cut off at the end, i stops after the bytes consumed so far.
        if (i >= bytes.size()) return kReplacementChar;
        const auto next = static_cast<unsigned char>(bytes[i]);
        // The bad byte is not consumed, so the next call reads it as a new lead byte.
        if ((next & 0xC0) != 0x80) return kReplacementChar;
        cp = (cp << 6) | (next & 0x3F);
        ++i;
    }
    // The table is indexed by the number of continuation bytes, and a value below its entry was
    // overlong: C0 80 gives 0, which is below 0x80.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacementChar;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, i);
        // A code point above the BMP becomes a surrogate pair. For U+1F600, v=0xF600, which gives
        // 0xD83D followed by 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Each UTF-16 unit gives at most 3 bytes, and a pair gives 4 bytes from 2 units, so this
    // covers the whole output.
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner becomes U+FFFD.
            cp = kReplacementChar;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t start = i;
        const char32_t cp = decodeUtf8(bytes, i);
        if (cp == kReplacementChar) {
            // A literal U+FFFD in the input is valid; anything else decoded to it is not.
            if (bytes.substr(start, i - start) != "\xEF\xBF\xBD") return false;
        }
    }
    return true;
}

#ifdef _WIN32
// The wide functions below reinterpret wchar_t data as char16_t, which relies on these sizes being
// equal.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring utf8ToWide(std::string_view utf8) {
    const std::u16string wide = utf8ToUtf16(utf8);
    return {wide.begin(), wide.end()};
}

std::string wideToUtf8(std::wstring_view wide) {
    return utf16ToUtf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
}
#endif

}  // namespace qk::text
