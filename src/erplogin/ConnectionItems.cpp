#include "erplogin/ConnectionItems.h"

namespace qk::erplogin {
namespace {

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string trimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool ExtractConnectionItem(const std::string& connectionText, const std::string& key,
                           std::string& target) {
    if (key.empty()) return false;
    const auto keyAt = upperAscii(connectionText).find(upperAscii(key));
    if (keyAt == std::string::npos) return false;
    const auto end = connectionText.find(';', keyAt);
    if (end == std::string::npos) return false;
    const auto valueAt = keyAt + key.size();
    // A ";" inside the key itself cannot occur for the keys in use; guard anyway.
    if (end < valueAt) return false;
    target = trimBlanks(connectionText.substr(valueAt, end - valueAt));
    return true;
}

}  // namespace qk::erplogin
