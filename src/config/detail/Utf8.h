#pragma once
// UTF-8 helpers of the config library.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qk::config::detail {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An invalid or
// truncated sequence yields kReplacementChar and advances by one byte; `valid`
// tells which case it was.
char32_t decodeUtf8(std::string_view text, std::size_t& pos, bool& valid);
void appendUtf8(std::string& out, char32_t code);
bool isValidUtf8(std::string_view text);

// The first `maxChars` code points of `text`.
std::string_view firstCodePoints(std::string_view text, std::size_t maxChars);
// `text` without its last code point.
std::string_view dropLastCodePoint(std::string_view text);

// Little-endian UTF-16 bytes (no BOM) to UTF-8.
std::string utf16LeToUtf8(std::string_view bytes);

std::filesystem::path toPath(const std::string& utf8);
std::string fromPath(const std::filesystem::path& path);

}  // namespace qk::config::detail
