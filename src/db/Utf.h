#pragma once
// UTF-8 <-> UTF-16 conversion for the ODBC W functions and the Windows API.
#include <string>
#include <string_view>

namespace qk::text {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);

}  // namespace qk::text
