#pragma once
// Comparing names by the case rule of plain letters, as Windows compares INI sections
// and keys and folder names and as the ODBC driver's column names are matched: only the
// ASCII letters A-Z and a-z are folded; every other byte (UTF-8 text included) must be
// the same.
#include <string_view>

namespace qk::text {

// True when both have the same length and differ at most in the case of ASCII letters.
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

}  // namespace qk::text
