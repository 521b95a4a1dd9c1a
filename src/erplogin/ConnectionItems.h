#pragma once
// Items of an ERP connection text such as
// "Provider=SQLOLEDB.1;PASSWORD=secret;User ID=sa;DATA SOURCE=srv;".
#include <string>

namespace qk::erplogin {

// Finds `key` (e.g. "PASSWORD=") case-insensitively from the first character and
// stores the text from after the key up to the next ";", trimmed of blanks, in
// `target`. When the key is missing or no ";" follows it, `target` keeps its value
// and the result is false.
bool ExtractConnectionItem(const std::string& connectionText, const std::string& key,
                           std::string& target);

}  // namespace qk::erplogin
