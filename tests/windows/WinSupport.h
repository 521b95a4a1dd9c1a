#pragma once
// Helpers of the Windows-only tests: UTF-8/UTF-16, the program's folder, the
// stand-in the test script started, and registry keys that a test creates and removes.
#include <string>

namespace qk::test {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string HexText(long code);  // "0x80040154"

// The folder of the running test program, without a trailing separator.
std::string ProgramFolder();
// An environment variable as UTF-8; empty when unset.
std::string EnvironmentText(const char* name);

// The stand-in of scripts/test-windows: "127.0.0.1,PORT" and the sa password, from
// QK_STANDIN_SERVER and QK_STANDIN_SA_PASSWORD. Empty server when not set.
struct StandinLogin {
    std::string server;
    std::string password;
};
StandinLogin StandinFromEnvironment();

// The command line that runs one (disabled) test of this program in a child process.
// Children do not write the XML report of the parent.
std::string ChildTestCommandLine(const std::string& testName);
// Runs a command line, waits for it and returns its exit code (-1 when it did not run).
int RunAndWait(const std::string& commandLine);

// A key under HKEY_LOCAL_MACHINE created for a test in the 32-bit or 64-bit registry
// view, with a default value when one is given; the tree from `removeFrom` (a prefix
// of the path below "SOFTWARE\") is deleted at the end.
class TestRegistryKey {
public:
    TestRegistryKey(const std::string& path, const std::string& removeFrom, bool view32 = true,
                    const std::string& defaultValue = {});
    ~TestRegistryKey();
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;
    bool created() const { return created_; }

private:
    std::string removeFrom_;
    bool view32_;
    bool created_ = false;
};

}  // namespace qk::test
