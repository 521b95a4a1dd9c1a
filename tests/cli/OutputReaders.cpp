/*
 * Parses test output text in two formats: a recursive-descent JSON reader and a CSV line splitter,
 * each rejecting anything outside its strict grammar. Reader walks one byte offset pos_ through
 * the borrowed text. value() dispatches on the first non-blank byte to object, array, string,
 * literal or number, and object and array call value() back for each element, so nesting depth
 * follows the input. Every helper returns false on its first fault, and fail() keeps only that
 * first reason, which document() reports with the offset where parsing stopped. ParseCsv works
 * separately, in one pass with its own index.
 */
#include "cli/OutputReaders.h"

#include <cctype>
#include <cstdlib>

#include "text/Utf.h"

namespace qk::test {
namespace {

// Holds a reference to the text, so the string passed in must outlive the Reader; ParseJson meets
// this by using a temporary Reader within one call.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    bool document(JsonValue& value, std::string& error) {
        // Only blanks may remain after the single top-level value: "1 2" parses 1, skips the blank
        // and fails with "text after the value" at byte 2. The || makes fail() run only when bytes
        // remain.
        const bool ok =
            this->value(value) && (skipBlanks(), pos_ == s_.size() || fail("text after the value"));
        // error_ holds the first reason recorded by fail(). pos_ is where parsing stopped, which
        // for a nested fault lies inside the value, not at its start.
        if (!ok) error = error_ + " at byte " + std::to_string(pos_);
        return ok;
    }

private:
    // Keeps only the first reason, because outer callers also return false and would otherwise
    // overwrite the precise inner cause. It always returns false, so callers can write return
    // fail(...).
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    // Only the four JSON blanks are skipped; any other whitespace, such as a form feed, reaches
    // value() and fails there.
    void skipBlanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    bool literal(const char* word) {
        const std::string w(word);
        // compare with a count past the end compares only the shorter tail, so a truncated "tru"
        // fails instead of reading beyond the text. value() picks the literal by its first letter
        // alone, so "trap" fails here.
        if (s_.compare(pos_, w.size(), w) != 0) return fail("unknown literal");
        pos_ += w.size();
        return true;
    }

    bool value(JsonValue& out) {
        skipBlanks();
        if (pos_ >= s_.size()) return fail("missing value");
        const char c = s_[pos_];
        if (c == '{') return object(out);
        if (c == '[') return array(out);
        if (c == '"') {
            std::string text;
            if (!string(text)) return false;
            out.data = std::move(text);
            return true;
        }
        if (c == 't') {
            out.data = true;
            return literal("true");
        }
        if (c == 'f') {
            out.data = false;
            return literal("false");
        }
        if (c == 'n') {
            out.data = nullptr;
            return literal("null");
        }
        // Anything else goes to number(), including a closing bracket where a value was due; the
        // trailing comma in "[1,]" therefore fails as "bad number".
        return number(out);
    }

    // Accepts only the JSON number grammar: an optional minus, an integer part without a leading
    // zero, then an optional fraction and exponent, each needing at least one digit. "-0.5e+3"
    // passes, "01" fails as leading zero, "1." as bad fraction and "+1" as bad number. strtod
    // converts only the validated span.
    bool number(JsonValue& out) {
        const size_t start = pos_;
        if (s_[pos_] == '-') ++pos_;
        const size_t digits = pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        if (pos_ == digits) return fail("bad number");
        // A lone 0 is allowed; "00" and "012" are rejected because they have more than one digit
        // starting with 0.
        if (s_[digits] == '0' && pos_ - digits > 1) return fail("leading zero");
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            const size_t frac = pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            if (pos_ == frac) return fail("bad fraction");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            const size_t exp = pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            if (pos_ == exp) return fail("bad exponent");
        }
        out.data = std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
        return true;
    }

    // Reads exactly four hex digits into cp, most significant first, so "00e9" gives 0xE9. On
    // failure pos_ has already moved past the digits read.
    bool hex4(unsigned& cp) {
        if (pos_ + 4 > s_.size()) return fail("short \\u escape");
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[pos_++];
            cp <<= 4;
            if (h >= '0' && h <= '9')
                cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                cp |= static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }

    // Raw bytes must be UTF-8; this reader checks the lead/continuation structure.
    bool utf8Sequence(std::string& out) {
        const auto lead = static_cast<unsigned char>(s_[pos_]);
        const int extra = lead >= 0xF0 && lead <= 0xF4  ? 3
                          : lead >= 0xE0                ? 2
                          : lead >= 0xC2 && lead < 0xE0 ? 1
                                                        : -1;
        // At least one byte must follow the sequence (the closing quote), hence >= rather than >.
        // A sequence that ends the text fails as invalid.
        if (extra < 0 || pos_ + static_cast<size_t>(extra) >= s_.size())
            return fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i)
            if ((static_cast<unsigned char>(s_[pos_ + i]) & 0xC0) != 0x80)
                return fail("invalid UTF-8");
        // Accepted bytes are copied unchanged, not re-encoded.
        out.append(s_, pos_, static_cast<size_t>(extra) + 1);
        pos_ += static_cast<size_t>(extra) + 1;
        return true;
    }

    // Called with pos_ on the opening quote. On success pos_ is just past the closing quote, and
    // the decoded bytes are appended to whatever out already held.
    bool string(std::string& out) {
        ++pos_;  // opening quote
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            // JSON requires bytes below 0x20 to be escaped, so a raw tab or newline inside quotes
            // is rejected.
            if (c < 0x20) return fail("raw control character in a string");
            if (c >= 0x80) {
                if (!utf8Sequence(out)) return false;
                continue;
            }
            ++pos_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= s_.size()) break;
            const char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low = 0;
                        if (s_.compare(pos_, 2, "\\u") != 0) return fail("lone high surrogate");
                        pos_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return fail("bad low surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail("lone low surrogate");
                    }
                    // The code point is written as UTF-8, so the result is UTF-8 whichever escapes
                    // were used.
                    text::appendUtf8(out, cp);
                    break;
                }
                default: return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    // Called on the opening bracket. Elements go into a fresh shared vector, which is stored into
    // out only once the array is complete.
    bool array(JsonValue& out) {
        auto items = std::make_shared<JsonArray>();
        ++pos_;
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            out.data = items;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!value(item)) return false;
            items->push_back(std::move(item));
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                break;
            }
            // After an element, anything other than a comma or closing bracket, including the end
            // of the text, ends the parse here.
            return fail("expected , or ]");
        }
        out.data = items;
        return true;
    }

    // Members go into a std::map, so member order is not kept and lookups go by key.
    bool object(JsonValue& out) {
        auto members = std::make_shared<JsonObject>();
        ++pos_;
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            out.data = members;
            return true;
        }
        for (;;) {
            // Blanks are skipped again here because the loop returns after a comma without
            // skipping. A comma followed by } fails as "expected a member name", so trailing
            // commas are rejected.
            skipBlanks();
            if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a member name");
            std::string key;
            if (!string(key)) return false;
            skipBlanks();
            if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected :");
            ++pos_;
            JsonValue member;
            if (!value(member)) return false;
            // A name seen twice fails instead of keeping either value; emplace reports the clash
            // through .second.
            if (!members->emplace(key, std::move(member)).second)
                return fail("duplicate member " + key);
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                break;
            }
            return fail("expected , or }");
        }
        out.data = members;
        return true;
    }

    // The text is borrowed. pos_ is the offset of the next unread byte, and error_ the first
    // failure reason, empty until fail() runs.
    const std::string& s_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
    return Reader(text).document(value, error);
}

// A row ends only at CR LF. A field is either quoted, running to a quote that is not doubled, or
// unquoted, running to a comma, CR or LF. rows is cleared first, and empty text gives true with no
// rows. For example, a,"b ""c""" followed by CR LF yields one row {a, b "c"}.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows,
              std::string& error) {
    rows.clear();
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {  // a quoted field runs to the lone closing quote
            for (++i;; ++i) {
                if (i >= text.size()) {
                    error = "unterminated quoted field";
                    return false;
                }
                if (text[i] == '"') {
                    // A doubled quote stands for one quote and the field goes on; a single quote
                    // closes the field.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            // A quote may only open a field, so a quote after other characters is an error, not
            // literal text.
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') {
                    error = "quote inside an unquoted field";
                    return false;
                }
                field += text[i++];
            }
        }
        row.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        // After a field, anything other than a comma must be CR LF. A bare LF, a lone CR, text
        // after a closing quote such as "a"b, and a final line without CR LF all fail here, with
        // the offset in the message.
        if (text.compare(i, 2, "\r\n") != 0) {
            error = "line not ended by CR LF at byte " + std::to_string(i);
            return false;
        }
        i += 2;
        rows.push_back(std::move(row));
        row.clear();
    }
    return true;
}

}  // namespace qk::test
