// Every statement the tool sends, exactly as it sends it, against ERP-shaped tables.
#include <gtest/gtest.h>

#include "ErpFixture.h"
#include "ErpStatements.h"

namespace standin::tsql::testing {
namespace {

class ErpStatementsTest : public ::testing::Test {
protected:
    void SetUp() override { loadErpTables(h); }

    Outcome ok(const std::string& sql) {
        Outcome o = h.run(sql);
        EXPECT_EQ(o.error, 0) << sql << "\n -> " << o.errorText;
        return o;
    }

    Rows rows(const std::string& sql) { return ok(sql).rows; }

    Rows lookup(const std::string& field, const std::string& table, const std::string& cond) {
        return rows("select " + field + " from " + table + " where 1=1 and " + cond);
    }

    Harness h;
};

TEST_F(ErpStatementsTest, SqlCatalogueListsFlagsAndPaths) {
    Outcome o = ok(kLoadDbSql);
    EXPECT_EQ(o.columns, (std::vector<std::string>{"选择", "数据库", "状态", "路径"}));
    Rows expected = {
        {"", "plain su", "单用户\\脱机", "E:\\plain\\plain su.mdf"},
        {"", "plainro", "只读", "E:\\plain\\plainro.mdf"},
        {"", "qxdata_001_2010", "正常", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
        {"", "qxdata_001_2011", "正常", "D:\\ZT001\\2011\\qxdata_001_2011.mdf"},
        {"", "qxdata_002_2012", "正常", "D:\\ZT002\\2012\\qxdata_002_2012.mdf"},
        {"", "qxdata_005_2012", "正常", "D:\\ZT005\\2012\\qxdata_005_2012.mdf"},
        {"", "QXMeta_001", "正常", "D:\\ZT001\\QXMeta_001.mdf"},
        {"", "qxsystem", "正常", "D:\\qx\\qxsystem.mdf"},
        {"", "qxtdata_a", "正常", "D:\\qxt\\qxtdata_a.mdf"},
        {"", "qxtdata_x", "正常", "D:\\qxt\\qxtdata_x.mdf"},
        {"", "qxtsystem", "正常", "D:\\qxt\\qxtsystem.mdf"},
    };
    EXPECT_EQ(o.rows, expected);
}

TEST_F(ErpStatementsTest, SqlCatalogueNeedsDatabasePropertyBeforeVersion11) {
    h.catalog.major = 11;
    Outcome o = h.run(kLoadDbSql);
    EXPECT_EQ(o.error, 195);
    EXPECT_EQ(o.errorText, "'DATABASEPROPERTY' is not a recognized built-in function name.");
}

TEST_F(ErpStatementsTest, AccountCatalogueFoldsYearsAndMarksStates) {
    Outcome o = ok(kLoadDbQx);
    EXPECT_EQ(o.columns, (std::vector<std::string>{"选择", "账套号", "账套名称", "状态"}));
    EXPECT_EQ(o.rows, (Rows{{"", "001", "Alpha", "正常"},
                            {"", "002", "Beta", "正常"},
                            {"", "003", "Gamma", "物理数据库丢失"},
                            {"", "005", "", "系统管理控制之外"}}));
}

TEST_F(ErpStatementsTest, AccountYearCatalogue) {
    Outcome o = ok(std::string(kLoadDbQxYearHead) + "001" + kLoadDbQxYearTail);
    EXPECT_EQ(o.columns,
              (std::vector<std::string>{"选择", "账套号", "账套名称", "年度", "状态", "路径"}));
    EXPECT_EQ(o.rows,
              (Rows{{"", "001", "Alpha", "2010", "正常", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
                    {"", "001", "Alpha", "2011", "正常", "D:\\ZT001\\2011\\qxdata_001_2011.mdf"},
                    {"", "001", "Alpha", "2012", "物理数据库丢失", ""}}));
    // A deleted year is not listed.
    EXPECT_EQ(rows(std::string(kLoadDbQxYearHead) + "002" + kLoadDbQxYearTail),
              (Rows{{"", "002", "Beta", "2012", "正常", "D:\\ZT002\\2012\\qxdata_002_2012.mdf"}}));
}

TEST_F(ErpStatementsTest, AccountYearCatalogueWithYearSpans) {
    Outcome o = ok(std::string(kLoadDbQxYearV9nHead) + "001" + kLoadDbQxYearV9nTail);
    EXPECT_EQ(o.columns,
              (std::vector<std::string>{"选择", "账套号", "账套名称", "年度", "状态", "路径"}));
    EXPECT_EQ(o.rows, (Rows{{"", "001", "Alpha", "2010-2011", "正常",
                             "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
                            {"", "001", "Alpha", "2012-2012", "物理数据库丢失", ""}}));
}

TEST_F(ErpStatementsTest, PlusCatalogueSortsUnregisteredFirst) {
    Outcome o = ok(kLoadDbPn);
    EXPECT_EQ(o.columns, (std::vector<std::string>{"选择", "数据库", "账套号", "账套名称",
                                                   "开始年度", "状态", "路径"}));
    EXPECT_EQ(o.rows,
              (Rows{{"", "qxtdata_x", "NULL", "NULL", "NULL", "系统管理控制之外",
                     "D:\\qxt\\qxtdata_x.mdf"},
                    {"", "qxtdata_a", "001", "PlusA", "2015", "正常", "D:\\qxt\\qxtdata_a.mdf"},
                    {"", "NULL", "002", "PlusB", "2016", "物理数据库丢失", ""}}));
}

TEST_F(ErpStatementsTest, DetectionAndVersionQueries) {
    EXPECT_EQ(lookup("name", "sys.databases", "name='qxsystem'"), (Rows{{"qxsystem"}}));
    EXPECT_EQ(lookup("name", "sys.databases", "name='QXTSYSTEM'"), (Rows{{"qxtsystem"}}));
    EXPECT_EQ(lookup("name", "sysdatabases", "name='qxsystem'"), (Rows{{"qxsystem"}}));
    EXPECT_EQ(rows("select b.name from qxsystem..sysobjects as a inner join qxsystem..syscolumns "
                   "as b on a.id=b.id where a.name='UA_Task' and b.name='iBeginYear'"),
              (Rows{{"iBeginYear"}}));
    h.host.server["productversion"] = std::string("9.00.3042.00");
    h.host.server["edition"] = std::string("Enterprise Edition");
    Outcome o = ok("SELECT  SERVERPROPERTY('productversion') as productversion,"
                   "SERVERPROPERTY ('edition') as version");
    EXPECT_EQ(o.columns, (std::vector<std::string>{"productversion", "version"}));
    EXPECT_EQ(o.rows, (Rows{{"9.00.3042.00", "Enterprise Edition"}}));
    EXPECT_EQ(rows("select '['+cAcc_Id+']'+cAcc_Name as Acc from qxsystem..ua_account "
                   "order by cAcc_Id"),
              (Rows{{"[001]Alpha"}, {"[002]Beta"}, {"[003]Gamma"}}));
}

TEST_F(ErpStatementsTest, SysDatabasesDoesNotExistOn2000) {
    h.catalog.major = 8;
    Outcome o = h.run("select name from sys.databases where 1=1 and name='qxsystem'");
    EXPECT_EQ(o.error, 208);
    EXPECT_EQ(o.errorText, "Invalid object name 'sys.databases'.");
}

TEST_F(ErpStatementsTest, DropPrimitivesParseIntoTheirStatements) {
    EXPECT_EQ(lookup("name", "master..sysdatabases", "name='qxdata_001_2010'"),
              (Rows{{"qxdata_001_2010"}}));
    Outcome alter = ok("alter database qxdata_001_2010 set single_user with rollback immediate ");
    const auto& a = std::get<AlterDatabase>(alter.translated.at(0));
    EXPECT_EQ(a.name, "qxdata_001_2010");
    EXPECT_EQ(a.option, "SINGLE_USER");
    EXPECT_EQ(a.termination, "ROLLBACK IMMEDIATE");
    Outcome dbo = ok("sp_dboption 'qxdata_001_2010 ','dbo use only','true'");
    const auto& exec = std::get<ExecProcedure>(dbo.translated.at(0));
    EXPECT_EQ(exec.procedure, "sp_dboption");
    EXPECT_EQ(exec.arguments, (std::vector<Value>{std::string("qxdata_001_2010 "),
                                                  std::string("dbo use only"),
                                                  std::string("true")}));
    Outcome drop = ok("drop database qxdata_001_2010");
    EXPECT_EQ(std::get<DropDatabase>(drop.translated.at(0)).names,
              (std::vector<std::string>{"qxdata_001_2010"}));
}

}  // namespace
}  // namespace standin::tsql::testing
