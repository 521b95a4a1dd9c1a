// Start-up after an ERP login that reports its product: no detection query is sent.
#include <gtest/gtest.h>

#include "db/QueryHelpers.h"
#include "detect/ProductDetection.h"
#include "erplogin/LoginRig.h"
#include "startup/GlobalVar.h"
#include "startup/Startup.h"
#include "support/StandinProcess.h"

namespace qk::startup {
namespace {

// The login rig's system database supplies the connection string with the SA password and data
// source.
TEST(ErpStartup, P6LoginGivesTheServerAndTheTypeWithoutDetectionQueries) {
    test::StandinProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--fixture", "erp-p", "--fixture", "erp-pplus"}, &error)) << error;

    erplogin::test::LoginRig rig;
    rig.systemDb->property(
        "DbConnect", {"PASSWORD=" + server.saPassword() + ";DATA SOURCE=" + server.server() + ";"});
    erplogin::clsQXLogin& login = gQXLogin();
    login.setAutomationFactory(rig.automation);
    login.setRegistryKeyTest([](const std::string&) { return false; });

    int windowLogins = 0;
    StartupUi ui;
    // Any SQL login window is counted and declined, and any startup message or message box fails
    // the test, so start-up must finish from the ERP login alone.
    ui.loginSqlServer = [&](std::string&) { return ++windowLogins, false; };
    ui.showStartupMessage = [](const std::string& text) { ADD_FAILURE() << text; };
    ui.showMsg = [](MsgKind, const std::string& text) {
        return ADD_FAILURE() << text, MsgAnswer::Confirm;
    };
    SingleInstance instance("qingku-test-erp-startup");
    ASSERT_TRUE(RunStartup(ui, instance)) << gMsg;

    // Zero windows shows that the server, the SA user and the P6 type came from the login.
    EXPECT_EQ(windowLogins, 0);
    EXPECT_EQ(gServer, server.server());
    EXPECT_EQ(gDbUser, "SA");
    EXPECT_EQ(gProductType, "P6");
    db::DbError dbError;
    EXPECT_EQ(detect::TypeListItems(ErpLoginVersion(), *gConnMaster, dbError),
              (std::vector<std::string>{"P6", "P+", "SQL"}));
    // What the server received: the variant test, but no product detection lookup.
    db::Recordset received;
    // The server lists the statements it received.
    ASSERT_TRUE(gConnMaster->query("exec sp_standin_statements", received, dbError))
        << dbError.description();
    const int text = received.columnIndex("statement");
    ASSERT_GE(text, 0);
    int variantQueries = 0;
    for (const auto& row : received.rows) {
        const std::string statement = db::NullToStr(row[text]);
        // No statement may contain the detection lookup, and exactly one must be the iBeginYear
        // variant test.
        EXPECT_EQ(statement.find("sys.databases where 1=1"), std::string::npos) << statement;
        if (statement.find("b.name='iBeginYear'") != std::string::npos) ++variantQueries;
    }
    EXPECT_EQ(variantQueries, 1);
}

}  // namespace
}  // namespace qk::startup
