/*
 * POSIX console: the streams are file descriptors 1 and 2 written with write(2), and arguments are
 * taken as already UTF-8. For the password prompt, EchoOff puts the terminal into a raw mode while
 * ReadSecret edits the line itself.
 */
#include "cli/Console.h"

#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace qk::cli {
namespace {

int fdOf(Stream stream) {
    return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

// Restores the terminal's settings on every way out of the prompt.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        ok_ = tcgetattr(fd_, &saved_) == 0;
        if (!ok_) return;
        termios raw = saved_;
        // Without ICANON, bytes arrive one at a time, so ReadSecret does its own line editing.
        // Without ISIG, Ctrl-C reaches it as byte 0x03 instead of a signal. VMIN 1 with VTIME 0
        // makes each read wait for exactly one byte.
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ok_ = tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
    }
    ~EchoOff() {
        if (ok_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    termios saved_{};
    bool ok_ = false;
};

void eraseLastCharacter(std::string& text) {
    while (!text.empty()) {
        // Pops continuation bytes (10xxxxxx) and then the lead byte, so one backspace removes a
        // three-byte character whole.
        const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
        text.pop_back();
        if (!continuation) break;
    }
}

}  // namespace

void InitConsole() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void Write(Stream stream, std::string_view utf8) {
    const int fd = fdOf(stream);
    while (!utf8.empty()) {
        const ssize_t written = ::write(fd, utf8.data(), utf8.size());
        // write may take only part of the text, so the loop sends the rest. An error or a zero
        // count stops output silently.
        if (written <= 0) return;
        utf8.remove_prefix(static_cast<size_t>(written));
    }
}

bool IsTerminal(Stream stream) {
    return isatty(fdOf(stream)) == 1;
}

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

SecretResult ReadSecret(const std::string& prompt, std::string& secret) {
    secret.clear();
    EchoOff echoOff(STDIN_FILENO);  // before the prompt: nothing typed after it is echoed
    Write(Stream::Err, prompt);
    if (!echoOff.ok()) return SecretResult::Failed;
    for (;;) {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) return SecretResult::Failed;
        if (c == '\r' || c == '\n') break;
        // Ctrl-C cancels at any point, Ctrl-D only on an empty line. Other control bytes below
        // 0x20 are dropped, while UTF-8 bytes, which are 0x80 and above as unsigned, are kept.
        if (c == 0x03 || (c == 0x04 && secret.empty())) {
            Write(Stream::Err, "\n");
            return SecretResult::Cancelled;
        }
        if (c == 0x7F || c == 0x08)
            eraseLastCharacter(secret);
        else if (c == 0x15)
            secret.clear();  // Ctrl-U
        else if (static_cast<unsigned char>(c) >= 0x20)
            secret += c;
    }
    Write(Stream::Err, "\n");
    return SecretResult::Read;
}

bool ReadLine(const std::string& prompt, std::string& line) {
    line.clear();
    Write(Stream::Err, prompt);
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got <= 0) return !line.empty();
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool EnvironmentValue(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (!text) return false;
    value = text;
    return true;
}

}  // namespace qk::cli
