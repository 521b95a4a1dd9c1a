/*
 * Implements the Windows test helpers on the Win32 wide-character API, converting to and from
 * UTF-8 at each boundary through the text module. The program path and environment reads use fixed
 * buffers: a value that does not fit is either cut short (the module path) or comes back empty (an
 * environment variable). Child test processes are started from this program's own path with a test
 * filter and are waited for. TestRegistryKey creates a key under HKEY_LOCAL_MACHINE in the chosen
 * view when it is constructed and deletes the tree named by removeFrom when it is destroyed.
 */
#include "windows/WinSupport.h"

#include <windows.h>

#include <cstdio>

#include "text/Utf.h"

namespace qk::test {

std::wstring Wide(const std::string& utf8) {
    return text::utf8ToWide(utf8);
}

std::string Utf8(const std::wstring& wide) {
    return text::wideToUtf8(wide);
}

// The long is printed as unsigned, eight upper-case hex digits, so a negative code shows its bits,
// e.g. -1 gives "0xFFFFFFFF"; 16 chars hold the 10 characters plus the terminator.
std::string HexText(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::string ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    // length excludes the terminator; a path of MAX_PATH or more is cut at MAX_PATH.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Cuts at the last "\" or "/"; with neither, npos makes substr keep the whole path.
    return Utf8(folder.substr(0, folder.find_last_of(L"\\/")));
}

std::string EnvironmentText(const char* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(Wide(name).c_str(), value, 1024);
    // A buffer that is too small makes the call return the needed size (1024 or more), and 0 means
    // unset or empty, so both give empty text.
    return length > 0 && length < 1024 ? Utf8(std::wstring(value, length)) : std::string();
}

StandinLogin StandinFromEnvironment() {
    return {EnvironmentText("QK_STANDIN_SERVER"), EnvironmentText("QK_STANDIN_SA_PASSWORD")};
}

std::string ChildTestCommandLine(const std::string& testName) {
    // This changes the parent's own environment, which the child created later inherits.
    SetEnvironmentVariableW(L"GTEST_OUTPUT", nullptr);  // the parent's flag is read already
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The path is quoted for spaces, and --gtest_also_run_disabled_tests lets the filter reach a
    // DISABLED_ test.
    return "\"" + Utf8(std::wstring(path, length)) +
           "\" --gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" + testName;
}

int RunAndWait(const std::string& commandLine) {
    std::wstring command = Wide(commandLine);
    // CreateProcessW may write into the command-line buffer, so it gets a writable copy with a
    // terminator.
    command.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name, the first token of the command line names the program, which is
    // why its path must be quoted.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

TestRegistryKey::TestRegistryKey(const std::string& path, const std::string& removeFrom,
                                 bool view32, const std::string& defaultValue)
    : removeFrom_(removeFrom), view32_(view32) {
    HKEY key = nullptr;
    const REGSAM view = view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    // created_ ends true only when the key was created and, if a default value was given, written.
    created_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), 0, nullptr, 0,
                               KEY_WRITE | view, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (!created_) return;
    if (!defaultValue.empty()) {
        const std::wstring value = Wide(defaultValue);
        // The size is in bytes and includes the terminating wide NUL.
        created_ = RegSetValueExW(
                       key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
}

TestRegistryKey::~TestRegistryKey() {
    // Opening SOFTWARE in the chosen view reaches the redirected tree (Wow6432Node).
    const std::string software = "SOFTWARE\\";
    // The tree is removed only when removeFrom starts with "SOFTWARE\" (a case-sensitive
    // comparison); any other value leaves the key in place, even when creation succeeded.
    if (removeFrom_.compare(0, software.size(), software) != 0) return;
    HKEY key = nullptr;
    const REGSAM view = view32_ ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &key) !=
        ERROR_SUCCESS)
        return;
    // Deletes removeFrom below SOFTWARE with all its subkeys; a failure is ignored.
    RegDeleteTreeW(key, Wide(removeFrom_.substr(software.size())).c_str());
    RegCloseKey(key);
}

}  // namespace qk::test
