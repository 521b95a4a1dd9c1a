// What Regedit makes of the component's connection texts and account: server,
// password, database and the login connection.
#include <gtest/gtest.h>

#include "erplogin/ConnectionItems.h"
#include "erplogin/LoginRig.h"

namespace qk::erplogin::test {
namespace {

struct CredentialsCase {
    Answer dbConnect;
    const char* sysPassword;
    const char* server;
    const char* password;
};

TEST(RegeditCredentials, ServerAndPasswordFromTheConnectionText) {
    const std::vector<CredentialsCase> cases = {
        {"Provider=SQLOLEDB.1;PASSWORD=\"se cret\";DATA SOURCE=ERPSRV;", "", "ERPSRV", "se cret"},
        {"PASSWORD=\"\"\"pw\";DATA SOURCE=ERPSRV;", "", "ERPSRV", "pw"},
        {"PASSWORD='';DATA SOURCE=ERPSRV;", "", "ERPSRV", ""},
        {"PASSWORD=\"''\";DATA SOURCE=ERPSRV;", "", "ERPSRV", ""},
        {"password=abc;data source=erpsrv2;", "", "erpsrv2", "abc"},
        {"Password=abc;Data Source=ErpSrv3;", "", "ErpSrv3", "abc"},
        {"Provider=SQLOLEDB.1;User ID=erpuser;DATA SOURCE=ERPSRV;", "", "ERPSRV", ""},
        {"DATA SOURCE=ERPSRV;PASSWORD=abc", "", "ERPSRV", ""},
        {"PASSWORD=abc;DATA SOURCE=ERPSRV", "", "COMPSRV", "abc"},
        {"PASSWORD=abc;DATA SOURCE=;", "", "COMPSRV", "abc"},
        {"PASSWORD=  a b  ;DATA SOURCE=  ERPSRV ;", "", "ERPSRV", "a b"},
        {"PASSWORD=abc;DATA SOURCE=ERPSRV;", "syspw", "ERPSRV", "syspw"},
        {"PASSWORD=abc;DATA SOURCE=ERPSRV;", "''", "ERPSRV", ""},
        {"", "", "COMPSRV", ""},
        {AutomationError{-2147467259, "未指定的错误"}, "", "COMPSRV", ""},
    };
    for (const auto& c : cases) {
        std::string connectText;
        AutomationError ignored;
        c.dbConnect.value.toText(connectText, ignored);
        SCOPED_TRACE(connectText + " / SysPassword " + c.sysPassword);
        LoginRig rig;
        rig.systemDb->property("DbConnect", {c.dbConnect});
        rig.component->property("SysPassword", {c.sysPassword});

        EXPECT_TRUE(rig.login.Regedit());

        EXPECT_EQ(rig.login.Server(), c.server);
        EXPECT_EQ(rig.login.DBPwd(), c.password);
        EXPECT_EQ(rig.login.DBUser(), "SA");
        ASSERT_EQ(rig.opened.size(), 1u);
        EXPECT_EQ(rig.opened[0].server, c.server);
        EXPECT_EQ(rig.opened[0].user, "SA");
        EXPECT_EQ(rig.opened[0].password, c.password);
    }
}

TEST(RegeditCredentials, MissingItemLeavesTheTargetAsItWas) {
    std::string target = "before";
    EXPECT_FALSE(ExtractConnectionItem("PASSWORD=abc", "PASSWORD=", target));
    EXPECT_FALSE(ExtractConnectionItem("Pwd=abc;", "PASSWORD=", target));
    EXPECT_EQ(target, "before");
    EXPECT_TRUE(ExtractConnectionItem("x=1;PaSsWoRd= 中文 ;y=2;", "PASSWORD=", target));
    EXPECT_EQ(target, "中文");

    // The server of an earlier login stays when the new text has none.
    LoginRig rig;
    ASSERT_TRUE(rig.login.Regedit());
    rig.systemDb->property("DbConnect", {"PASSWORD=abc;"});
    EXPECT_TRUE(rig.login.Regedit());
    EXPECT_EQ(rig.login.Server(), "ERPSRV");
    EXPECT_EQ(rig.automation->count("login.cServer"), 0);
}

TEST(RegeditCredentials, DatabaseFromAccountAndYear) {
    struct DbNameCase {
        Answer account;
        Answer year;
        const char* dbName;
    };
    const std::vector<DbNameCase> cases = {
        {"", "", "QXSystem"},
        {"", "2009", "QXSystem"},
        {"001", "", "QXSystem"},
        {"001", "2009", "QXdata_001_2009"},
        {"001", 2009, "QXdata_001_2009"},
    };
    for (const auto& c : cases) {
        LoginRig rig;
        rig.component->property("cacc_id", {c.account}).property("ciyear", {c.year});
        EXPECT_TRUE(rig.login.Regedit());
        EXPECT_EQ(rig.login.DBName(), c.dbName);
        ASSERT_EQ(rig.opened.size(), 1u);
        EXPECT_EQ(rig.opened[0].database, c.dbName);
    }
}

TEST(RegeditCredentials, AdministratorWithoutBusinessCountsAsSuccess) {
    struct ShareCase {
        bool connectionOpens;
        const char* shareString;
        bool success;
        bool shareStringRead;
    };
    const std::vector<ShareCase> cases = {
        {false, kAdminNoBusinessShareString, true, true},
        {false, "其他信息", false, true},
        {false, "", false, true},
        {true, "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shareString);
        LoginRig rig;
        rig.openSucceeds = c.connectionOpens;
        rig.component->property("sharestring", {c.shareString});

        EXPECT_EQ(rig.login.Regedit(), c.success);

        EXPECT_EQ(rig.login.Success(), c.success);
        EXPECT_EQ(rig.automation->count("login.sharestring"), c.shareStringRead ? 1 : 0);
        EXPECT_EQ(rig.login.Server(), "ERPSRV");
        EXPECT_EQ(rig.login.DBPwd(), "secret");
        EXPECT_TRUE(rig.messages.empty());
    }
}

TEST(RegeditCredentials, EmptySubsystemBecomesDPInTheCallersVariable) {
    for (const bool v9 : {false, true}) {
        LoginRig rig;
        if (v9) rig.automation->provide(kFrameworkLoginProgId, rig.automation->object("framework"));
        std::string subId, accId = "001", yearId = "2009", userId, password, date, server = "X";
        rig.login.Regedit(subId, accId, yearId, userId, password, date, server);
        EXPECT_EQ(subId, "DP");
        EXPECT_EQ(accId, "001");
        EXPECT_EQ(server, "X");

        subId = "GL";
        rig.login.Regedit(subId, accId, yearId, userId, password, date, server);
        EXPECT_EQ(subId, "GL");
    }
}

TEST(RegeditCredentials, PlatformDefaultsOnLinuxFailSilently) {
    clsQXLogin login;
    login.Admin(true);
    login.Operator(false);
    EXPECT_FALSE(login.Regedit());
    EXPECT_FALSE(login.Success());
    EXPECT_EQ(login.Version(), "");
    EXPECT_EQ(login.LastError().number, kErrCannotCreate);
    EXPECT_EQ(login.LoginConnection(), nullptr);

    int shown = 0;
    login.setMessageCallback([&shown](MsgKind, const std::string&) {
        ++shown;
        return MsgAnswer::Confirm;
    });
    EXPECT_FALSE(login.Regedit());
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace qk::erplogin::test
