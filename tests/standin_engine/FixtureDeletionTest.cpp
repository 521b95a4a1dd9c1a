// The deletion procedures' statements on the sample installations: what each leaves behind.
#include <algorithm>
#include <filesystem>

#include "EngineHarness.h"
#include "ToolProcedures.h"
#include "catalogue/CatalogueSql.h"
#include "deletion/DeletionSql.h"

namespace standin::testing {
namespace {

namespace catalogue = qk::catalogue;
namespace sql = qk::deletion::sql;

class DeletionTest : public EngineTest {
protected:
    // Returns the first cell, or "" when the query gives no rows.
    std::string count(const std::string& sql) {
        Rows rows = query(sql);
        return rows.empty() ? "" : rows[0][0];
    }
    // Adds up the rows for the account across thirteen QXSystem tables, each matched on its own
    // column (cAcc_Id, Account, accid, caccid, accountid or cAccCode). In erp-p, account 002
    // totals 11 and 003 totals 14.
    std::string accountRows(const std::string& acc) {
        return count("select (select count(*) from QXSystem..UA_Account where cAcc_Id='" + acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Period where cAcc_Id='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_HoldAuth where cAcc_Id='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Task where cAcc_Id='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_BackupPlans where cAcc_Id='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Message where Account='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_AccountUser where cAcc_Id='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Log where accid='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Subsystem where caccid='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Remote where accountid='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_AccountContact where cAccCode='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_Project where cAcc_Id='" +
                     acc +
                     "')"
                     " + (select count(*) from QXSystem..UA_ProjectItem where cAcc_Id='" +
                     acc + "')");
    }
    // In LIKE, "_" matches any character, so "[_]" matches only a real underscore. For example,
    // "qxdata[_]002%" matches qxdata_002_2011.
    Rows databases(const std::string& pattern) {
        return query("select name from master..sysdatabases where name like '" + pattern +
                     "' order by name");
    }
    std::string data(const std::string& relative) { return dir() + "/data/" + relative; }
};

TEST_F(DeletionTest, DiscoveryFindsEveryTableThatRefersToAnAccount) {
    load("erp-p");
    // Discovery names each table with its account column, sorted by table name. UA_Account and
    // UA_Message are not in the list, and UA_Message is found by its own check.
    EXPECT_EQ(query(sql::discoverAccountTables()), (Rows{{"UA_AccountContact", "cAccCode"},
                                                         {"UA_AccountUser", "cAcc_Id"},
                                                         {"UA_BackupPlans", "cAcc_Id"},
                                                         {"UA_HoldAuth", "cAcc_Id"},
                                                         {"UA_Log", "accid"},
                                                         {"UA_Period", "cAcc_Id"},
                                                         {"UA_Project", "cAcc_Id"},
                                                         {"UA_ProjectItem", "cAcc_Id"},
                                                         {"UA_Remote", "accountid"},
                                                         {"UA_Subsystem", "caccid"},
                                                         {"UA_Task", "cAcc_Id"}}));
    EXPECT_EQ(query(sql::discoverYearColumns()),
              (Rows{{"UA_BackupPlans", "cAcc_Id", "cYear"}, {"UA_Task", "cAcc_Id", "iYear"}}));
    EXPECT_EQ(query(sql::holdAuthColumnCheck()), (Rows{{"UA_HoldAuth"}}));
    EXPECT_EQ(query(sql::messageColumnCheck()), (Rows{{"UA_Message"}}));
    Rows keys = query(sql::systemForeignKeys());
    // The keys are sorted before the comparison, so the order the statement returns them in does
    // not matter.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (Rows{{"UA_AccountContact", "UA_Account"},
                          {"UA_AccountUser", "UA_Account"},
                          {"UA_Project", "UA_Account"},
                          {"UA_ProjectItem", "UA_Project"}}));
}

TEST_F(DeletionTest, AccountWithItsDatabases) {
    load("erp-p");
    ToolProcedures tool(*session, false);
    // On failure, the tool's message becomes part of the assertion output.
    ASSERT_TRUE(tool.deleteAccount("001", true)) << tool.message;
    EXPECT_EQ(accountRows("001"), "0");
    EXPECT_EQ(accountRows("002"), "11");
    // Account 001 loses all its rows while 002 keeps 11. The backup plan table keeps only P02, and
    // the task log keeps T-OLD, T002-1 and T003-1.
    EXPECT_EQ(query("select cPlan_Id from QXSystem..UA_BackupPlan order by cPlan_Id"),
              (Rows{{"P02"}}));
    EXPECT_EQ(
        query("select cTaskId, TaskState from QXSystem..UA_TaskLog order by cTaskId, TaskState"),
        (Rows{{"T-OLD", "0"}, {"T002-1", "1"}, {"T003-1", "0"}}));
    EXPECT_EQ(query("select count(*) from QXSystem..UA_Message"), (Rows{{"2"}}));
    // No database name contains "_001" any more. The data and log files are gone, but the
    // ZT001/2010 folder stays, and the catalogue shrinks to 4 accounts.
    EXPECT_EQ(databases("%[_]001%"), Rows{});
    EXPECT_FALSE(exists(data("ZT001/2010/qxdata_001_2010.mdf")));
    EXPECT_FALSE(exists(data("ZT001/QXMeta_001_log.ldf")));
    EXPECT_TRUE(std::filesystem::is_directory(data("ZT001/2010")));
    EXPECT_EQ(query(catalogue::AccountCatalogueStatement()).size(), 4u);
}

// UA_ProjectItem refers to UA_Project: the tool deletes from it first.
TEST_F(DeletionTest, AccountWithTablesReferringToEachOther) {
    load("erp-p");
    ToolProcedures tool(*session, false);
    // All 14 rows of 003 go, and UA_ProjectItem ends up with no rows at all, while 002 keeps its
    // 11.
    ASSERT_EQ(accountRows("003"), "14");
    ASSERT_TRUE(tool.deleteAccount("003", true)) << tool.message;
    EXPECT_EQ(accountRows("003"), "0");
    EXPECT_EQ(query("select count(*) from QXSystem..UA_ProjectItem"), (Rows{{"0"}}));
    EXPECT_EQ(databases("%[_]003%"), Rows{});
    EXPECT_EQ(accountRows("002"), "11");
}

TEST_F(DeletionTest, AccountWhoseStepFailsIsRolledBack) {
    load("erp-p");
    std::unique_ptr<Session> other = connect();
    // Another session uses sp_standin_fail to set a 547 failure, with that text, for the statement
    // "delete QXSystem..UA_Account".
    EXPECT_EQ(errorOf(run(*other,
                          "exec sp_standin_fail N'delete QXSystem..UA_Account', 547, "
                          "N'The DELETE statement conflicted with the REFERENCE constraint.'")),
              "");
    ToolProcedures tool(*session, false);
    // The deletion fails with that exact message, and everything is undone: 002 keeps 11 rows and
    // its database, and no transaction is left open.
    EXPECT_FALSE(tool.deleteAccount("002", true));
    EXPECT_EQ(tool.message, "547: The DELETE statement conflicted with the REFERENCE constraint.");
    EXPECT_EQ(accountRows("002"), "11");
    EXPECT_EQ(databases("qxdata[_]002%"), (Rows{{"qxdata_002_2011"}}));
    EXPECT_EQ(query("select @@trancount"), (Rows{{"0"}}));
}

TEST_F(DeletionTest, UnregisteredAccountOnlyLosesItsDatabase) {
    load("erp-p");
    ToolProcedures tool(*session, false);
    // Account 005 has no register rows, so only its database and file are removed. Dropping the
    // same database again returns false, with a message that quotes the name.
    ASSERT_TRUE(tool.deleteAccount("005", true)) << tool.message;
    EXPECT_EQ(databases("qxdata[_]005%"), Rows{});
    EXPECT_FALSE(exists(data("ZT005/2012/qxdata_005_2012.mdf")));
    EXPECT_EQ(tool.dropDatabase("qxdata_005_2012"), false);
    EXPECT_EQ(tool.message, "错误报告:数据库[qxdata_005_2012]不存在");
}

TEST_F(DeletionTest, AccountYearOfTheClassicLayout) {
    load("erp-p");
    ToolProcedures tool(*session, false);
    // Only the 2010 database is dropped. The 2010 period rows stay but get bIsDelete 1, while the
    // 2010 task and backup plan rows are removed, and the year catalogue is left with 1 row.
    ASSERT_TRUE(tool.deleteAccountYear("001", "2010", true)) << tool.message;
    EXPECT_EQ(databases("qxdata[_]001%"), (Rows{{"qxdata_001_2011"}}));
    EXPECT_EQ(query("select iYear, iId, bIsDelete from QXSystem..UA_Period where cAcc_Id='001' "
                    "order by iYear, iId"),
              (Rows{{"2010", "1", "1"}, {"2010", "2", "1"}, {"2011", "1", "0"}}));
    EXPECT_EQ(query("select cTaskId from QXSystem..UA_Task where cAcc_Id='001'"),
              (Rows{{"T001-2"}}));
    EXPECT_EQ(query("select cYear from QXSystem..UA_BackupPlans where cAcc_Id='001'"),
              (Rows{{"2011"}}));
    EXPECT_EQ(query("select cPlan_Id from QXSystem..UA_BackupPlan order by cPlan_Id"),
              (Rows{{"P01"}, {"P02"}}));
    EXPECT_EQ(query(catalogue::AccountYearCatalogueStatement("001", false)).size(), 1u);
}

TEST_F(DeletionTest, AccountYearWithATextYearChangesNothing) {
    load("erp-p");
    ToolProcedures tool(*session, false);
    // The text year "20x0" fails with a message starting "245: ". Only the fixture's one flagged
    // period remains, and no transaction is left open.
    EXPECT_FALSE(tool.deleteAccountYear("001", "20x0", false));
    EXPECT_EQ(tool.message.substr(0, 5), "245: ");
    EXPECT_EQ(query("select count(*) from QXSystem..UA_Period where bIsDelete=1"), (Rows{{"1"}}));
    EXPECT_EQ(query("select @@trancount"), (Rows{{"0"}}));
}

TEST_F(DeletionTest, AccountYearsOfTheV9nLayout) {
    load("erp-v9n");
    ToolProcedures tool(*session, false);
    // The v9n layout adds iBeginYear to UA_Task next to iYear.
    EXPECT_EQ(query(sql::discoverYearColumns()), (Rows{{"UA_BackupPlans", "cAcc_Id", "cYear"},
                                                       {"UA_Task", "cAcc_Id", "iBeginYear"},
                                                       {"UA_Task", "cAcc_Id", "iYear"}}));
    // Years 2010 and 2011 are deleted in turn, which leaves qxdata_001_2012 as the account's only
    // database and one catalogue span.
    for (const char* year : {"2010", "2011"}) {
        ASSERT_TRUE(tool.deleteAccountYear("001", year, true)) << year << ": " << tool.message;
    }
    EXPECT_EQ(databases("qxdata[_]001%"), (Rows{{"qxdata_001_2012"}}));
    EXPECT_EQ(query("select cTaskId from QXSystem..UA_Task where cAcc_Id='001'"),
              (Rows{{"T001-2"}}));
    EXPECT_EQ(query(catalogue::AccountYearCatalogueStatement("001", true)).size(), 1u);
}

TEST_F(DeletionTest, DropPrimitiveOnSqlServer2000UsesDboOption) {
    // The reopen comes before the load, so the fixture is loaded into the engine that reports
    // 8.00.2039. The tool is built with true here instead of false.
    reopen("8.00.2039");
    load("erp-p");
    ToolProcedures tool(*session, true);
    ASSERT_TRUE(tool.deleteAccount("002", true)) << tool.message;
    EXPECT_EQ(databases("%[_]002%"), Rows{});
}

TEST_F(DeletionTest, PlusAccountWithItsDatabase) {
    load("erp-pplus");
    ToolProcedures tool(*session, false);
    ASSERT_TRUE(tool.deleteAccountPn("qxtdata_001", true)) << tool.message;
    // Removing qxtdata_001 clears its register, backup, plan, period and carry-forward rows. Only
    // qxtdata_002 and the unregistered qxtdata_009 remain as databases, and the qxtdata_001 file
    // is gone.
    EXPECT_EQ(query("select DSName from QXTSystem..EAP_Account order by ID"),
              (Rows{{"qxtdata_002"}, {"qxtdata_003"}}));
    EXPECT_EQ(query("select DatabaseDBName from QXTSystem..EAP_BackUp"), (Rows{{"qxtdata_002"}}));
    EXPECT_EQ(query("select plan_id from QXTSystem..eap_backupplans"), (Rows{{"BP2"}}));
    EXPECT_EQ(query("select plan_id from QXTSystem..eap_backupplan"), (Rows{{"BP2"}}));
    EXPECT_EQ(query("select count(*) from QXTSystem..EAP_Period where cAcc_id=1"), (Rows{{"0"}}));
    EXPECT_EQ(query("select AccountID from QXTSystem..EAP_PeroidCarryForwarDate"), (Rows{{"2"}}));
    EXPECT_EQ(databases("qxtdata%"), (Rows{{"qxtdata_002"}, {"qxtdata_009"}}));
    EXPECT_FALSE(exists(data("QXT/qxtdata_001/qxtdata_001.mdf")));
}

TEST_F(DeletionTest, PlusDatabaseOutsideTheRegisterAndRegisterWithoutDatabase) {
    load("erp-pplus");
    ToolProcedures tool(*session, false);
    // qxtdata_009 has a database but no register row, and qxtdata_003 has a register row but no
    // database. Both deletions succeed, leaving 2 register rows and the databases of 001 and 002.
    ASSERT_TRUE(tool.deleteAccountPn("qxtdata_009", true)) << tool.message;
    ASSERT_TRUE(tool.deleteAccountPn("qxtdata_003", true)) << tool.message;
    EXPECT_EQ(query("select count(*) from QXTSystem..EAP_Account"), (Rows{{"2"}}));
    EXPECT_EQ(databases("qxtdata%"), (Rows{{"qxtdata_001"}, {"qxtdata_002"}}));
}

}  // namespace
}  // namespace standin::testing
