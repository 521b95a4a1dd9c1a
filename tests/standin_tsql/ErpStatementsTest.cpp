// Every statement the tool sends, built by the tool's own statement builders, against
// ERP-shaped tables.
#include <gtest/gtest.h>

#include "ErpFixture.h"
#include "catalogue/CatalogueSql.h"
#include "db/SqlText.h"
#include "deletion/DeletionSql.h"
#include "detect/DetectionSql.h"

namespace standin::tsql::testing {
namespace {

namespace catalogue = qk::catalogue;
namespace deletion = qk::deletion::sql;
namespace detect = qk::detect;

// gtest builds a new fixture for each test, so every test starts from a freshly loaded Harness and
// one test's changes never reach another.
class ErpStatementsTest : public ::testing::Test {
protected:
    void SetUp() override { loadErpTables(h); }

    // Records a non-fatal failure naming the statement and its error text when the error number is
    // nonzero. It still returns the outcome, so the caller's column and row checks also run and
    // report.
    Outcome ok(const std::string& sql) {
        Outcome o = h.run(sql);
        EXPECT_EQ(o.error, 0) << sql << "\n -> " << o.errorText;
        return o;
    }

    Rows rows(const std::string& sql) { return ok(sql).rows; }

    Rows lookup(const std::string& field, const std::string& table, const std::string& cond) {
        return rows(qk::db::lookupStatement(field, table, cond));
    }
    // Selects the name column from the given catalogue under the condition detect builds for that
    // name. A call with 'QXTSYSTEM' returns 'qxtsystem', so the match ignores case.
    Rows databaseLookup(const std::string& catalogue, const std::string& name) {
        return lookup("name", catalogue, detect::sql::databaseNameCondition(name));
    }

    Harness h;
};

// Both forms of the plain-database statement give the same grid: DATABASEPROPERTY up to
// SQL Server 2008 R2, sys.databases from 2012 on.
TEST_F(ErpStatementsTest, SqlCatalogueListsFlagsAndPaths) {
    // Rows follow a case-insensitive order, which puts 'QXMeta_001' between 'qxdata_005_2012' and
    // 'qxsystem'. Two flags are joined by one backslash, and a single flag such as read-only loses
    // its trailing backslash.
    const Rows expected = {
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
    // Each pass sets the harness version to the one the statement is built for, then checks that
    // both forms give the same columns and the same grid.
    for (int major : {9, 11}) {
        h.catalog.major = major;
        Outcome o = ok(catalogue::SqlCatalogueStatement(major));
        EXPECT_EQ(o.columns, (std::vector<std::string>{"选择", "数据库", "状态", "路径"})) << major;
        EXPECT_EQ(o.rows, expected) << major;
    }
}

// The harness claims version 11 while the statement is built for version 10. Running it therefore
// fails with error 195, which shows that builds below 11 use DATABASEPROPERTY.
TEST_F(ErpStatementsTest, SqlCatalogueNeedsDatabasePropertyBeforeVersion11) {
    h.catalog.major = 11;
    Outcome o = h.run(catalogue::SqlCatalogueStatement(10));
    EXPECT_EQ(o.error, 195);
    EXPECT_EQ(o.errorText, "'DATABASEPROPERTY' is not a recognized built-in function name.");
}

// One row per account even though 001 has two databases. Gamma has no database, so it is marked
// missing. 005's database has no account, so its name is empty and it is marked outside control.
// Rows are sorted by account code.
TEST_F(ErpStatementsTest, AccountCatalogueFoldsYearsAndMarksStates) {
    Outcome o = ok(catalogue::AccountCatalogueStatement());
    EXPECT_EQ(o.columns, (std::vector<std::string>{"选择", "账套号", "账套名称", "状态"}));
    EXPECT_EQ(o.rows, (Rows{{"", "001", "Alpha", "正常"},
                            {"", "002", "Beta", "正常"},
                            {"", "003", "Gamma", "物理数据库丢失"},
                            {"", "005", "", "系统管理控制之外"}}));
}

// Account 001's 2012 period has no database, so the full join leaves its path empty and marks it
// missing.
TEST_F(ErpStatementsTest, AccountYearCatalogue) {
    Outcome o = ok(catalogue::AccountYearCatalogueStatement("001", false));
    EXPECT_EQ(o.columns,
              (std::vector<std::string>{"选择", "账套号", "账套名称", "年度", "状态", "路径"}));
    EXPECT_EQ(o.rows,
              (Rows{{"", "001", "Alpha", "2010", "正常", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
                    {"", "001", "Alpha", "2011", "正常", "D:\\ZT001\\2011\\qxdata_001_2011.mdf"},
                    {"", "001", "Alpha", "2012", "物理数据库丢失", ""}}));
    // A deleted year is not listed.
    EXPECT_EQ(rows(catalogue::AccountYearCatalogueStatement("002", false)),
              (Rows{{"", "002", "Beta", "2012", "正常", "D:\\ZT002\\2012\\qxdata_002_2012.mdf"}}));
}

// With spans, 001's database covers 2010-2011, and the 2012 period with no database gets its own
// span whose end falls back to the latest period year.
TEST_F(ErpStatementsTest, AccountYearCatalogueWithYearSpans) {
    Outcome o = ok(catalogue::AccountYearCatalogueStatement("001", true));
    EXPECT_EQ(o.columns,
              (std::vector<std::string>{"选择", "账套号", "账套名称", "年度", "状态", "路径"}));
    EXPECT_EQ(
        o.rows,
        (Rows{{"", "001", "Alpha", "2010-2011", "正常", "D:\\ZT001\\2010\\qxdata_001_2010.mdf"},
              {"", "001", "Alpha", "2012-2012", "物理数据库丢失", ""}}));
}

// The harness renders NULL cells as the text "NULL". The unregistered qxtdata_x comes first
// because its sort key is NULL.
TEST_F(ErpStatementsTest, PlusCatalogueSortsUnregisteredFirst) {
    Outcome o = ok(catalogue::PlusCatalogueStatement());
    EXPECT_EQ(o.columns, (std::vector<std::string>{"选择", "数据库", "账套号", "账套名称",
                                                   "开始年度", "状态", "路径"}));
    EXPECT_EQ(o.rows,
              (Rows{{"", "qxtdata_x", "NULL", "NULL", "NULL", "系统管理控制之外",
                     "D:\\qxt\\qxtdata_x.mdf"},
                    {"", "qxtdata_a", "001", "PlusA", "2015", "正常", "D:\\qxt\\qxtdata_a.mdf"},
                    {"", "NULL", "002", "PlusB", "2016", "物理数据库丢失", ""}}));
}

// Only the version query reads h.host.server, so its two entries are set just before it runs. The
// filter lists every account as "[code]name", including Gamma, which has no database.
TEST_F(ErpStatementsTest, DetectionAndVersionQueries) {
    EXPECT_EQ(databaseLookup("sys.databases", "qxsystem"), (Rows{{"qxsystem"}}));
    EXPECT_EQ(databaseLookup("sys.databases", "QXTSYSTEM"), (Rows{{"qxtsystem"}}));
    EXPECT_EQ(databaseLookup("sysdatabases", "qxsystem"), (Rows{{"qxsystem"}}));
    EXPECT_EQ(rows(detect::sql::variantColumnQuery()), (Rows{{"iBeginYear"}}));
    h.host.server["productversion"] = std::string("9.00.3042.00");
    h.host.server["edition"] = std::string("Enterprise Edition");
    Outcome o = ok(detect::kSqlVersionQuery);
    EXPECT_EQ(o.columns, (std::vector<std::string>{"productversion", "version"}));
    EXPECT_EQ(o.rows, (Rows{{"9.00.3042.00", "Enterprise Edition"}}));
    EXPECT_EQ(rows(catalogue::AccountFilterStatement()),
              (Rows{{"[001]Alpha"}, {"[002]Beta"}, {"[003]Gamma"}}));
}

// At version 8 the sys.databases lookup fails with 208, while the sysdatabases lookup above
// succeeds.
TEST_F(ErpStatementsTest, SysDatabasesDoesNotExistOn2000) {
    h.catalog.major = 8;
    Outcome o = h.run(qk::db::lookupStatement("name", "sys.databases",
                                              detect::sql::databaseNameCondition("qxsystem")));
    EXPECT_EQ(o.error, 208);
    EXPECT_EQ(o.errorText, "Invalid object name 'sys.databases'.");
}

// The deletion builders are checked through what the parser made of their text, not by comparing
// strings. This shows that a name containing a space survives quoting.
TEST_F(ErpStatementsTest, DropPrimitivesParseIntoTheirStatements) {
    EXPECT_EQ(lookup("name", "master..sysdatabases", deletion::databaseExistsCondition("plain su")),
              (Rows{{"plain su"}}));
    const struct {
        std::string sql;
        const char* option;
        const char* termination;
    } alters[] = {
        {deletion::setSingleUser("plain su"), "SINGLE_USER", "ROLLBACK IMMEDIATE"},
        {deletion::setMultiUser("plain su"), "MULTI_USER", ""},
        {deletion::setRestrictedUser("plain su"), "RESTRICTED_USER", ""},
    };
    // at(0) and std::get throw when nothing or another kind of statement was produced, and gtest
    // reports that as a test failure.
    for (const auto& c : alters) {
        Outcome alter = ok(c.sql);
        const auto& a = std::get<AlterDatabase>(alter.translated.at(0));
        EXPECT_EQ(a.name, "plain su") << c.sql;
        EXPECT_EQ(a.option, c.option) << c.sql;
        EXPECT_EQ(a.termination, c.termination) << c.sql;
    }
    const struct {
        std::string sql;
        const char* option;
        const char* value;
    } options[] = {
        {deletion::setDboUseOnly2000("plain su"), "dbo use only", "true"},
        {deletion::clearDboUseOnly2000("plain su"), "dbo use only", "false"},
        {deletion::setSingleUser2000("plain su"), "single user", "true"},
    };
    // Each 2000-era call must become sp_dboption with exactly three string arguments: database,
    // option and value.
    for (const auto& c : options) {
        Outcome dbo = ok(c.sql);
        const auto& exec = std::get<ExecProcedure>(dbo.translated.at(0));
        EXPECT_EQ(exec.procedure, "sp_dboption");
        EXPECT_EQ(exec.arguments, (std::vector<Value>{std::string("plain su"),
                                                      std::string(c.option), std::string(c.value)}))
            << c.sql;
    }
    Outcome drop = ok(deletion::dropDatabase("plain su"));
    EXPECT_EQ(std::get<DropDatabase>(drop.translated.at(0)).names,
              (std::vector<std::string>{"plain su"}));
}

}  // namespace
}  // namespace standin::tsql::testing
