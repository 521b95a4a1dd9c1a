/*
 * Splits a message into lines, drops trailing CR and blanks from each, and writes each non-empty
 * line to stderr with its own line break.
 */
#include "cli/Console.h"

namespace qk::cli {

void Message(std::string_view utf8) {
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string_view::npos) end = utf8.size();
        std::string line(utf8.substr(start, end - start));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) Write(Stream::Err, line + "\n");
        start = end + 1;
    }
}

}  // namespace qk::cli
