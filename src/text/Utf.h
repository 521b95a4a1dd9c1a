#pragma once
// UTF-8 <-> UTF-16 conversion for the ODBC W functions, the Windows API and the
// stand-in's TDS text.
#include <cstddef>
#include <string>
#include <string_view>

namespace qk::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Invalid UTF-8 bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);

// Decodes the code point at bytes[i] (i < bytes.size()) and advances i past it; an
// invalid, overlong or cut-off sequence gives U+FFFD.
char32_t decodeUtf8(std::string_view bytes, std::size_t& i);
// Appends cp (at most U+10FFFF) encoded as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

#ifdef _WIN32
// The Windows API's wide text (UTF-16 in wchar_t).
std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);
#endif

}  // namespace qk::text
