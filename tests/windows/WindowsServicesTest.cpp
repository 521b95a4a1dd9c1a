// Service control on Windows against Wine's own services: the WMI lookup by exact
// display name, starting and stopping "Print Spooler" through NET with its key name,
// nothing run for an unknown name, and the hidden command that is not waited for.
#include <gtest/gtest.h>

#include <windows.h>
#undef StartService  // windows.h maps it to StartServiceW, which would hide ours

#include <filesystem>
#include <string>
#include <vector>

#include "services/Services.h"
#include "windows/WinSupport.h"

namespace qk::services {
namespace {

using test::ChildTestCommandLine;
using test::EnvironmentText;

constexpr const char* kSpooler = "Print Spooler";

// This computer's platform, with the command lines it was asked to run.
class RecordingPlatform final : public ServicePlatform {
public:
    std::optional<ServiceInfo> findByDisplayName(const std::string& name,
                                                 std::string& error) override {
        return SystemServicePlatform().findByDisplayName(name, error);
    }
    bool runHidden(const std::string& commandLine, std::string& error) override {
        commands.push_back(commandLine);
        return SystemServicePlatform().runHidden(commandLine, error);
    }
    void sleepMilliseconds(int milliseconds) override {
        SystemServicePlatform().sleepMilliseconds(milliseconds);
    }
    std::vector<std::string> commands;
};

TEST(WindowsServiceLookup, FindsByExactDisplayNameWithStateAndKeyName) {
    std::string error;
    const struct {
        const char* displayName;
        const char* keyName;
    } services[] = {{"Plug and Play Service", "PlugPlay"},
                    {kSpooler, "Spooler"},
                    {"Remote Procedure Call (RPC)", "RpcSs"}};
    for (const auto& service : services) {
        const auto found = SystemServicePlatform().findByDisplayName(service.displayName, error);
        ASSERT_TRUE(found.has_value()) << service.displayName << ": " << error;
        EXPECT_EQ(found->keyName, service.keyName);
        EXPECT_NE(found->state, "");
    }
    for (const char* other : {"print spooler", "Spooler", "Print Spooler ", ""}) {
        EXPECT_FALSE(SystemServicePlatform().findByDisplayName(other, error).has_value()) << other;
    }
    EXPECT_EQ(error, "");
}

TEST(WindowsServiceControl, StartsAndStopsThePrintSpoolerByItsDisplayName) {
    RecordingPlatform platform;
    std::string msg;
    ASSERT_TRUE(StartService(kSpooler, msg, platform)) << msg;
    EXPECT_EQ(GetServiceState(kSpooler, msg), "已启动");
    EXPECT_TRUE(StartService(kSpooler, msg, platform)) << "already running: " << msg;
    ASSERT_TRUE(StopService(kSpooler, msg, platform)) << msg;
    EXPECT_EQ(GetServiceState(kSpooler, msg), "停止");
    EXPECT_TRUE(ServiceExists(kSpooler, msg));
    EXPECT_EQ(platform.commands, (std::vector<std::string>{"cmd /c NET START \"Spooler\"",
                                                           "cmd /c NET START \"Spooler\"",
                                                           "cmd /c NET STOP \"Spooler\""}));
    EXPECT_EQ(msg, "");
}

TEST(WindowsServiceControl, UnknownDisplayNameRunsNothing) {
    RecordingPlatform platform;
    std::string msg = "earlier";
    EXPECT_FALSE(StartService("No Such Service", msg, platform));
    EXPECT_FALSE(StopService("print spooler", msg, platform));
    EXPECT_FALSE(ServiceExists("No Such Service", msg));
    EXPECT_EQ(GetServiceState("No Such Service", msg), "");
    EXPECT_TRUE(platform.commands.empty());
    EXPECT_EQ(msg, "earlier");
}

// The child of the next test: it can only make its folder once the parent, which
// started it, signals the event; so the parent was not waiting for it.
TEST(HiddenCommandChild, DISABLED_MakesTheFolderAfterTheSignal) {
    const HANDLE signal = OpenEventW(SYNCHRONIZE, FALSE, L"qk-hidden-command-test");
    ASSERT_NE(signal, nullptr);
    ASSERT_EQ(WaitForSingleObject(signal, 20000), WAIT_OBJECT_0);
    CloseHandle(signal);
    std::filesystem::create_directory(
        std::filesystem::path(test::Wide(EnvironmentText("QK_HIDDEN_FOLDER"))));
}

TEST(WindowsHiddenCommand, StartsTheCommandWithoutWaitingForIt) {
    const HANDLE signal = CreateEventW(nullptr, TRUE, FALSE, L"qk-hidden-command-test");
    ASSERT_NE(signal, nullptr);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("qk-hidden-" + std::to_string(GetCurrentProcessId()));
    SetEnvironmentVariableW(L"QK_HIDDEN_FOLDER", folder.wstring().c_str());
    std::string error;
    ASSERT_TRUE(SystemServicePlatform().runHidden(
        ChildTestCommandLine("HiddenCommandChild.DISABLED_MakesTheFolderAfterTheSignal"), error))
        << error;
    EXPECT_FALSE(std::filesystem::exists(folder));
    SetEvent(signal);
    for (int wait = 0; wait < 100 && !std::filesystem::exists(folder); ++wait) Sleep(100);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove(folder);
    CloseHandle(signal);
}

// The child of the next test, run as a "cmd.exe" planted in the current folder: it
// leaves a folder behind to show that it ran.
TEST(PlantedCommandInterpreter, DISABLED_LeavesItsMark) {
    std::filesystem::create_directory(
        std::filesystem::path(test::Wide(EnvironmentText("QK_PLANTED_MARK"))));
}

TEST(WindowsHiddenCommand, CmdIsTheSystemFoldersNotOneInTheCurrentFolder) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("qk-planted-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::copy_file(std::wstring(self, length), folder / "cmd.exe");
    const fs::path planted = folder / "planted-ran";
    const fs::path real = folder / "real-ran";
    SetEnvironmentVariableW(L"QK_PLANTED_MARK", planted.wstring().c_str());
    SetEnvironmentVariableW(L"GTEST_FILTER", L"PlantedCommandInterpreter.DISABLED_LeavesItsMark");
    SetEnvironmentVariableW(L"GTEST_ALSO_RUN_DISABLED_TESTS", L"1");
    SetEnvironmentVariableW(L"GTEST_OUTPUT", nullptr);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    std::string error;
    const bool started = SystemServicePlatform().runHidden(
        "cmd /c mkdir \"" + test::Utf8(real.wstring()) + "\"", error);
    fs::current_path(before);
    for (int wait = 0; wait < 100 && !fs::exists(real) && !fs::exists(planted); ++wait) Sleep(100);
    Sleep(500);  // a planted program would have had its time too
    SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
    SetEnvironmentVariableW(L"GTEST_ALSO_RUN_DISABLED_TESTS", nullptr);
    EXPECT_TRUE(started) << error;
    EXPECT_TRUE(fs::is_directory(real));
    EXPECT_FALSE(fs::exists(planted));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(WindowsHiddenCommand, AProgramThatCannotStartGivesTheSystemText) {
    std::string error;
    EXPECT_FALSE(SystemServicePlatform().runHidden("qk-no-such-program.exe", error));
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace qk::services
