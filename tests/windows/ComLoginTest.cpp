// clsQXLogin with all of the platform's services: the fake ERP login component
// reached through real COM, the real registry and computer name, and the login
// connection opened over ODBC against the stand-in that the test script started.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/SystemInfo.h"
#include "erplogin/clsQXLogin.h"
#include "windows/FakeErpServer.h"
#include "windows/WinSupport.h"

namespace qk::erplogin {
namespace {

using test::FakeAnswer;
using test::FakeErp;

class ComLogin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fake_ = new FakeErp; }
    static void TearDownTestSuite() {
        delete fake_;
        fake_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(fake_->loaded() && fake_->loadError().empty()) << fake_->loadError();
        ASSERT_NE(standin_.server, "")
            << "QK_STANDIN_SERVER is not set; run through scripts/test-windows";
        fake_->reset();
        login_.setMessageCallback([this](MsgKind kind, const std::string& text) {
            messages_.push_back(std::to_string(static_cast<int>(kind)) + ":" + text);
            return MsgAnswer::Confirm;
        });
    }

    // What a P6 administrator login answers: the system database's connection text
    // names the stand-in.
    void answerAdministratorLogin(const std::string& password) {
        fake_->answer("V9Login.clsLogin.LogState", "0", FakeAnswer::Number);
        fake_->answer("V9Login.clsLogin.QxDbName", "Provider=SQLOLEDB;Data Source=qxsrv;");
        fake_->answer("V9Login.clsLogin.QxSystemDb.DbConnect",
                      "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=\"" +
                          password + "\";Initial Catalog=QXSystem;Data Source=" + standin_.server +
                          ";");
    }

    // Exact text match against the fake's recorded calls, e.g. "V9Login.clsLogin.ClearError()".
    bool called(const std::string& call) const {
        const auto calls = fake_->calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    static FakeErp* fake_;
    test::StandinLogin standin_ = test::StandinFromEnvironment();
    clsQXLogin login_;
    std::vector<std::string> messages_;
};

FakeErp* ComLogin::fake_ = nullptr;

// A full administrator login. Because SysPassword is hidden, the login still succeeds but keeps
// kErrMemberNotSupported as its last error.
TEST_F(ComLogin, P6AdministratorLoginOpensTheStandin) {
    answerAdministratorLogin(standin_.password);
    fake_->answer("V9Login.clsLogin.SysPassword", "", FakeAnswer::Missing);  // an older component
    login_.Admin(true);
    login_.Operator(false);
    ASSERT_TRUE(login_.Regedit());
    EXPECT_TRUE(login_.Success());
    EXPECT_EQ(login_.Version(), "P6");
    EXPECT_EQ(login_.Server(), standin_.server);
    // The connection text says "User ID=sa", and the user is read back upper-cased as "SA".
    EXPECT_EQ(login_.DBUser(), "SA");
    EXPECT_EQ(login_.DBPwd(), standin_.password);
    EXPECT_EQ(login_.DBName(), "QXSystem");
    ASSERT_NE(login_.LoginConnection(), nullptr);
    EXPECT_TRUE(login_.LoginConnection()->isOpen());
    // The last login argument is the computer name, read here through the same config helper.
    EXPECT_TRUE(
        called("V9Login.clsLogin.Login(AA|||admin|||" + config::GetComputerNameText() + ")"));
    EXPECT_TRUE(called("QZDbKit.QxDatabase.OpenDatabase(Provider=SQLOLEDB;Data Source=qxsrv;)"));
    EXPECT_EQ(login_.LastError().number, kErrMemberNotSupported) << "SysPassword was skipped";
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ComLogin, WrongPasswordEndsWithoutSuccessOrMessage) {
    answerAdministratorLogin("not-the-password");
    EXPECT_FALSE(login_.Regedit());
    EXPECT_FALSE(login_.Success());
    EXPECT_EQ(login_.Version(), "P6");
    EXPECT_TRUE(messages_.empty());
}

// A LogState of 100 ends the login after ClearError, before the database kit's OpenDatabase is
// ever called.
TEST_F(ComLogin, LogState100EndsBeforeTheConnection) {
    fake_->answer("V9Login.clsLogin.LogState", "100", FakeAnswer::Number);
    EXPECT_FALSE(login_.Regedit());
    EXPECT_EQ(login_.Version(), "P6");
    EXPECT_TRUE(called("V9Login.clsLogin.ClearError()"));
    EXPECT_FALSE(called("QZDbKit.QxDatabase.OpenDatabase(Provider=SQLOLEDB;Data Source=qxsrv;)"));
}

// Creation failing with 91 shows exactly one message, of kind 4, with the installation-check text.
TEST_F(ComLogin, P6ComponentFailingWith91ShowsTheInstallationMessage) {
    fake_->answer(kP6LoginProgId, "91", FakeAnswer::FailCreation);
    EXPECT_FALSE(login_.Regedit());
    EXPECT_EQ(messages_, std::vector<std::string>{std::string("4:") + kInstallCheckMessage});
}

// The framework's ProgID registered (here for the database kit's class) means V9: no
// login member is called.
TEST_F(ComLogin, FrameworkComponentPresentMeansV9) {
    const std::string key = std::string("SOFTWARE\\Classes\\") + kFrameworkLoginProgId;
    // The fake database kit's class id is reused, so the ProgID resolves to a real class. No call
    // on it is recorded.
    const test::TestRegistryKey framework(key + "\\CLSID", key, /*view32=*/false,
                                          test::kFakeDbKitClassId);
    ASSERT_TRUE(framework.created());
    EXPECT_FALSE(login_.Regedit());
    EXPECT_EQ(login_.Version(), "V9");
    EXPECT_TRUE(fake_->calls().empty());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ComLogin, NewerReleaseKeyStopsBeforeAnyLoginCall) {
    // With a release key present, Regedit stops before any member is called. This holds even
    // though the administrator answers are set, and the version still reads as before.
    const test::TestRegistryKey newer("SOFTWARE\\启星软件\\启星V9V10.1", "SOFTWARE\\启星软件");
    ASSERT_TRUE(newer.created());
    answerAdministratorLogin(standin_.password);
    EXPECT_FALSE(login_.Regedit());
    EXPECT_EQ(login_.Version(), "P6");
    EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace qk::erplogin
