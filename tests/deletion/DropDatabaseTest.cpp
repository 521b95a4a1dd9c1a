// DropDatabase and SetSingleUser against the stand-in, as SQL Server 2005 and 2000.
#include <gtest/gtest.h>

#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "deletion/ErpServer.h"
#include "detect/SqlVersion.h"

namespace qk::deletion {
namespace {

using test::ErpServer;

const std::string kVersion2005 = "9.00.3042.00";
const std::string kVersion2000 = "8.00.2039";
const std::string kVersion2014 = "12.0.2000.8";  // its version text holds "2000" too

class DropDatabaseTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        server.reset();
        conn = server.connect();
        sqlVersion.clear();  // fetched from the server on first use
    }
    bool is2000() const { return GetParam() == kVersion2000; }
    bool drop(const std::string& name) { return DropDatabase(name, *conn, msg, sqlVersion); }
    // The statements this test's connection sends while `action` runs.
    std::vector<std::string> statementsDuring(const std::function<void()>& action) {
        return server.statementsDuring(*conn, action);
    }

    ErpServer& server = ErpServer::shared({"plain"}, GetParam());
    std::unique_ptr<db::Connection> conn;
    std::string msg;
    std::string sqlVersion;
};

TEST_P(DropDatabaseTest, HostileNamesAreDroppedAndNothingElse) {
    const std::vector<std::string> names = {"it's",
                                            "a]b",
                                            "[x]",
                                            "my db 2",
                                            "50%",
                                            "a_b",
                                            "财务数据2",
                                            "x'; drop database victim; --",
                                            "y]; drop database victim; --",
                                            std::string(128, 'n'),
                                            "my db",
                                            "my-db",
                                            "财务数据"};
    server.exec("create database victim");
    server.exec("create database axb");  // what "a_b" would match as a LIKE pattern
    for (const std::string& name : names) {
        if (!server.databases().count(name))
            server.exec("create database " + db::quoteIdentifier(name));
    }
    for (const std::string& name : names) {
        std::set<std::string> expected = server.databases();
        ASSERT_EQ(expected.erase(name), 1u) << name;
        EXPECT_TRUE(drop(name)) << name << ": " << msg;
        EXPECT_EQ(server.databases(), expected) << name;
    }
}

TEST_P(DropDatabaseTest, SendsTheVersionsStatementsAndNothingForAMissingDatabase) {
    sqlVersion = detect::GetSqlServerVersion(msg, *conn);
    const auto sent = statementsDuring([&] { EXPECT_TRUE(drop("Sales2010")) << msg; });
    // (the statement log drops the trailing blank of the "alter database" form)
    // Names in lookups and sp_dboption are Unicode literals.
    const std::string restrict =
        is2000() ? "sp_dboption N'Sales2010','dbo use only','true'"
                 : "alter database [Sales2010] set single_user with rollback immediate";
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "select name from master..sysdatabases where 1=1 and name=N'Sales2010'",
                        "select DATABASEPROPERTYEX(N'Sales2010','UserAccess') as access", restrict,
                        "drop database [Sales2010]"}));
    EXPECT_FALSE(server.databases().count("Sales2010"));

    const auto missing = statementsDuring([&] { EXPECT_FALSE(drop("Sales2010")); });
    EXPECT_EQ(msg, "错误报告:数据库[Sales2010]不存在");
    EXPECT_EQ(missing.size(), 1u);
}

TEST_P(DropDatabaseTest, EmptyVersionTextIsFetchedOnceAndKept) {
    const auto sent = statementsDuring([&] {
        EXPECT_TRUE(drop("my db")) << msg;
        EXPECT_TRUE(drop("my-db")) << msg;
    });
    EXPECT_EQ(sqlVersion.rfind(is2000()                     ? "SQL Server 2000"
                               : GetParam() == kVersion2005 ? "SQL Server 2005"
                                                            : "12.0.2000.8.",
                               0),
              0u)
        << sqlVersion;
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& s) {
                                return s.find("SERVERPROPERTY") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.find("sp_dboption") == 0; }),
              is2000() ? 2 : 0);
}

// A failed drop puts back the user access the database had before: multi-user,
// restricted (DBO only) or single-user.
TEST_P(DropDatabaseTest, FailedDropRestoresTheUserAccessAndReportsTheDropsError) {
    for (const auto& [name, access] :
         std::vector<std::pair<std::string, std::string>>{{"Sales2010", "MULTI_USER"},
                                                          {"DboOnlyDb", "RESTRICTED_USER"},
                                                          {"SingleUserDb", "SINGLE_USER"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(server.userAccess(name), access);
        server.failNext("drop database [" + name + "]", 3702,
                        "Cannot drop database \"" + name + "\" because it is currently in use.");
        EXPECT_FALSE(drop(name));
        EXPECT_EQ(msg, "删除数据库[" + name + "]失败：\nCannot drop database \"" + name +
                           "\" because it is currently in use.");
        EXPECT_TRUE(server.databases().count(name));
        EXPECT_EQ(server.userAccess(name), access);
    }
}

TEST_P(DropDatabaseTest, FailedRestrictionStillTriesTheDropAndLiftsNothing) {
    server.failNext(
        is2000() ? "sp_dboption N'my db'" : "alter database [my db]", 5061,
        "ALTER DATABASE failed because a lock could not be placed on database 'my db'.");
    const auto sent = statementsDuring([&] { EXPECT_TRUE(drop("my db")); });
    EXPECT_EQ(msg, "ALTER DATABASE failed because a lock could not be placed on database 'my db'.");
    EXPECT_FALSE(server.databases().count("my db"));

    server.failNext(is2000() ? "sp_dboption N'my-db'" : "alter database [my-db]", 5061, "no lock");
    server.failNext("drop database [my-db]", 3702, "in use");
    const auto failing = statementsDuring([&] { EXPECT_FALSE(drop("my-db")); });
    EXPECT_EQ(msg, "删除数据库[my-db]失败：\nin use");
    EXPECT_EQ(failing.size(), 4u);  // lookup, user access, restriction, drop: nothing to lift
}

INSTANTIATE_TEST_SUITE_P(Versions, DropDatabaseTest,
                         ::testing::Values(kVersion2005, kVersion2000, kVersion2014),
                         [](const auto& info) {
                             return info.param == kVersion2000   ? "Sql2000"
                                    : info.param == kVersion2005 ? "Sql2005"
                                                                 : "Sql2014";
                         });

TEST(DropDatabaseInUse, OtherSessionsAreEndedAndTheDatabaseDropped) {
    ErpServer& server = ErpServer::shared({"plain"}, kVersion2005);
    server.reset();
    auto user = server.connect("Sales2010");
    db::DbError error;
    db::Recordset rows;
    ASSERT_TRUE(user->beginTransaction(error));
    ASSERT_TRUE(user->query("select cName from Customers", rows, error)) << error.description();
    ASSERT_NE(server.execError("drop database Sales2010"), "");  // in use: a bare drop fails
    auto conn = server.connect();
    std::string msg, sqlVersion = "SQL Server 2005 SP2 企业版";
    EXPECT_TRUE(DropDatabase("Sales2010", *conn, msg, sqlVersion)) << msg;
    EXPECT_FALSE(server.databases().count("Sales2010"));
    EXPECT_FALSE(user->execute("select 1", error));  // the other session was ended
}

}  // namespace
}  // namespace qk::deletion
