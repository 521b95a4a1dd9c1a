/*
 * Windows console: output to a console goes through WriteConsoleW as UTF-16, and output to a file
 * or pipe goes out as raw UTF-8 bytes. Arguments come from the wide command line, and the password
 * prompt switches the console input mode through EchoOff. isConsole makes every
 * console/non-console choice, since GetConsoleMode fails on handles that are not a console.
 */
#include "cli/Console.h"

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <windows.h>
#include <shellapi.h>

#include "text/Utf.h"

namespace qk::cli {
namespace {

HANDLE handleOf(Stream stream) {
    return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           GetConsoleMode(handle, &mode) != 0;
}

// Restores the console's input mode on every way out of the prompt.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) : input_(input) {
        ok_ = GetConsoleMode(input_, &saved_) != 0;
        if (!ok_) return;
        const DWORD raw =
            saved_ & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
        ok_ = SetConsoleMode(input_, raw) != 0;
    }
    ~EchoOff() {
        if (ok_) SetConsoleMode(input_, saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool ok() const { return ok_; }

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool ok_ = false;
};

}  // namespace

void InitConsole() {
    // Bytes go out as they are: UTF-8 into files and pipes, no CR added to LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// argc and argv are ignored: CommandLineToArgvW on the wide command line gives the arguments in
// UTF-16 whatever the code page. Index 0 is the program and is skipped.
std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(text::wideToUtf8(wide[i]));
    LocalFree(wide);
    return args;
}

void Write(Stream stream, std::string_view utf8) {
    HANDLE handle = handleOf(stream);
    // A console shows UTF-16 text correctly whatever its code page, so only files and pipes get
    // the UTF-8 bytes.
    if (isConsole(handle)) {
        const std::wstring wide = text::utf8ToWide(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!utf8.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) ||
            written == 0)
            return;
        utf8.remove_prefix(written);
    }
}

bool IsTerminal(Stream stream) {
    return isConsole(handleOf(stream));
}

bool StdinIsTerminal() {
    return isConsole(GetStdHandle(STD_INPUT_HANDLE));
}

SecretResult ReadSecret(const std::string& prompt, std::string& secret) {
    secret.clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    EchoOff echoOff(input);  // before the prompt: nothing typed after it is echoed
    Write(Stream::Err, prompt);
    if (!echoOff.ok()) return SecretResult::Failed;
    std::wstring wide;
    for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        if (!ReadConsoleW(input, &c, 1, &read, nullptr) || read != 1) return SecretResult::Failed;
        if (c == L'\r' || c == L'\n') break;
        if (c == 0x03 || (c == 0x1A && wide.empty())) {  // Ctrl-C, Ctrl-Z
            Write(Stream::Err, "\n");
            return SecretResult::Cancelled;
        }
        if (c == 0x08) {
            // A low surrogate is the second half of a pair, so removing it and then the high
            // surrogate erases a character outside the BMP as one.
            if (!wide.empty() && wide.back() >= 0xDC00 && wide.back() <= 0xDFFF) wide.pop_back();
            if (!wide.empty()) wide.pop_back();
        } else if (c >= 0x20) {
            wide += c;
        }
    }
    Write(Stream::Err, "\n");
    secret = text::wideToUtf8(wide);
    return SecretResult::Read;
}

bool ReadLine(const std::string& prompt, std::string& line) {
    line.clear();
    Write(Stream::Err, prompt);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (isConsole(input)) {
        std::wstring wide;
        for (;;) {
            wchar_t c = 0;
            DWORD read = 0;
            // A CR is dropped wherever it appears, so a console's CR LF line end reads as a plain
            // line, and LF ends it.
            if (!ReadConsoleW(input, &c, 1, &read, nullptr) || read != 1) return !wide.empty();
            if (c == L'\n') break;
            if (c != L'\r') wide += c;
        }
        line = text::wideToUtf8(wide);
        return true;
    }
    for (;;) {
        char c = 0;
        DWORD read = 0;
        if (!ReadFile(input, &c, 1, &read, nullptr) || read != 1) return !line.empty();
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool EnvironmentValue(const std::string& name, std::string& value) {
    const std::wstring wideName = text::utf8ToWide(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    // The first call gives the size needed including the terminating null, the second the length
    // without it. For "abc", size is 4 and length 3, and resize drops the null.
    if (size == 0) return false;  // not set
    std::wstring wide(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), wide.data(), size);
    wide.resize(length);
    value = text::wideToUtf8(wide);
    return true;
}

}  // namespace qk::cli
