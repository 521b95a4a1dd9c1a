// The configuration store's Windows side against the real system: registry keys
// under HKEY_LOCAL_MACHINE (Chinese paths, the 32-bit view) with the newer-release
// test of the ERP login, the computer name, Config.ini in the ANSI code page, and one
// copy per computer through a global named mutex.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/Config.h"
#include "config/SystemInfo.h"
#include "erplogin/clsQXLogin.h"
#include "startup/SingleInstance.h"
#include "windows/WinSupport.h"

namespace qk {
namespace {

using config::RegistryRoot;
using config::RegKeyExists;
using test::TestRegistryKey;

constexpr const char* kTestRoot = "SOFTWARE\\启星软件测试";

TEST(WindowsRegistry, KeysCreatedHereAreFoundAbsentOnesAreNot) {
    const TestRegistryKey key(std::string(kTestRoot) + "\\启星ERP-V9\\8.61.000", kTestRoot);
    ASSERT_TRUE(key.created());
    for (const char* found : {"SOFTWARE\\启星软件测试\\启星ERP-V9\\8.61.000\\",
                              "SOFTWARE\\启星软件测试\\启星ERP-V9\\8.61.000",
                              "software\\启星软件测试\\启星erp-v9", "SOFTWARE"}) {
        EXPECT_TRUE(RegKeyExists(found, RegistryRoot::LocalMachine)) << found;
    }
    for (const char* absent :
         {"SOFTWARE\\启星软件测试\\启星ERP-V9\\8.61.001\\", "SOFTWARE\\启星软件测试\\启星V9V10.0\\",
          "SOFTWARE\\启星软件测试X"}) {
        EXPECT_FALSE(RegKeyExists(absent, RegistryRoot::LocalMachine)) << absent;
    }
}

// The ERP's own components are 32-bit and write to the 32-bit view.
TEST(WindowsRegistry, OnlyThe32BitViewCounts) {
    const TestRegistryKey key(std::string(kTestRoot) + "\\64", kTestRoot, /*view32=*/false);
    ASSERT_TRUE(key.created());
    EXPECT_FALSE(RegKeyExists(std::string(kTestRoot) + "\\64", RegistryRoot::LocalMachine));
}

TEST(WindowsRegistry, EachNewerReleaseKeyAloneMakesSpeLoginTrue) {
    erplogin::clsQXLogin login;  // the platform's registry test
    ASSERT_FALSE(login.SpeLogin()) << "a newer release key is left over in this prefix";
    for (const char* key : erplogin::kNewerReleaseKeys) {
        std::string path(key);
        path.pop_back();  // created without the trailing "\"
        const std::string top = path.substr(0, path.find('\\', path.find('\\') + 1));
        {
            const TestRegistryKey created(path, top);
            ASSERT_TRUE(created.created()) << key;
            EXPECT_TRUE(RegKeyExists(key, RegistryRoot::LocalMachine)) << key;
            EXPECT_TRUE(login.SpeLogin()) << key;
        }
        EXPECT_FALSE(RegKeyExists(key, RegistryRoot::LocalMachine)) << key;
        EXPECT_FALSE(login.SpeLogin()) << key;
    }
}

TEST(WindowsSystemInfo, ComputerNameIsTheNetBiosName) {
    const std::string name = config::GetComputerNameText();
    EXPECT_NE(name, "");
    EXPECT_EQ(name, test::EnvironmentText("COMPUTERNAME"));
}

// Config.ini is ANSI text: GBK when the ANSI code page is 936 (the test script runs
// Wine with a Chinese locale).
TEST(WindowsConfigIni, ReadsGbkTextInTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 936u);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("qk-gbk-" + std::to_string(GetCurrentProcessId()) + ".ini");
    std::ofstream(file, std::ios::binary)
        << "[Login]\r\nServer=\xD6\xD0\xCE\xC4\xB7\xFE\xCE\xF1\xC6\xF7 // \xD7\xA2\xCA\xCD\r\n"
        << "Sa=\xB9\xDC\xC0\xED\xD4\xB1\r\n";
    const std::string path = test::Utf8(file.wstring());
    EXPECT_EQ(config::ReadIniValue("Login", "Server", "", path), "中文服务器");
    EXPECT_EQ(config::ReadIniValue("login", "SA", "", path), "管理员");
    std::filesystem::remove(file);
}

constexpr const char* kInstanceName = "qingku-wine-test";

// Run by the next test in a child process, which tells by its exit code whether
// another copy holds the lock (0) or not (3).
TEST(SingleInstanceChild, DISABLED_ExitCodeTellsWhetherAnotherCopyRuns) {
    std::_Exit(startup::SingleInstance(kInstanceName).anotherIsRunning() ? 0 : 3);
}

TEST(WindowsSingleInstance, OneCopyPerComputerByGlobalMutex) {
    const std::string child = test::ChildTestCommandLine(
        "SingleInstanceChild.DISABLED_ExitCodeTellsWhetherAnotherCopyRuns");
    {
        const startup::SingleInstance first(kInstanceName);
        ASSERT_FALSE(first.anotherIsRunning());
        EXPECT_TRUE(startup::SingleInstance(kInstanceName).anotherIsRunning());
        EXPECT_EQ(test::RunAndWait(child), 0) << "a second process must see the first";
    }
    EXPECT_EQ(test::RunAndWait(child), 3) << "the lock ends with its holder";
    EXPECT_FALSE(startup::SingleInstance(kInstanceName).anotherIsRunning());
}

}  // namespace
}  // namespace qk
