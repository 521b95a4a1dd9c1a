/*
 * Decodes and encodes UTF-8, converts UTF-16LE to UTF-8, and converts between UTF-8 strings and
 * filesystem paths. decodeUtf8 is the one decoder that isValidUtf8, firstCodePoints and
 * dropLastCodePoint build on. appendUtf8 is the one encoder, used also by the UTF-16 conversion.
 */
#include "config/detail/Utf8.h"

namespace qk::config::detail {
namespace {

bool isContinuation(unsigned char byte) {
    // A continuation byte has the form 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

// Length of the sequence that `lead` starts, and the lowest code point it may
// encode (to reject overlong forms); 0 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char lead, char32_t& minimum) {
    if (lead < 0x80) {
        minimum = 0;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        minimum = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        minimum = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        minimum = 0x10000;
        return 4;
    }
    // A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
    return 0;
}

}  // namespace

char32_t decodeUtf8(std::string_view text, std::size_t& pos, bool& valid) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    char32_t minimum = 0;
    const std::size_t length = sequenceLength(lead, minimum);
    valid = false;
    // A sequence cut short by the end of the text skips only its lead byte.
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return kReplacementChar;
    }
    // The mask 0x7F >> length keeps the lead's payload bits: 0x1F, 0x0F or 0x07. Example: C3 A9
    // gives (0xC3 & 0x1F) = 3, and (3 << 6) | 0x29 = 0xE9.
    char32_t code = length == 1 ? lead : (lead & (0x7F >> length));
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(byte)) {
            // Only one byte is skipped, so the byte that is not a continuation is read next as a
            // possible lead.
            ++pos;
            return kReplacementChar;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    // This rejects overlong forms (C0 80 decodes to 0, below 0x80), UTF-16 surrogates and values
    // above U+10FFFF.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++pos;
        return kReplacementChar;
    }
    pos += length;
    valid = true;
    return code;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        // Example: 0x20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    bool valid = true;
    // The loop stops at the first invalid sequence. Empty text is valid.
    while (pos < text.size() && valid) {
        decodeUtf8(text, pos, valid);
    }
    return valid;
}

std::string_view firstCodePoints(std::string_view text, std::size_t maxChars) {
    std::size_t pos = 0;
    bool valid = false;
    // Each invalid byte counts as one code point.
    for (std::size_t count = 0; count < maxChars && pos < text.size(); ++count) {
        decodeUtf8(text, pos, valid);
    }
    return text.substr(0, pos);
}

std::string_view dropLastCodePoint(std::string_view text) {
    if (text.empty()) {
        return text;
    }
    std::size_t start = text.size() - 1;
    // This walks back over at most three continuation bytes, so start can reach the lead byte of a
    // four-byte sequence.
    while (start > 0 && isContinuation(static_cast<unsigned char>(text[start])) &&
           text.size() - start < 4) {
        --start;
    }
    std::size_t pos = start;
    bool valid = false;
    decodeUtf8(text, pos, valid);
    // A stray continuation byte is a character of its own.
    return text.substr(0, valid && pos == text.size() ? start : text.size() - 1);
}

std::string utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    auto unitAt = [&](std::size_t at) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    // A trailing odd byte is ignored.
    while (i + 1 < bytes.size()) {
        const char16_t unit = unitAt(i);
        i += 2;
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < bytes.size() && unitAt(i) >= 0xDC00 && unitAt(i) <= 0xDFFF) {
            // Example: D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i) - 0xDC00));
            i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate uses up one unit, and the unit after it is read normally.
            appendUtf8(out, kReplacementChar);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::filesystem::path toPath(const std::string& utf8) {
    // Building from a u8string makes the bytes be read as UTF-8 rather than in the native narrow
    // encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qk::config::detail
