/*
 * Runs the CLI on Windows as a child process. It builds a quoted UTF-16 command line. Stdin comes
 * from an empty file, and stdout and stderr go to files in the temp folder, named after the test's
 * process id. The extra environment is set only around CreateProcessW, so the child inherits it
 * and the test's own environment is put back right after. The parent waits with a timeout, reads
 * both files, then deletes all three.
 */
#include "cli/CliProcess.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "text/Utf.h"

namespace qk::test {
namespace {

// A null module gives the running test program; the cut at the last separator leaves the folder
// without a trailing separator.
std::wstring folderOfThisProgram() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    return full.substr(0, full.find_last_of(L"\\/"));
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring quoteArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritableFile(const std::wstring& path, bool write) {
    // TRUE makes the handle inheritable, which CreateProcessW needs with inheritance on; writing
    // truncates or creates, while reading requires an existing file.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string readFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets the variables for the child and puts the previous values back afterwards.
class ScopedEnvironment {
public:
    // A length of 0 (unset or empty) saves the variable as unset, and so does a value of 4096 or
    // more characters; the destructor deletes each variable saved as unset.
    explicit ScopedEnvironment(const Environment& env) {
        for (const auto& [name, value] : env) {
            const std::wstring wide = text::utf8ToWide(name);
            wchar_t old[4096];
            const DWORD length = GetEnvironmentVariableW(wide.c_str(), old, 4096);
            saved_.push_back(
                {wide, length > 0 && length < 4096, std::wstring(old, length < 4096 ? length : 0)});
            SetEnvironmentVariableW(wide.c_str(), text::utf8ToWide(value).c_str());
        }
    }
    // Runs when the scope around CreateProcessW ends, after the child already holds its copy of
    // the environment.
    ~ScopedEnvironment() {
        for (const auto& s : saved_)
            SetEnvironmentVariableW(s.name.c_str(), s.wasSet ? s.value.c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::wstring name;
        bool wasSet;
        std::wstring value;
    };
    std::vector<Saved> saved_;
};

}  // namespace

std::string CliProgramPath() {
    return text::wideToUtf8(folderOfThisProgram() + L"\\qingku-cli.exe");
}

CliRun RunCli(const std::vector<std::string>& args, const Environment& env,
              const std::string& program) {
    CliRun run;
    wchar_t tempFolder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tempFolder);
    const std::wstring stem =
        std::wstring(tempFolder) + L"qk-cli-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring outPath = stem + L".out", errPath = stem + L".err", inPath = stem + L".in";
    { std::ofstream(inPath.c_str()); }  // an empty stdin
    HANDLE in = inheritableFile(inPath, false), out = inheritableFile(outPath, true),
           err = inheritableFile(errPath, true);
    std::wstring commandLine = quoteArgument(text::utf8ToWide(program));
    for (const auto& arg : args) commandLine += L" " + quoteArgument(text::utf8ToWide(arg));
    // CreateProcessW may write into the command-line buffer, so it gets this string's writable,
    // null-terminated data.
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    {
        ScopedEnvironment scoped(env);
        // A null environment block makes the child inherit the current one, which at this moment
        // holds the added variables.
        started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    }
    // The parent's copies are closed so that only the child holds the file handles.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (started) {
        // After 120 seconds the child is terminated with exit code 255 before the code is read.
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 255);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // When the start failed, exitCode stays -1 and the freshly created files read back empty.
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    for (const auto& path : {inPath, outPath, errPath}) DeleteFileW(path.c_str());
    return run;
}

}  // namespace qk::test
