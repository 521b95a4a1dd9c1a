#include "cli/CliProgress.h"

#include <algorithm>

#include "cli/CliOutput.h"
#include "cli/Console.h"
#include "text/Utf.h"

namespace qk::cli {
namespace {

constexpr int kBarWidth = 20;
constexpr int kTerminalColumns = 80;

// The text cut to at most `width` display columns.
std::string cutToWidth(const std::string& text, int width) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        text::decodeUtf8(text, i);
        const std::string next = text.substr(start, i - start);
        if (DisplayWidth(out) + DisplayWidth(next) > width) break;
        out += next;
    }
    return out;
}

}  // namespace

std::string CliProgress::BarLine(int value, int maximum, const std::string& status, int columns) {
    const int filled = maximum > 0 ? std::clamp(value * kBarWidth / maximum, 0, kBarWidth) : 0;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " +
                       std::to_string(value) + "/" + std::to_string(maximum) + " ";
    return line + cutToWidth(status, std::max(0, columns - 1 - DisplayWidth(line)));
}

void CliProgress::show(bool visible) {
    if (!running_) return;
    if (!visible && drawn_) {
        draw();
        Write(Stream::Err, "\n");
        drawn_ = false;
    }
}

void CliProgress::setMaximum(int maximum) {
    maximum_ = maximum;
}

void CliProgress::setValue(int value) {
    value_ = value;
    if (running_ && terminal_) draw();
}

void CliProgress::setStatus(const std::string& status) {
    status_ = status;
    if (!running_) return;
    if (terminal_)
        draw();
    else
        Message("[" + std::to_string(value_ + 1) + "/" + std::to_string(maximum_) + "] " + status);
}

void CliProgress::draw() {
    if (!terminal_) return;
    // Back to the start of the line; blanks after the bar cover the rest of the old one
    // (no escape sequences, which older Windows consoles print as they are).
    Write(Stream::Err, "\r" + PadRight(BarLine(value_, maximum_, status_, kTerminalColumns),
                                       kTerminalColumns - 1));
    drawn_ = true;
}

}  // namespace qk::cli
