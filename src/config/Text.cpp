/*
 * Rewrites UTF-8 text one code point at a time.
 */
#include "config/Text.h"

#include "config/detail/Utf8.h"

namespace qk::config {

std::string ReplaceCharCode(const std::string& text, char32_t fromCode, char32_t toCode) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        bool valid = false;
        const char32_t code = detail::decodeUtf8(text, pos, valid);
        if (!valid || code != fromCode) {
            // This copies the original bytes, so an invalid byte stays as it was.
            out.append(text, start, pos - start);
        } else if (toCode != 0) {
            detail::appendUtf8(out, toCode);
        }
    }
    return out;
}

}  // namespace qk::config
