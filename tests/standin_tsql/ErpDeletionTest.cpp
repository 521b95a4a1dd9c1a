// The deletion statements of a company account, an account-year and a P+ account,
// run in the tool's order against ERP-shaped tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "ErpFixture.h"
#include "ErpStatements.h"

namespace standin::tsql::testing {
namespace {

class ErpDeletionTest : public ::testing::Test {
protected:
    void SetUp() override { loadErpTables(h); }

    Rows rows(const std::string& sql) {
        Outcome o = h.run(sql);
        EXPECT_EQ(o.error, 0) << sql << "\n -> " << o.errorText;
        return o.rows;
    }

    void exec(const std::string& sql) { rows(sql); }

    bool columnCheck(const std::string& db, const std::string& table, const std::string& column) {
        return !rows("select a.name from " + db + "..sysobjects as a inner join " + db +
                     "..syscolumns as b on a.id=b.id where a.name='" + table +
                     "' and b.name='" + column + "'")
                    .empty();
    }

    bool tableCheck(const std::string& name) {
        return !rows("select name from QXSystem..sysobjects where 1=1 and name='" + name + "'")
                    .empty();
    }

    Rows sqlite(const std::string& table, const std::string& columns) {
        return rows("select " + columns + " from " + table + " order by 1, 2");
    }

    Harness h;
};

TEST_F(ErpDeletionTest, CompanyAccount) {
    const std::string acc = "001";
    ASSERT_EQ(rows("select cAcc_Id from QXSystem..UA_Account where 1=1 and cAcc_Id='" + acc + "'"),
              (Rows{{"001"}}));
    ASSERT_TRUE(columnCheck("QXSystem", "ua_holdauth", "cacc_id"));
    exec("delete QXSystem..ua_holdauth where cacc_id='" + acc + "'");
    Rows found = rows(kDiscovery);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Rows{{"Doc", "cAccRef"},
                           {"UA_AccountDatabase", "cAcc_Id"},
                           {"UA_BackupPlans", "cAcc_Id"},
                           {"UA_Period", "cAcc_Id"},
                           {"UA_Task", "cAcc_Id"},
                           {"ua_holdauth", "cacc_id"}}));
    for (const auto& row : found) {
        exec("delete QXSystem.." + row[0] + " where " + row[1] + "='" + acc + "'");
    }
    ASSERT_TRUE(tableCheck("UA_BackupPlan"));
    exec("delete from QXSystem..UA_BackupPlan WHERE cPlan_Id not in (select cPlan_Id FROM "
         "QXSystem..UA_BackupPlans)");
    ASSERT_TRUE(tableCheck("ua_tasklog"));
    exec("delete from QXSystem..ua_tasklog where taskstate=1 and ctaskid not in (select ctaskid "
         "from QXSystem..ua_task)");
    ASSERT_TRUE(columnCheck("QXSystem", "UA_Message", "Account"));
    exec("delete from QXSystem..UA_Message where Account='" + acc + "'");
    exec("delete QXSystem..UA_Account where cAcc_Id='" + acc + "'");

    EXPECT_EQ(sqlite("qxsystem..ua_account", "cAcc_Id, cAcc_Name"),
              (Rows{{"002", "Beta"}, {"003", "Gamma"}}));
    EXPECT_EQ(sqlite("qxsystem..UA_BackupPlan", "cPlan_Id, 0"), (Rows{{"p2", "0"}}));
    EXPECT_EQ(sqlite("qxsystem..ua_tasklog", "ctaskid, taskstate"), (Rows{{"t9", "2"}}));
    EXPECT_EQ(sqlite("qxsystem..doc", "docid, cAccRef"), (Rows{{"2", "002"}}));
    EXPECT_EQ(sqlite("qxsystem..UA_Message", "Account, cText"), (Rows{{"002", "yo"}}));
    EXPECT_EQ(rows("select name,filename from master..sysdatabases where name like 'qxdata_" +
                   acc + "_%' or name like 'QXMeta_" + acc + "'"),
              (Rows{{"qxdata_001_2010", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
                    {"qxdata_001_2011", "D:\\ZT001\\2011\\qxdata_001_2011.mdf"},
                    {"QXMeta_001", "D:\\ZT001\\QXMeta_001.mdf"}}));
}

TEST_F(ErpDeletionTest, AccountYear) {
    const std::string acc = "001", year = "2010";
    EXPECT_EQ(rows("select name,filename from master..sysdatabases where name like 'qxdata_" +
                   acc + "_" + year + "'"),
              (Rows{{"qxdata_001_2010", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"}}));
    Rows yearColumns = rows(kYearColumns);
    std::sort(yearColumns.begin(), yearColumns.end());
    EXPECT_EQ(yearColumns, (Rows{{"UA_BackupPlans", "cAcc_Id", "iYear"},
                                 {"UA_Task", "cAcc_Id", "iBeginYear"}}));
    for (const auto& row : yearColumns) {
        exec("delete QXSystem.." + row[0] + " where " + row[1] + "='" + acc + "' and  " +
             row[2] + "='" + year + "'");
    }
    exec("UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='" + acc + "' AND iyear=" +
         year);
    EXPECT_EQ(sqlite("qxsystem..ua_period", "cAcc_Id, iYear, bIsDelete"),
              (Rows{{"001", "2010", "1"}, {"001", "2011", "0"}, {"001", "2012", "0"},
                    {"002", "2012", "0"}, {"002", "2013", "1"}}));
    EXPECT_EQ(sqlite("qxsystem..ua_task", "ctaskid, cAcc_Id"), (Rows{{"t2", "002"}}));
    EXPECT_EQ(sqlite("qxsystem..UA_BackupPlans", "cPlan_Id, cAcc_Id"), (Rows{{"p2", "002"}}));
}

TEST_F(ErpDeletionTest, YearThatIsNoNumberIsRejected) {
    EXPECT_EQ(h.run("UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='001' AND "
                    "iyear=abcd").error,
              207);
    Outcome o = h.run("UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='001' AND "
                      "iyear=20x0");
    EXPECT_EQ(o.error, 102);
    EXPECT_EQ(o.errorText, "Incorrect syntax near 'x0'.");
}

TEST_F(ErpDeletionTest, PlusAccount) {
    const std::string d = "qxtdata_a";
    const std::string sub = " in (select ID from QXTSystem..EAP_Account where dsname='" + d + "')";
    ASSERT_EQ(rows("select DSName from QXTSystem..EAP_Account where 1=1 and DSName='" + d + "'"),
              (Rows{{"qxtdata_a"}}));
    ASSERT_TRUE(columnCheck("QXTSystem", "EAP_BackUp", "DatabaseDBName"));
    exec("delete FROM QXTSystem..EAP_BackUp where DatabaseDBName in (select dsname from "
         "QXTSystem..EAP_Account where dsname='" + d + "')");
    ASSERT_TRUE(columnCheck("QXTSystem", "eap_backupplans", "cAcc_id"));
    exec("delete from QXTSystem..eap_backupplans where cast(cAcc_id as int) in (select cacc_num "
         "from QXTSystem..EAP_Account where dsname='" + d + "')");
    ASSERT_TRUE(columnCheck("QXTSystem", "eap_backupplan", "plan_id"));
    exec("delete from QXTSystem..eap_backupplan where plan_id not in (select distinct plan_id "
         "from QXTSystem..eap_backupplans)");
    ASSERT_TRUE(columnCheck("QXTSystem", "EAP_Period", "cAcc_id"));
    exec("delete from QXTSystem..EAP_Period where cAcc_id" + sub);
    ASSERT_TRUE(columnCheck("QXTSystem", "EAP_PeroidCarryForwarDate ", "AccountID"));
    exec("delete from QXTSystem..EAP_PeroidCarryForwarDate where AccountID" + sub);
    exec("delete QXTSystem..EAP_Account where DSName='" + d + "'");

    EXPECT_EQ(sqlite("qxtsystem..EAP_BackUp", "DatabaseDBName, 0"), (Rows{{"qxtdata_b", "0"}}));
    EXPECT_EQ(sqlite("qxtsystem..eap_backupplans", "plan_id, cAcc_id"), (Rows{{"8", "02"}}));
    EXPECT_EQ(sqlite("qxtsystem..eap_backupplan", "plan_id, 0"), (Rows{{"8", "0"}}));
    EXPECT_EQ(sqlite("qxtsystem..EAP_Period", "cAcc_id, iYear"), (Rows{{"2", "2016"}}));
    EXPECT_EQ(sqlite("qxtsystem..EAP_PeroidCarryForwarDate", "AccountID, 0"), (Rows{{"2", "0"}}));
    EXPECT_EQ(sqlite("qxtsystem..EAP_Account", "ID, DSName"), (Rows{{"2", "qxtdata_b"}}));
    EXPECT_EQ(rows("select name,filename from master..sysdatabases where name='" + d + "'"),
              (Rows{{"qxtdata_a", "D:\\qxt\\qxtdata_a.mdf"}}));
}

TEST_F(ErpDeletionTest, PlanAccountThatIsNoNumberFailsWith245) {
    h.execSqlite("INSERT INTO qxtsystem__eap_backupplans VALUES (9,'x')");
    Outcome o = h.run("delete from QXTSystem..eap_backupplans where cast(cAcc_id as int) in "
                      "(select cacc_num from QXTSystem..EAP_Account where dsname='qxtdata_a')");
    EXPECT_EQ(o.error, 245);
    EXPECT_EQ(o.errorText, "Conversion failed when converting the varchar value 'x' to data "
                           "type int.");
}

}  // namespace
}  // namespace standin::tsql::testing
