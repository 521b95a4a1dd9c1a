#include "config/detail/IniFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "config/detail/Platform.h"
#include "config/detail/Utf8.h"

namespace qk::config::detail {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The name of a section header line "[name]" (blanks trimmed).
std::string_view sectionName(std::string_view line) {
    std::string_view inner = line.substr(1);
    const std::size_t close = inner.rfind(']');
    if (close != std::string_view::npos) {
        inner = inner.substr(0, close);
    }
    return trimBlanks(inner);
}

std::optional<std::string> readFileBytes(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = toPath(path);
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    if (!stream || !(bytes << stream.rdbuf())) {
        return std::nullopt;
    }
    return std::move(bytes).str();
}

}  // namespace

std::string decodeIniText(std::string_view bytes) {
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
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        const std::string_view line = trimBlanks(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.starts_with('[')) {
            if (inSection) {
                return std::nullopt;  // only the first section of that name counts
            }
            inSection = equalsIgnoreCase(sectionName(line), section);
            continue;
        }
        if (!inSection || line.empty()) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equalsIgnoreCase(trimBlanks(line.substr(0, equals)), key)) {
            if (equals == std::string_view::npos) {
                return std::string();
            }
            return std::string(unquote(trimBlanks(line.substr(equals + 1))));
        }
    }
    return std::nullopt;
}

std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& path) {
    std::optional<std::string> value;
    if (const std::optional<std::string> bytes = readFileBytes(path)) {
        value = findIniValue(decodeIniText(*bytes), section, key);
    }
    if (!value) {
        const std::size_t end = defaultValue.find_last_not_of(' ');
        value = defaultValue.substr(0, end == std::string::npos ? 0 : end + 1);
    }
    return std::string(firstCodePoints(*value, kMaxProfileChars));
}

}  // namespace qk::config::detail
