#pragma once
// The kinds of the program's message dialog and its answers, shared by the core (which
// asks through callbacks) and the windows (which show the dialog). Header only.
#include <cstdint>
#include <functional>
#include <string>

namespace qk {

// What the dialog shows: its sign picture and its buttons. Keep reuses the kind of the
// previous call; any other value shows the text alone.
enum class MsgKind : std::int16_t {
    Keep = 0,
    Notice = 1,    // one confirm button
    Question = 2,  // 是 and 否
    Warning = 3,   // 是 and 否 with the warning sign
    Error = 4,     // one confirm button
};

// The button that closed the dialog. No also stands for the close picture.
enum class MsgAnswer : std::int16_t {
    Confirm = -1,
    No = 0,
    Yes = 1,
};

// The message dialog as the core reaches it.
using MessageCallback = std::function<MsgAnswer(MsgKind kind, const std::string& text)>;

}  // namespace qk
