#pragma once
// The INI profile reader behind ReadIniValue.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qk::config::detail {

// The profile reader returns at most this many characters.
inline constexpr std::size_t kMaxProfileChars = 255;

// The file's bytes; nullopt when it is no regular file or cannot be read.
std::optional<std::string> readFileBytes(const std::string& path);

// The bytes of an INI file as UTF-8: UTF-8 (BOM dropped), UTF-16LE with a BOM,
// otherwise the local 8-bit code page.
std::string decodeIniText(std::string_view bytes);

// The value of the first `key` in the first `section` (both case-insensitive),
// blanks trimmed and one pair of enclosing quotes removed; nullopt when absent.
std::optional<std::string> findIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// The text with `key` of `section` set to `value` (see WriteIniValue); lines end with
// `newline` where the text gets a new line.
std::string withIniValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value, std::string_view newline);

// What the system's profile reader gives: the value, or the default without
// trailing blanks when the file or key is missing, cut to kMaxProfileChars.
std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& path);

}  // namespace qk::config::detail
