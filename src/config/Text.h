#pragma once
#include <string>

namespace qk::config {

// Replaces every character of code `fromCode` in the UTF-8 text by the character
// of code `toCode`, or removes it when `toCode` is 0. Bytes that are not valid
// UTF-8 are copied unchanged.
std::string ReplaceCharCode(const std::string& text, char32_t fromCode, char32_t toCode);

}  // namespace qk::config
