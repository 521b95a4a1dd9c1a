// The deletion statements of a company account, an account-year and a P+ account, built
// by the tool's own statement builders and run in the tool's order against ERP-shaped
// tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "ErpFixture.h"
#include "db/SqlText.h"
#include "deletion/DeletionSql.h"
#include "deletion/TableOrder.h"

namespace standin::tsql::testing {
namespace {

namespace sql = qk::deletion::sql;
using qk::deletion::detail::ForeignKey;
using qk::deletion::detail::TableColumn;

// Each test starts from the same ERP-shaped data, loaded into a fresh Harness.
class ErpDeletionTest : public ::testing::Test {
protected:
    void SetUp() override { loadErpTables(h); }

    // Runs a statement and returns its rows. A server error is logged as a non-fatal failure, with
    // the statement and the error text, and the caller carries on with whatever rows came back.
    Rows rows(const std::string& statement) {
        Outcome o = h.run(statement);
        EXPECT_EQ(o.error, 0) << statement << "\n -> " << o.errorText;
        return o.rows;
    }

    void exec(const std::string& statement) { rows(statement); }

    // True when the check statement returns at least one row.
    bool found(const std::string& check) { return !rows(check).empty(); }

    // Looks the name up in QXSystem's sysobjects through the tool's own table condition, as the
    // tool does before its orphan deletions.
    bool tableCheck(const std::string& name) {
        return found(
            qk::db::lookupStatement("name", "QXSystem..sysobjects", sql::tableCondition(name)));
    }

    // Runs a T-SQL select through the harness, sorted by the first two columns. Tables with only
    // one column of interest therefore pass a literal 0 as the second, for example "cPlan_Id, 0".
    Rows sqlite(const std::string& table, const std::string& columns) {
        return rows("select " + columns + " from " + table + " order by 1, 2");
    }

    // The discovered tables in the order the tool deletes from them.
    std::vector<TableColumn> accountTables() {
        // Each discovered row gives a table and the column in it that holds the account id.
        std::vector<TableColumn> tables;
        for (const auto& row : rows(sql::discoverAccountTables()))
            tables.push_back({row[0], row[1]});
        std::vector<ForeignKey> keys;
        // Each key row gives a child table and the table it references; OrderChildrenFirst uses
        // them to put referencing tables before the tables they point to.
        for (const auto& row : rows(sql::systemForeignKeys())) keys.push_back({row[0], row[1]});
        return qk::deletion::detail::OrderChildrenFirst(tables, keys);
    }

    Harness h;
};

TEST_F(ErpDeletionTest, CompanyAccount) {
    const std::string acc = "001";
    ASSERT_EQ(rows(qk::db::lookupStatement("cAcc_Id", "QXSystem..UA_Account",
                                           sql::accountRegisteredCondition(acc))),
              (Rows{{"001"}}));
    // ua_holdauth rows are removed before discovery, yet the table still appears in the discovered
    // list below.
    ASSERT_TRUE(found(sql::holdAuthColumnCheck()));
    exec(sql::deleteHoldAuth(acc));
    // The fixture's sysreferences holds just one reference, from Doc to UA_Account.
    EXPECT_EQ(rows(sql::systemForeignKeys()), (Rows{{"Doc", "UA_Account"}}));
    std::vector<TableColumn> tables = accountTables();
    Rows discovered;
    for (const TableColumn& table : tables) discovered.push_back({table.table, table.column});
    // Sorted only for the comparison; the deletion loop below keeps the dependency order from
    // accountTables.
    std::sort(discovered.begin(), discovered.end());
    EXPECT_EQ(discovered, (Rows{{"Doc", "cAccRef"},
                                {"UA_AccountDatabase", "cAcc_Id"},
                                {"UA_BackupPlans", "cAcc_Id"},
                                {"UA_Period", "cAcc_Id"},
                                {"UA_Task", "cAcc_Id"},
                                {"ua_holdauth", "cacc_id"}}));
    // Doc loses its 001 row here, before the UA_Account registration that it references is deleted
    // by deleteAccountRegister.
    for (const TableColumn& table : tables)
        exec(sql::deleteAccountRows(table.table, table.column, acc));
    ASSERT_TRUE(tableCheck("UA_BackupPlan"));
    // A plan is an orphan when no UA_BackupPlans row is left for it. p1 lost its only row in the
    // loop above and p3 never had one, so only p2 stays.
    exec(sql::deleteOrphanBackupPlans());
    ASSERT_TRUE(tableCheck("ua_tasklog"));
    // Of the log rows ('t1',1), ('t9',1) and ('t9',2), only ('t9',2) is left, as checked below.
    exec(sql::deleteOrphanTaskLogs());
    ASSERT_TRUE(found(sql::messageColumnCheck()));
    // UA_Message keys its account in a column named Account, which discovery did not return, so it
    // has its own check and deletion.
    exec(sql::deleteMessages(acc));
    exec(sql::deleteAccountRegister(acc));

    EXPECT_EQ(sqlite("qxsystem..ua_account", "cAcc_Id, cAcc_Name"),
              (Rows{{"002", "Beta"}, {"003", "Gamma"}}));
    EXPECT_EQ(sqlite("qxsystem..UA_BackupPlan", "cPlan_Id, 0"), (Rows{{"p2", "0"}}));
    EXPECT_EQ(sqlite("qxsystem..ua_tasklog", "ctaskid, taskstate"), (Rows{{"t9", "2"}}));
    EXPECT_EQ(sqlite("qxsystem..doc", "docid, cAccRef"), (Rows{{"2", "002"}}));
    EXPECT_EQ(sqlite("qxsystem..UA_Message", "Account, cText"), (Rows{{"002", "yo"}}));
    // The database list comes from master's sysdatabases, not from UA_AccountDatabase.
    // qxdata_001_2011 exists only in master and is listed, while qxdata_001_2012 existed only in
    // the deleted registration rows and is not.
    EXPECT_EQ(rows(sql::accountDatabases(acc)),
              (Rows{{"qxdata_001_2010", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
                    {"qxdata_001_2011", "D:\\ZT001\\2011\\qxdata_001_2011.mdf"},
                    {"QXMeta_001", "D:\\ZT001\\QXMeta_001.mdf"}}));
    EXPECT_EQ(rows(sql::accountLookAlikes(acc)), Rows{});
}

TEST_F(ErpDeletionTest, AccountYear) {
    const std::string acc = "001", year = "2010";
    // Only account 001's 2010 data file matches, not the 2011 file or QXMeta_001.
    EXPECT_EQ(rows(sql::yearDatabases(acc, year)),
              (Rows{{"qxdata_001_2010", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"}}));
    Rows yearColumns = rows(sql::discoverYearColumns());
    std::sort(yearColumns.begin(), yearColumns.end());
    // Two tables have a year column beside the account column. UA_Period is not one of them; its
    // year is marked deleted instead of losing rows.
    EXPECT_EQ(yearColumns,
              (Rows{{"UA_BackupPlans", "cAcc_Id", "iYear"}, {"UA_Task", "cAcc_Id", "iBeginYear"}}));
    for (const auto& row : yearColumns)
        exec(sql::deleteYearRows(row[0], row[1], row[2], acc, year));
    exec(sql::markYearDeleted(acc, year));
    // Only 001/2010 changes to 1; 002/2013 was already marked in the fixture.
    EXPECT_EQ(sqlite("qxsystem..ua_period", "cAcc_Id, iYear, bIsDelete"),
              (Rows{{"001", "2010", "1"},
                    {"001", "2011", "0"},
                    {"001", "2012", "0"},
                    {"002", "2012", "0"},
                    {"002", "2013", "1"}}));
    // t1 and p1, both of account 001 and year 2010, are gone; the rows of account 002 stay.
    EXPECT_EQ(sqlite("qxsystem..ua_task", "ctaskid, cAcc_Id"), (Rows{{"t2", "002"}}));
    EXPECT_EQ(sqlite("qxsystem..UA_BackupPlans", "cPlan_Id, cAcc_Id"), (Rows{{"p2", "002"}}));
}

// A year that is no number goes in as a text literal, which the server cannot convert.
TEST_F(ErpDeletionTest, YearThatIsNoNumberIsRejected) {
    // In the third value, the text after the year stays inside the literal and does not widen the
    // condition.
    for (const char* year : {"abcd", "20x0", "2010 or 1=1"}) {
        Outcome o = h.run(sql::markYearDeleted("001", year));
        EXPECT_EQ(o.error, 245) << year;
        EXPECT_EQ(o.errorText, "Conversion failed when converting the varchar value '" +
                                   std::string(year) + "' to data type int.");
    }
    // The one marked row is the fixture's 002/2013, so none of the three statements changed
    // anything.
    EXPECT_EQ(rows("select count(*) from qxsystem..ua_period where bIsDelete=1"), (Rows{{"1"}}));
}

TEST_F(ErpDeletionTest, PlusAccount) {
    const std::string d = "qxtdata_a";
    ASSERT_EQ(rows(qk::db::lookupStatement("DSName", "QXTSystem..EAP_Account",
                                           sql::plusRegisteredCondition(d))),
              (Rows{{"qxtdata_a"}}));
    // Each deletion runs only after its column check finds the column, in this order; the account
    // row itself goes last.
    const std::pair<std::string, std::string> steps[] = {
        {sql::plusBackUpColumnCheck(), sql::plusDeleteBackUp(d)},
        {sql::plusBackupPlansColumnCheck(), sql::plusDeleteBackupPlans(d)},
        {sql::plusBackupPlanColumnCheck(), sql::plusDeleteOrphanBackupPlans()},
        {sql::plusPeriodColumnCheck(), sql::plusDeletePeriods(d)},
        {sql::plusCarryForwardColumnCheck(), sql::plusDeleteCarryForward(d)},
    };
    for (const auto& [check, statement] : steps) {
        ASSERT_TRUE(found(check)) << check;
        exec(statement);
    }
    exec(sql::plusDeleteAccount(d));

    EXPECT_EQ(sqlite("qxtsystem..EAP_BackUp", "DatabaseDBName, 0"), (Rows{{"qxtdata_b", "0"}}));
    // The plan table's account column is text: '1' matched account ID 1 and was deleted, while
    // '02', which is account 2, stayed.
    EXPECT_EQ(sqlite("qxtsystem..eap_backupplans", "plan_id, cAcc_id"), (Rows{{"8", "02"}}));
    // Plan 7 lost its eap_backupplans row and plan 9 never had one, so only plan 8 remains.
    EXPECT_EQ(sqlite("qxtsystem..eap_backupplan", "plan_id, 0"), (Rows{{"8", "0"}}));
    EXPECT_EQ(sqlite("qxtsystem..EAP_Period", "cAcc_id, iYear"), (Rows{{"2", "2016"}}));
    EXPECT_EQ(sqlite("qxtsystem..EAP_PeroidCarryForwarDate", "AccountID, 0"), (Rows{{"2", "0"}}));
    EXPECT_EQ(sqlite("qxtsystem..EAP_Account", "ID, DSName"), (Rows{{"2", "qxtdata_b"}}));
    // plusDatabase still finds qxtdata_a in master, because only the registration rows were
    // deleted.
    EXPECT_EQ(rows(sql::plusDatabase(d)), (Rows{{"qxtdata_a", "D:\\qxt\\qxtdata_a.mdf"}}));
    // qxtdata_b is not in master's sysdatabases, so this name comes from the DSName of account
    // number 002 in EAP_Account.
    EXPECT_EQ(rows(sql::plusDatabasesOfAccount("002")), (Rows{{"qxtdata_b"}}));
}

TEST_F(ErpDeletionTest, PlanAccountThatIsNoNumberFailsWith245) {
    // Inserted straight into the SQLite table, named database__table, without going through T-SQL.
    h.execSqlite("INSERT INTO qxtsystem__eap_backupplans VALUES (9,'x')");
    // The delete converts every account value to a number, so a single non-numeric value fails the
    // whole statement with 245.
    Outcome o = h.run(sql::plusDeleteBackupPlans("qxtdata_a"));
    EXPECT_EQ(o.error, 245);
    EXPECT_EQ(o.errorText,
              "Conversion failed when converting the varchar value 'x' to data "
              "type int.");
}

}  // namespace
}  // namespace standin::tsql::testing
