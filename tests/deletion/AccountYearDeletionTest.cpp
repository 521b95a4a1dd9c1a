// DeleteAccountYear on the "erp-p" and "erp-v9n" samples: the year's database goes
// first, then its rows and the deleted mark in UA_Period, in one transaction.
#include <gtest/gtest.h>

#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "deletion/ErpServer.h"

namespace qk::deletion {
namespace {

using test::ErpServer;
using test::FolderExists;
using RowCounts = std::map<std::string, int>;

// One row of the table behind LeavesTheDocumentedState: the arguments for DeleteAccountYear, the
// statements that reshape the server first, and the expected result, message, QXSystem change and
// folder state.
struct YearCase {
    const char* name;
    std::string account;
    std::string year;
    // Passed as DeleteAccountYear's deleteDb argument; every case with false expects no dropped
    // database and no removed folder.
    bool deleteDb;
    // Handed to server.prepare before the call: they replace tables, add look-alike databases or
    // arrange for a statement to fail.
    std::vector<std::string> setup;
    bool ok;
    std::string msg;        // checked when not empty
    RowCounts removedRows;  // of QXSystem; a marked period counts as removed and added
    int markedPeriods;      // UA_Period rows of the year whose bIsDelete became 1
    // Databases the call must drop; empty where the year has no database or the drop is not asked
    // for.
    std::set<std::string> dropped;
    // Folders expected gone after the call; foldersKept lists parents and neighbouring years that
    // must survive it.
    std::vector<std::string> foldersGone;
    std::vector<std::string> foldersKept;
};

// Builds a CREATE DATABASE whose data file lives in `folder` under $(DATA). Names pass through
// quoteIdentifier and the path through quoteLiteral, so '%' and '_' reach the server as written.
// Example: ("qxdataX001X2010", "other") puts the file at $(DATA)/other/qxdataX001X2010.mdf.
std::string createDatabaseIn(const std::string& name, const std::string& folder) {
    return "create database " + db::quoteIdentifier(name) +
           " on (name=" + db::quoteIdentifier(name) +
           ", filename=" + db::quoteLiteral("$(DATA)/" + folder + "/" + name + ".mdf") + ")";
}

// Year 2010 of account 001: its backup-plan line and task, its two periods marked, and
// the tidy-up (plan P09 without lines; log rows of T-OLD and of the deleted task).
const RowCounts kRowsOf001In2010 = {{"UA_BackupPlans", 1},
                                    {"UA_Task", 1},
                                    {"UA_Period", 2},
                                    {"UA_BackupPlan", 1},
                                    {"UA_TaskLog", 2}};

// The cases run in order on one shared server, each after prepare(c.setup). The first two differ
// only in deleteDb: both remove the same 001/2010 rows and mark two periods, but only the first
// drops qxdata_001_2010 and its ZT001/2010 folder. For the unregistered account 005, only the
// database can go. With rows only, or with no 2013 database, the call returns false and explains
// why.
const std::vector<YearCase> kCases = {
    {"year with its database",
     "001",
     "2010",
     true,
     {},
     true,
     "",
     kRowsOf001In2010,
     2,
     {"qxdata_001_2010"},
     {"ZT001/2010"},
     {"ZT001", "ZT001/2011"}},
    {"year, rows only",
     "001",
     "2010",
     false,
     {},
     true,
     "",
     kRowsOf001In2010,
     2,
     {},
     {},
     {"ZT001/2010"}},
    {"registered year without a database",
     "003",
     "2012",
     true,
     {},
     true,
     "",
     {{"UA_Period", 1}, {"UA_BackupPlan", 1}, {"UA_TaskLog", 1}},
     1,
     {},
     {},
     {"ZT003/2011"}},
    {"unregistered account: only the database",
     "005",
     "2012",
     true,
     {},
     true,
     "",
     {},
     0,
     {"qxdata_005_2012"},
     {"ZT005/2012"},
     {"ZT005"}},
    {"unregistered account, rows only: nothing to delete",
     "005",
     "2012",
     false,
     {},
     false,
     "账套[005]未在系统管理中注册，没有可删除的系统登记，未做任何删除。",
     {},
     0,
     {},
     {},
     {"ZT005/2012"}},
    {"unregistered account without the year's database: nothing to delete",
     "005",
     "2013",
     true,
     {},
     false,
     "账套[005]未在系统管理中注册，也没有其2013年度的数据库，没有可删除的内容。",
     {},
     0,
     {},
     {},
     {"ZT005/2012"}},
    {"year tables without year columns",
     "001",
     "2010",
     false,
     {"drop table QXSystem..UA_Task", "drop table QXSystem..UA_TaskLog",
      "create table QXSystem..UA_Task (cTaskId varchar(40) not null, cAcc_Id char(3) not null)",
      "insert into QXSystem..UA_Task values ('T1', '001')"},
     true,
     "",
     {{"UA_BackupPlans", 1}, {"UA_Period", 2}, {"UA_BackupPlan", 1}},
     2,
     {},
     {},
     {}},
    {"look-alike databases stay",
     "001",
     "2010",
     true,
     {createDatabaseIn("qxdataX001X2010", "other"), createDatabaseIn("qxdata_001X2010", "other")},
     true,
     "",
     kRowsOf001In2010,
     2,
     {"qxdata_001_2010"},
     {"ZT001/2010"},
     {"other"}},
    {"drop failing: no system row changes",
     "001",
     "2010",
     true,
     {"exec sp_standin_fail N'drop database [qxdata_001_2010]', 3702, N'in use'"},
     false,
     "删除账套[001]的2010年度失败，系统登记未改动。\n删除数据库[qxdata_001_2010]失败：\nin use",
     {},
     0,
     {},
     {},
     {"ZT001/2010"}},
    // The database is gone, the registration stays: the message says both.
    {"cleaning failing after the drop",
     "001",
     "2010",
     true,
     {"exec sp_standin_fail N'UPDATE QXSystem..UA_Period', 1205, N'deadlocked'"},
     false,
     "账套[001]的2010年度的数据库qxdata_001_2010已删除，但清理其系统登记失败，系统登记仍保留：\n"
     "deadlocked",
     {},
     0,
     {"qxdata_001_2010"},
     {"ZT001/2010"},
     {"ZT001"}},
    {"account number with LIKE characters",
     "0%_",
     "2010",
     true,
     {createDatabaseIn("qxdata_0%__2010", "ZT0%_/2010"),
      createDatabaseIn("qxdata_0%__20100", "other")},
     true,
     "",
     {},
     0,
     {"qxdata_0%__2010"},
     {"ZT0%_/2010"},
     {"ZT001/2010", "other"}},
};

// All tests of this fixture reuse one "erp-p" server; each test resets or prepares it before
// calling.
class DeleteAccountYearTest : public ::testing::Test {
protected:
    // Checks the marking two ways. The observed change must add exactly `count` rows, each
    // starting "UA_Period|account|year|". The live table must also hold `count` rows of that
    // account and year with bIsDelete=1.
    void expectMarked(const test::StateChange& change, const std::string& account,
                      const std::string& year, int count) {
        EXPECT_EQ(change.addedRows.size(), static_cast<std::size_t>(count));
        for (const auto& row : change.addedRows)
            EXPECT_EQ(row.rfind("UA_Period|" + account + "|" + year + "|", 0), 0u) << row;
        // When count is 0 the query asks for iYear=0 and expects "0"; for such cases the
        // added-rows check above carries the assertion.
        EXPECT_EQ(server.value("select count(*) from QXSystem..UA_Period where cAcc_Id=" +
                               db::quoteLiteral(account) + " and iYear=" + (count ? year : "0") +
                               " and bIsDelete=1"),
                  std::to_string(count));
    }
    ErpServer& server = ErpServer::shared({"erp-p"});
};

TEST_F(DeleteAccountYearTest, LeavesTheDocumentedState) {
    for (const YearCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from prepare with its own setup statements, so one case's changes do
        // not carry into the next.
        server.prepare(c.setup);
        std::string msg, sqlVersion;
        // The connection is opened inside the observed lambda, so every QXSystem change made
        // through it is recorded.
        const auto change = test::Observe(server, "QXSystem", [&] {
            auto conn = server.connect();
            EXPECT_EQ(DeleteAccountYear(c.account, c.year, *conn, c.deleteDb, msg, sqlVersion),
                      c.ok)
                << msg;
        });
        test::ExpectCaseChange(server, change, msg, c);
        // A false result must always come with a message, even where the case leaves msg empty.
        if (!c.ok) EXPECT_FALSE(msg.empty());
        expectMarked(change, c.account, c.year, c.markedPeriods);
    }
}

TEST_F(DeleteAccountYearTest, DropsBeforeTheTransaction) {
    server.reset();
    auto conn = server.connect();
    // The session id lets statementsOf return only what this connection sent.
    const int spid = test::SpidOf(*conn);
    std::string msg, sqlVersion = "SQL Server 2005";
    ASSERT_TRUE(DeleteAccountYear("001", "2011", *conn, true, msg, sqlVersion)) << msg;
    const auto sent = server.statementsOf(spid);
    // Gives the index of an exact statement text, or sent.size() when it was never sent. A missing
    // statement therefore sorts last and could pass an EXPECT_LT by accident.
    const auto at = [&](const std::string& text) {
        return std::find(sent.begin(), sent.end(), text) - sent.begin();
    };
    EXPECT_LT(at("drop database [qxdata_001_2011]"), at("<tm: begin transaction>"));
    EXPECT_LT(at("<tm: begin transaction>"),
              at("UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='001' AND iyear=2011"));
    const auto commit = at("<tm: commit transaction>");
    EXPECT_LT(at("UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='001' AND iyear=2011"),
              commit);
    // Because a missing commit would yield sent.size(), this proves the commit was actually sent.
    EXPECT_LT(commit, static_cast<std::ptrdiff_t>(sent.size()));
}

// On a "V9N" server the driver calls once per year of a span: the first year's call
// drops the span's database, the others only clean and mark their year.
TEST(DeleteAccountYearV9N, YearsOfASpanOneByOne) {
    ErpServer& server = ErpServer::shared({"erp-v9n"});
    server.reset();
    std::string msg, sqlVersion;
    const auto change = test::Observe(server, "QXSystem", [&] {
        auto conn = server.connect();
        // Both years share one connection and one msg, so a later call's msg overwrites the
        // earlier one.
        for (const char* year : {"2010", "2011"})
            EXPECT_TRUE(DeleteAccountYear("001", year, *conn, true, msg, sqlVersion))
                << year << msg;
    });
    // Only the span's 2010 database is dropped; the 2011 call finds nothing more to drop.
    EXPECT_EQ(change.dropped, std::set<std::string>{"qxdata_001_2010"});
    EXPECT_FALSE(FolderExists(server, "ZT001/2010"));
    EXPECT_TRUE(FolderExists(server, "ZT001/2012"));
    // Task T001-1 (iYear 2011, iBeginYear 2010), the plan lines of both years and then
    // plan P01 itself, plan P09, the log rows of T001-1 and T-OLD; periods marked.
    EXPECT_EQ(change.removedRows, (RowCounts{{"UA_Task", 1},
                                             {"UA_BackupPlans", 2},
                                             {"UA_Period", 2},
                                             {"UA_BackupPlan", 2},
                                             {"UA_TaskLog", 2}}));
    EXPECT_EQ(server.value(
                  "select count(*) from QXSystem..UA_Period where cAcc_Id='001' and bIsDelete=1"),
              "2");
    // Both UA_AccountDatabase rows of account 001 are still there after the two calls.
    EXPECT_EQ(server.value("select count(*) from QXSystem..UA_AccountDatabase where cAcc_Id='001'"),
              "2");
}

}  // namespace
}  // namespace qk::deletion
