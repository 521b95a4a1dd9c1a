#pragma once
// The values and messages that the T-SQL layer, the engine and the TDS front end all
// speak: a server message as SQL Server sends it, and a value of a row or an argument.
// Nothing here depends on any of them.
#include <cstdint>
#include <string>
#include <variant>

namespace standin {

// An ERROR (severity > 10) or INFO message as SQL Server sends it. Texts are UTF-8.
struct ServerMessage {
    int number = 0;
    int state = 1;
    int severity = 16;
    std::string text;
    int line = 1;
    bool isError() const { return severity > 10; }
};

// NULL, an integer, or UTF-8 text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;

}  // namespace standin
