/*
 * Reads INI-style profile files and rewrites one key in their text. readFileBytes loads the raw
 * bytes, decodeIniText turns them into UTF-8, findIniValue scans the lines for a key in the first
 * matching section, and withIniValue returns a new text with one key set. readProfileString chains
 * the first three and adds the default and length rules. The scanning works on string_view slices
 * of the caller's text, so the views returned by the helpers point into that text.
 */
#include "config/detail/IniFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "config/detail/Platform.h"
#include "config/detail/Utf8.h"
#include "text/Ascii.h"

namespace qk::config::detail {
namespace {

// The set includes '\r', so trimming a CRLF line also drops its '\r'. It does not include '\n'.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    // Example: "  a b \r" gives first=2 and last=4, so the result is substr(2, 3), which is "a b".
    return text.substr(first, last - first + 1);
}

std::string_view unquote(std::string_view value) {
    // Only a matching pair is removed. "'x\"" is kept as it is, and so is a lone quote character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The name of a section header line "[name]" (blanks trimmed).
std::string_view sectionName(std::string_view line) {
    // This skips the '['. Because it searches with rfind, "[a]b]" gives "a]b". A header without a
    // ']' uses the rest of the line.
    std::string_view inner = line.substr(1);
    const std::size_t close = inner.rfind(']');
    if (close != std::string_view::npos) {
        inner = inner.substr(0, close);
    }
    return trimBlanks(inner);
}

}  // namespace

std::optional<std::string> readFileBytes(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = toPath(path);
    // The error_code form keeps a missing path or a directory from throwing; both give nullopt.
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    // operator<< with a streambuf sets failbit when it inserts nothing, so an existing but empty
    // file also gives nullopt.
    if (!stream || !(bytes << stream.rdbuf())) {
        return std::nullopt;
    }
    return std::move(bytes).str();
}

std::string decodeIniText(std::string_view bytes) {
    // After the UTF-8 BOM is removed, the rest is still checked below, so invalid bytes behind a
    // BOM fall back to the local code page.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFF\xFE")) {
        return utf16LeToUtf8(bytes.substr(2));
    }
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return localCodePageToUtf8(bytes);
}

std::optional<std::string> findIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    bool inSection = false;
    std::size_t lineStart = 0;
    // The test uses "<=" so that a last line without '\n' is still read. Text that ends in '\n',
    // or empty text, adds one empty line at the end, which is skipped.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        const std::string_view line = trimBlanks(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.starts_with('[')) {
            if (inSection) {
                // A later header ends the search, so a second section with the same name is never
                // read.
                return std::nullopt;  // only the first section of that name counts
            }
            inSection = text::equalsIgnoreCaseAscii(sectionName(line), section);
            continue;
        }
        if (!inSection || line.empty()) {
            continue;
        }
        const std::size_t equals = line.find('=');
        // Without '=', substr(0, npos) is the whole line, so a bare "Key" line matches and gives
        // an empty value.
        if (text::equalsIgnoreCaseAscii(trimBlanks(line.substr(0, equals)), key)) {
            if (equals == std::string_view::npos) {
                return std::string();
            }
            // Example: "Key = 'a b' " gives "a b".
            return std::string(unquote(trimBlanks(line.substr(equals + 1))));
        }
    }
    return std::nullopt;
}

std::string withIniValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value, std::string_view newline) {
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    bool sectionSeen = false;
    std::size_t insertAt = std::string_view::npos;  // after the section's last non-blank line
    std::size_t lineStart = 0;
    // The test uses "<" rather than "<=", so no empty line is made up after a trailing '\n'.
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        const std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view raw = text.substr(lineStart, lineEnd - lineStart);
        // The '\r' is kept out of raw, so a replaced line keeps its original line ending.
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string_view line = trimBlanks(raw);
        if (line.starts_with('[')) {
            if (inSection) break;  // only the first section of that name counts
            inSection = !sectionSeen && text::equalsIgnoreCaseAscii(sectionName(line), section);
            sectionSeen = sectionSeen || inSection;
            // Starting right after the header means an empty section gets the new entry directly
            // below its header.
            if (inSection) insertAt = next;
        } else if (inSection && !line.empty()) {
            const std::size_t equals = line.find('=');
            if (text::equalsIgnoreCaseAscii(trimBlanks(line.substr(0, equals)), key)) {
                // Only the line's content is replaced, indentation included. "  Folder = x\r\n"
                // becomes "Folder=new\r\n".
                return std::string(text.substr(0, lineStart)) + entry +
                       std::string(text.substr(lineStart + raw.size()));
            }
            // Blank lines do not move the insertion point, so a new key goes before the blank
            // lines that separate sections. Comment lines are not blank and do move it.
            insertAt = next;
        }
        lineStart = next;
    }
    std::string out(text);
    if (sectionSeen) {
        // A line break is needed when the insertion point is the end of a text whose last line has
        // no '\n'.
        const bool needsBreak = insertAt > 0 && text[insertAt - 1] != '\n';
        return out.insert(insertAt,
                          (needsBreak ? std::string(newline) : "") + entry + std::string(newline));
    }
    // Example: "A=1" gives "A=1\n\n[S]\nentry\n". Empty text gives just "[S]\nentry\n".
    if (!out.empty() && out.back() != '\n') out += newline;
    if (!out.empty() && !trimBlanks(out).empty()) out += newline;
    return out + "[" + std::string(section) + "]" + std::string(newline) + entry +
           std::string(newline);
}

std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& path) {
    std::optional<std::string> value;
    if (const std::optional<std::string> bytes = readFileBytes(path)) {
        value = findIniValue(decodeIniText(*bytes), section, key);
    }
    if (!value) {
        // Only trailing spaces are removed from the default. Tabs stay.
        const std::size_t end = defaultValue.find_last_not_of(' ');
        value = defaultValue.substr(0, end == std::string::npos ? 0 : end + 1);
    }
    // The cut counts code points, and each invalid byte counts as one.
    return std::string(firstCodePoints(*value, kMaxProfileChars));
}

}  // namespace qk::config::detail
