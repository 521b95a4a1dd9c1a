// The start of the program with the windows replaced by recording fakes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

#include "startup/GlobalVar.h"
#include "startup/Startup.h"
#include "support/StandinProcess.h"

namespace qk::startup {
namespace {

// Records every call the start-up makes to its windows: logins counts the login callback and boxes
// keeps each shown text in order. login returns false by default, which acts as a cancelled login,
// until a test replaces it. The lambdas capture this, so the returned StartupUi must not outlive
// its FakeUi.
struct FakeUi {
    int logins = 0;
    std::vector<std::string> boxes;
    std::function<bool(std::string&)> login = [](std::string&) { return false; };

    StartupUi ui() {
        StartupUi ui;
        ui.loginSqlServer = [this](std::string& msg) {
            ++logins;
            return login(msg);
        };
        ui.showStartupMessage = [this](const std::string& text) { boxes.push_back(text); };
        ui.showMsg = [this](MsgKind, const std::string& text) {
            boxes.push_back(text);
            return MsgAnswer::Confirm;
        };
        return ui;
    }
};

// RunStartup fills these shared globals and the tests read them afterwards, so each test clears
// them first to start with no server, no credentials and no open connections.
void resetGlobals() {
    gMsg.clear();
    gServer.clear();
    gDbUser.clear();
    gDbPassword.clear();
    gConnMaster.reset();
    gConnTempdb.reset();
    gSqlVersion.clear();
    gProductType.clear();
    gProductVariant.clear();
}

TEST(Startup, SecondCopyIsRefusedBeforeAnyLogin) {
    resetGlobals();
    // Both objects use the same name in one process: the first takes the lock, so the second
    // reports another copy running.
    SingleInstance first("qingku-test-startup");
    SingleInstance second("qingku-test-startup");
    EXPECT_FALSE(first.anotherIsRunning());
    EXPECT_TRUE(second.anotherIsRunning());
    FakeUi fake;
    // With another copy running, start-up ends before the login callback, shows exactly one
    // message and opens no connection.
    EXPECT_FALSE(RunStartup(fake.ui(), second));
    EXPECT_EQ(fake.logins, 0);
    EXPECT_EQ(fake.boxes, std::vector<std::string>{"您的计算机上已经运行了此程序"});
    EXPECT_EQ(gConnMaster, nullptr);
}

#ifndef _WIN32
// The lock file is made lockable by every user whatever the creator's umask.
TEST(SingleInstanceLock, LockFileIsOpenToEveryUser) {
    const std::string name = "qingku-test-lock-mode";
    std::filesystem::remove(SingleInstance::lockPath(name));
    // A 077 umask would strip the group and other bits from a new file, so the expected 0666 shows
    // that the lock file's mode is set past the umask; the old umask is put back so later tests
    // are not affected.
    const mode_t previous = umask(077);
    {
        SingleInstance instance(name);
        EXPECT_EQ(instance.state(), InstanceLock::Owned);
    }
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat(SingleInstance::lockPath(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666);
    std::filesystem::remove(SingleInstance::lockPath(name));
}

// A lock file that cannot be opened says nothing about another copy: start-up goes on.
TEST(SingleInstanceLock, UnopenableLockFileIsNotAnotherCopy) {
    resetGlobals();
    const std::string name = "qingku-test-lock-unopenable";
    const std::string path = SingleInstance::lockPath(name);
    std::filesystem::remove_all(path);
    // A directory at the lock path cannot be opened as the lock file, which gives the Unavailable
    // state rather than Owned.
    std::filesystem::create_directory(path);  // a folder where the file belongs
    SingleInstance instance(name);
    EXPECT_EQ(instance.state(), InstanceLock::Unavailable);
    EXPECT_FALSE(instance.anotherIsRunning());
    FakeUi fake;
    EXPECT_FALSE(RunStartup(fake.ui(), instance));  // ends at the cancelled login
    EXPECT_EQ(fake.logins, 1);
    EXPECT_TRUE(fake.boxes.empty());
    std::filesystem::remove_all(path);
}
#endif

TEST(Startup, CancelledLoginEndsSilently) {
    resetGlobals();
    SingleInstance instance("qingku-test-startup-cancel");
    FakeUi fake;  // no ERP here, so the login window comes; it is cancelled
    EXPECT_FALSE(RunStartup(fake.ui(), instance));
    EXPECT_EQ(fake.logins, 1);
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_TRUE(gAdminLogin);
    EXPECT_EQ(ErpLoginVersion(), "");
}

TEST(Startup, LoginThenSharedConnectionsAndFacts) {
    resetGlobals();
    test::StandinProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--fixture", "erp-v9n", "--fixture", "erp-pplus"}, &error)) << error;
    SingleInstance instance("qingku-test-startup-ok");
    FakeUi fake;
    fake.login = [&](std::string&) {
        gServer = server.server();
        gDbUser = "sa";
        gDbPassword = server.saPassword();
        return true;
    };
    ASSERT_TRUE(RunStartup(fake.ui(), instance)) << gMsg;
    ASSERT_TRUE(gConnMaster && gConnMaster->isOpen());
    ASSERT_TRUE(gConnTempdb && gConnTempdb->isOpen());
    EXPECT_EQ(gSqlVersion, "SQL Server 2005 SP2 企业版");
    EXPECT_EQ(gProductType, "P+");      // P+ wins when both system databases exist
    EXPECT_EQ(gProductVariant, "V9N");  // the layout of qxsystem, whatever the title says
    EXPECT_TRUE(fake.boxes.empty());
}

TEST(Startup, UnreachableServerAfterTheLoginShowsTheReasonAndEnds) {
    resetGlobals();
    test::StandinProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, &error)) << error;
    const std::string address = server.server();
    server.stop();
    SingleInstance instance("qingku-test-startup-gone");
    FakeUi fake;
    fake.login = [&](std::string&) {
        gServer = address;
        gDbUser = "sa";
        gDbPassword = "x";
        return true;
    };
    EXPECT_FALSE(RunStartup(fake.ui(), instance));
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_FALSE(fake.boxes[0].empty());
    // The single box shows the same reason that start-up leaves in gMsg.
    EXPECT_EQ(fake.boxes[0], gMsg);
}

}  // namespace
}  // namespace qk::startup
