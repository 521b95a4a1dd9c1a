// DeleteAccount on the "erp-p" sample as SQL Server 2005 and 2000: which system rows,
// databases, files and folders are gone afterwards and which stay.
#include <gtest/gtest.h>

#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "deletion/ErpServer.h"

namespace qk::deletion {
namespace {

using test::ErpServer;
using test::FolderExists;
using RowCounts = std::map<std::string, int>;

// One DeleteAccount run: the account, deleteDb, the setup, then the expected result and message
// and the changes seen. Those are removed QXSystem rows per table, dropped databases, and folders
// that must be gone or kept, given as paths such as ZT001/2010.
struct AccountCase {
    const char* name;
    std::string account;
    // When false, only the system rows go, and databases and folders stay, as the rows-only cases
    // show.
    bool deleteDb;
    std::vector<std::string> setup;  // statements run first; "file:<path>" creates a file
    bool ok;
    std::string msg;        // checked when not empty
    RowCounts removedRows;  // of QXSystem, per table
    std::set<std::string> dropped;
    std::vector<std::string> foldersGone;
    std::vector<std::string> foldersKept;
};

// The rows of accounts 001, 003 and 004 in the sample, and the tidy-up: the plan
// without lines (P09) and the state-1 log rows whose task is gone (T-OLD).
const RowCounts kRowsOf001 = {
    {"UA_Account", 1},        {"UA_Period", 3},     {"UA_HoldAuth", 2},  {"UA_Task", 2},
    {"UA_BackupPlans", 2},    {"UA_BackupPlan", 2}, {"UA_TaskLog", 2},   {"UA_Message", 1},
    {"UA_AccountUser", 2},    {"UA_Log", 1},        {"UA_Subsystem", 2}, {"UA_Remote", 1},
    {"UA_AccountContact", 1}, {"UA_Project", 1}};
// Only 003 has UA_ProjectItem rows, the child table that the foreign-key case depends on.
const RowCounts kRowsOf003 = {{"UA_Account", 1},   {"UA_Period", 2},      {"UA_HoldAuth", 1},
                              {"UA_Task", 1},      {"UA_BackupPlans", 1}, {"UA_BackupPlan", 1},
                              {"UA_TaskLog", 1},   {"UA_AccountUser", 1}, {"UA_Log", 1},
                              {"UA_Subsystem", 1}, {"UA_Remote", 1},      {"UA_AccountContact", 1},
                              {"UA_Project", 1},   {"UA_ProjectItem", 2}};
const RowCounts kRowsOf004 = {
    {"UA_Account", 1}, {"UA_Period", 1}, {"UA_BackupPlan", 1}, {"UA_TaskLog", 1}};
// The two year databases and the meta database of 001 in the sample.
const std::set<std::string> kDatabasesOf001 = {"qxdata_001_2010", "qxdata_001_2011", "QXMeta_001"};

// Takes the counts by value, so the shared constant stays unchanged.
RowCounts without(RowCounts counts, const std::vector<std::string>& tables) {
    for (const auto& table : tables) counts.erase(table);
    return counts;
}

// Places the data file in the given folder under $(DATA), so that folder can be checked after the
// drop. Name and path go through the SqlText quoting, so names with quotes or % work.
std::string createDatabaseIn(const std::string& name, const std::string& folder) {
    return "create database " + db::quoteIdentifier(name) +
           " on (name=" + db::quoteIdentifier(name) +
           ", filename=" + db::quoteLiteral("$(DATA)/" + folder + "/" + name + ".mdf") + ")";
}

// The cases run in this order on one server, each after prepare with its setup. Unregistered 005
// with a database still has it dropped, but rows-only, or with no database at all, the call fails
// with a message and nothing is removed. A year folder holding a hidden file stays, and so does
// the account folder above it. The look-alikes differ from the account's names in a separator, a
// digit or a suffix, so only the three databases of 001 go. The quote case expects the same row
// counts as 004.
const std::vector<AccountCase> kCases = {
    {"registered account with its databases",
     "001",
     true,
     {},
     true,
     "",
     kRowsOf001,
     kDatabasesOf001,
     {"ZT001/2010", "ZT001/2011", "ZT001"},
     {"ZT002", "ZT003"}},
    {"registered account, rows only",
     "001",
     false,
     {},
     true,
     "",
     kRowsOf001,
     {},
     {},
     {"ZT001/2010", "ZT001"}},
    {"foreign key between two discovered tables",
     "003",
     true,
     {},
     true,
     "",
     kRowsOf003,
     {"qxdata_003_2011", "QXMeta_003"},
     {"ZT003/2011", "ZT003"},
     {"ZT001"}},
    {"registered account without databases", "004", true, {}, true, "", kRowsOf004, {}, {}, {}},
    {"unregistered account with a database",
     "005",
     true,
     {},
     true,
     "",
     {},
     {"qxdata_005_2012"},
     {"ZT005/2012", "ZT005"},
     {}},
    {"unregistered account, rows only: nothing to delete",
     "005",
     false,
     {},
     false,
     "账套[005]未在系统管理中注册，没有可删除的系统登记，未做任何删除。",
     {},
     {},
     {},
     {"ZT005/2012"}},
    {"unregistered account without a database: nothing to delete",
     "006",
     true,
     {},
     false,
     "账套[006]未在系统管理中注册，也没有它的数据库，没有可删除的内容。",
     {},
     {},
     {},
     {}},
    {"optional tables missing",
     "001",
     true,
     {"drop table QXSystem..UA_HoldAuth", "drop table QXSystem..UA_BackupPlan",
      "drop table QXSystem..UA_TaskLog", "drop table QXSystem..UA_Message"},
     true,
     "",
     without(kRowsOf001, {"UA_HoldAuth", "UA_BackupPlan", "UA_TaskLog", "UA_Message"}),
     kDatabasesOf001,
     {"ZT001/2011", "ZT001"},
     {}},
    {"a hidden file keeps its year folder and the account folder",
     "001",
     true,
     {"file:ZT001/2010/.keep"},
     true,
     "",
     kRowsOf001,
     kDatabasesOf001,
     {"ZT001/2011"},
     {"ZT001/2010", "ZT001"}},
    // Only qxdata_<account>_<four-digit year> and QXMeta_<account> are the account's.
    {"look-alike databases stay",
     "001",
     true,
     {createDatabaseIn("qxdataX001X2010", "ZT001/x"), createDatabaseIn("QXMetaX001", "ZT001/y"),
      createDatabaseIn("qxdata_0011_2010", "ZT0011"), createDatabaseIn("qxdata_001_old", "ZT001/x"),
      createDatabaseIn("qxdata_001_2011_copy", "ZT001/x"),
      createDatabaseIn("QXMeta_001_bak", "ZT001/y"), createDatabaseIn("qxdata_001_201", "ZT001/y")},
     true,
     "",
     kRowsOf001,
     kDatabasesOf001,
     {"ZT001/2010", "ZT001/2011"},
     {"ZT001/x", "ZT001", "ZT0011"}},
    {"account number with LIKE characters",
     "0%_",
     true,
     {createDatabaseIn("qxdata_0%__2010", "ZT0%_/2010"), createDatabaseIn("QXMeta_0%_", "ZT0%_")},
     true,
     "",
     {},
     {"qxdata_0%__2010", "QXMeta_0%_"},
     {"ZT0%_/2010", "ZT0%_"},
     {"ZT001/2010"}},
    {"account number with a quote",
     "0'1",
     true,
     {"insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values ('0''1', 'quote')",
      "insert into QXSystem..UA_Period (cAcc_Id, iYear, iId) values ('0''1', 2010, 1)",
      createDatabaseIn("qxdata_0'1_2010", "ZT0'1/2010")},
     true,
     "",
     kRowsOf004,
     {"qxdata_0'1_2010"},
     {"ZT0'1/2010", "ZT0'1"},
     {"ZT001"}},
};

// ErpServer::shared is given the erp-p sample and the version string, and this reference is bound
// each time gtest makes a test object.
class DeleteAccountTest : public ::testing::TestWithParam<std::string> {
protected:
    ErpServer& server = ErpServer::shared({"erp-p"}, GetParam());
};

// Observe records what the callback changed, and ExpectCaseChange compares that with the case. No
// run may add rows.
TEST_P(DeleteAccountTest, LeavesTheDocumentedState) {
    for (const AccountCase& c : kCases) {
        SCOPED_TRACE(c.name);
        server.prepare(c.setup);
        std::string msg, sqlVersion;
        const auto change = test::Observe(server, "QXSystem", [&] {
            auto conn = server.connect();
            EXPECT_EQ(DeleteAccount(c.account, *conn, c.deleteDb, msg, sqlVersion), c.ok) << msg;
        });
        test::ExpectCaseChange(server, change, msg, c);
        EXPECT_TRUE(change.addedRows.empty());
    }
}

// Checks the order of the statements this connection's spid sent. The check that 003 exists comes
// right before begin, and the UA_Account delete right before commit. Item rows go before their
// project, every drop database comes after the commit, and sp_dboption appears only with the 2000
// version.
TEST_P(DeleteAccountTest, CleansInOneTransactionThenDropsChildrenFirst) {
    server.reset();
    auto conn = server.connect();
    const int spid = test::SpidOf(*conn);
    // This test fills sqlVersion to match the server version, while the other tests leave it
    // empty.
    std::string msg,
        sqlVersion = GetParam() == "8.00.2039" ? "SQL Server 2000 SP4" : "SQL Server 2005";
    ASSERT_TRUE(DeleteAccount("003", *conn, true, msg, sqlVersion)) << msg;
    const auto sent = server.statementsOf(spid);
    auto indexOf = [&](const std::string& text) {
        return std::find(sent.begin(), sent.end(), text) - sent.begin();
    };
    const auto begin = indexOf("<tm: begin transaction>");
    const auto commit = indexOf("<tm: commit transaction>");
    ASSERT_LT(begin, commit);
    // indexOf gives sent.size() for a missing text, so this assert proves that the commit was
    // found.
    ASSERT_LT(commit, static_cast<std::ptrdiff_t>(sent.size()));
    EXPECT_EQ(sent[static_cast<std::size_t>(begin) - 1],
              "select cAcc_Id from QXSystem..UA_Account where 1=1 and cAcc_Id='003'");
    EXPECT_EQ(sent[static_cast<std::size_t>(commit) - 1],
              "delete QXSystem..UA_Account where cAcc_Id='003'");
    EXPECT_LT(indexOf("delete QXSystem..UA_ProjectItem where cAcc_Id='003'"),
              indexOf("delete QXSystem..UA_Project where cAcc_Id='003'"));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // rfind at position 0 tests for a prefix.
        if (sent[i].rfind("drop database", 0) == 0)
            EXPECT_GT(static_cast<std::ptrdiff_t>(i), commit);
        if (sent[i].rfind("sp_dboption", 0) == 0) EXPECT_EQ(GetParam(), "8.00.2039");
    }
}

// A drop failing after the commit: the rows are gone, the databases before it are
// dropped, the failed one is usable again (multi-user) and the rest untouched. A second
// run finds the account unregistered and drops what is left.
TEST_P(DeleteAccountTest, DropFailingInTheMiddleAndTheRunAfterIt) {
    // The database names come from sysdatabases with the same patterns, where [_] is a literal
    // underscore, and the test takes this as the order of the drops. The middle one, order[1], is
    // made to fail with 3702.
    server.reset();
    const auto order = server.rows(
        "select name from master..sysdatabases where name like 'qxdata[_]001[_]%' or name like "
        "'QXMeta[_]001'");
    ASSERT_EQ(order.size(), 3u);
    server.failNext("drop database [" + order[1] + "]", 3702,
                    "Cannot drop database \"" + order[1] + "\" because it is currently in use.");
    std::string msg, sqlVersion;
    auto change = test::Observe(server, "QXSystem", [&] {
        auto conn = server.connect();
        EXPECT_FALSE(DeleteAccount("001", *conn, true, msg, sqlVersion));
    });
    // What was done comes before what failed and the server's text.
    EXPECT_EQ(msg, "账套[001]的系统登记已删除，已删除数据库：" + order[0] + "。\n删除数据库[" +
                       order[1] + "]失败：\nCannot drop database \"" + order[1] +
                       "\" because it is currently in use.");
    // All rows of 001 are gone even though a drop failed, because the rows are committed before
    // any drop.
    EXPECT_EQ(change.removedRows, kRowsOf001);
    EXPECT_EQ(change.dropped, std::set<std::string>{order[0]});
    // The failed database is back to multi-user access, and the third one is untouched.
    EXPECT_EQ(server.userAccess(order[1]), "MULTI_USER");
    EXPECT_TRUE(server.databases().count(order[2]));
    EXPECT_TRUE(FolderExists(server, "ZT001"));

    // The second run removes no rows, since the account is no longer registered. It drops the two
    // remaining databases and now removes ZT001, while ZT002 stays.
    change = test::Observe(server, "QXSystem", [&] {
        auto conn = server.connect();
        EXPECT_TRUE(DeleteAccount("001", *conn, true, msg, sqlVersion)) << msg;
    });
    EXPECT_TRUE(change.removedRows.empty());
    EXPECT_EQ(change.dropped, (std::set<std::string>{order[1], order[2]}));
    EXPECT_FALSE(FolderExists(server, "ZT001"));
    EXPECT_TRUE(FolderExists(server, "ZT002"));
}

// Every test runs against both server versions, named Sql2005 and Sql2000 in the output.
INSTANTIATE_TEST_SUITE_P(Versions, DeleteAccountTest,
                         ::testing::Values("9.00.3042.00", "8.00.2039"), [](const auto& info) {
                             return info.param == "8.00.2039" ? "Sql2000" : "Sql2005";
                         });

}  // namespace
}  // namespace qk::deletion
