#include "cli/Console.h"

namespace qk::cli {

void Message(std::string_view utf8) {
    std::string line;
    line.reserve(utf8.size() + 1);
    for (char c : utf8) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    Write(Stream::Err, line);
}

}  // namespace qk::cli
