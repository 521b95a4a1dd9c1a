// Product detection and catalogue statements, built by the tool's own builders, on the
// sample installations.
#include "EngineHarness.h"
#include "catalogue/CatalogueSql.h"
#include "db/SqlText.h"
#include "detect/DetectionSql.h"

namespace standin::testing {
namespace {

namespace catalogue = qk::catalogue;
namespace detect = qk::detect;

// The product detection's look-up of a database in a catalogue.
std::string databaseLookup(const std::string& catalogue, const std::string& name) {
    // Passes "name" as the first argument, together with the product detection's condition for the
    // given database name.
    return qk::db::lookupStatement("name", catalogue, detect::sql::databaseNameCondition(name));
}

// Each case holds a fixture to load, the version the engine reports, a statement, and its expected
// rows as text. Empty rows mean no match.
struct DetectionCase {
    std::string fixture;
    std::string version;
    std::string statement;
    Rows rows;
};

class DetectionTest : public EngineTest, public ::testing::WithParamInterface<DetectionCase> {
protected:
    // The engine is opened with the case's version instead of the default. The base SetUp is not
    // called, so there is only one open.
    void SetUp() override { open(GetParam().version); }
};

TEST_P(DetectionTest, StatementGivesItsRows) {
    const DetectionCase& c = GetParam();
    load(c.fixture);
    // The failure message names the fixture, version and statement, so a failing case can be
    // identified.
    EXPECT_EQ(query(c.statement), c.rows) << c.fixture << " " << c.version << ": " << c.statement;
}

const std::string v2005 = "9.00.3042.00";
const std::string v2000 = "8.00.2039";

// The lowercase lookups find "QXSystem" and "QXTSystem" in their stored spelling. erp-p has only
// QXSystem and erp-pplus only QXTSystem. The variant column query finds iBeginYear only in
// erp-v9n, on both versions. The version query returns the opened version text together with the
// edition. In the last case the literal 003 is the integer 3, so the account number "003" matches
// after the cast.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DetectionTest,
    ::testing::Values(
        DetectionCase{"erp-p", v2005, databaseLookup("sys.databases", "qxsystem"), {{"QXSystem"}}},
        DetectionCase{"erp-p", v2005, databaseLookup("sys.databases", "qxtsystem"), {}},
        DetectionCase{"erp-p", v2000, databaseLookup("sysdatabases", "qxsystem"), {{"QXSystem"}}},
        DetectionCase{
            "erp-pplus", v2005, databaseLookup("sysdatabases", "qxtsystem"), {{"QXTSystem"}}},
        DetectionCase{"erp-pplus", v2000, databaseLookup("sysdatabases", "qxsystem"), {}},
        DetectionCase{
            "erp-v9n", v2000, databaseLookup("master..sysdatabases", "qxsystem"), {{"QXSystem"}}},
        DetectionCase{"erp-p", v2005, detect::sql::variantColumnQuery(), {}},
        DetectionCase{"erp-v9n", v2005, detect::sql::variantColumnQuery(), {{"iBeginYear"}}},
        DetectionCase{"erp-v9n", v2000, detect::sql::variantColumnQuery(), {{"iBeginYear"}}},
        DetectionCase{"plain", v2000, detect::kSqlVersionQuery, {{v2000, "Enterprise Edition"}}},
        DetectionCase{
            "erp-pplus",
            v2005,
            "select dsname from qxtsystem..EAP_Account where 1=1 and cast(cAcc_Num as int)=003",
            {{"qxtdata_003"}}}));

class CatalogueStatementsTest : public EngineTest {
protected:
    // For example, "OfflineDb.mdf" becomes <dir>/data/OfflineDb.mdf.
    std::string file(const std::string& relative) { return dir() + "/data/" + relative; }
    Rows years(bool v9n, const std::string& acc) {
        return query(catalogue::AccountYearCatalogueStatement(acc, v9n));
    }
    std::string yearFile(const std::string& acc, const std::string& year) {
        // Account "001" and year "2010" give <dir>/data/ZT001/2010/qxdata_001_2010.mdf.
        return file("ZT" + acc + "/" + year + "/qxdata_" + acc + "_" + year + ".mdf");
    }
};

TEST_F(CatalogueStatementsTest, AccountsOfTheClassicLayout) {
    load("erp-p");
    // Each row is an empty first cell, the account number, the name and a status text. The rows
    // run from 001 to 005, including the unbuilt 004 and the unregistered 005 with an empty name.
    StatementOutcome out = run(catalogue::AccountCatalogueStatement());
    EXPECT_EQ(rowsOf(out), (Rows{{"", "001", "示范账套一", "正常"},
                                 {"", "002", "Demo Trading Ltd", "正常"},
                                 {"", "003", "测试公司", "正常"},
                                 {"", "004", "未建库账套", "物理数据库丢失"},
                                 {"", "005", "", "系统管理控制之外"}}));
    ASSERT_TRUE(out.rows);
    std::vector<std::string> names;
    // The header names are taken from the result columns, in order.
    for (const ResultColumn& column : out.rows->columns) names.push_back(column.name);
    EXPECT_EQ(names, (std::vector<std::string>{"选择", "账套号", "账套名称", "状态"}));
}

TEST_F(CatalogueStatementsTest, AccountFilterListOnTheTempdbConnection) {
    load("erp-p");
    std::unique_ptr<Session> tempdb = connect("Tempdb");
    // The list comes from a session opened on "Tempdb" and formats each entry as "[number]name".
    // It covers 001 to 004 but not 005.
    EXPECT_EQ(query(*tempdb, catalogue::AccountFilterStatement()), (Rows{{"[001]示范账套一"},
                                                                         {"[002]Demo Trading Ltd"},
                                                                         {"[003]测试公司"},
                                                                         {"[004]未建库账套"}}));
}

TEST_F(CatalogueStatementsTest, YearsOfOneAccountInTheClassicLayout) {
    load("erp-p");
    // A year row has six cells: empty, account, name, year, status and file path. A year whose
    // database is missing gets "" as its path, and account 005 yields no rows.
    EXPECT_EQ(years(false, "001"),
              (Rows{{"", "001", "示范账套一", "2010", "正常", yearFile("001", "2010")},
                    {"", "001", "示范账套一", "2011", "正常", yearFile("001", "2011")}}));
    EXPECT_EQ(years(false, "002"),
              (Rows{{"", "002", "Demo Trading Ltd", "2011", "正常", yearFile("002", "2011")}}));
    EXPECT_EQ(years(false, "003"),
              (Rows{{"", "003", "测试公司", "2011", "正常", yearFile("003", "2011")},
                    {"", "003", "测试公司", "2012", "物理数据库丢失", ""}}));
    EXPECT_EQ(years(false, "005"), Rows{});
}

TEST_F(CatalogueStatementsTest, YearSpansOfTheV9nLayout) {
    load("erp-v9n");
    // The v9n layout gives year spans such as "2010-2011", with the file path of the span's first
    // year.
    EXPECT_EQ(years(true, "001"),
              (Rows{{"", "001", "示范账套一", "2010-2011", "正常", yearFile("001", "2010")},
                    {"", "001", "示范账套一", "2012-2013", "正常", yearFile("001", "2012")}}));
    // The open span ends at the account's last year that is not deleted (2012 is).
    EXPECT_EQ(
        years(true, "002"),
        (Rows{{"", "002", "Demo Trading Ltd", "2011-2011", "正常", yearFile("002", "2011")}}));
    EXPECT_EQ(years(true, "003"),
              (Rows{{"", "003", "测试公司", "2011-2011", "正常", yearFile("003", "2011")},
                    {"", "003", "测试公司", "2012-2012", "物理数据库丢失", ""}}));
    EXPECT_EQ(years(true, "004"),
              (Rows{{"", "004", "未建库账套", "2013-2013", "物理数据库丢失", ""}}));
}

TEST_F(CatalogueStatementsTest, PlusAccounts) {
    load("erp-pplus");
    // For "qxtdata_001" this gives <dir>/data/QXT/qxtdata_001/qxtdata_001.mdf.
    auto path = [&](const std::string& name) { return file("QXT/" + name + "/" + name + ".mdf"); };
    // A database with no register entry shows NULL in the account number, name and year cells. A
    // register entry with no database shows NULL as its name and an empty path.
    EXPECT_EQ(
        query(catalogue::PlusCatalogueStatement()),
        (Rows{{"", "qxtdata_009", "NULL", "NULL", "NULL", "系统管理控制之外", path("qxtdata_009")},
              {"", "qxtdata_001", "001", "P+示范账套", "2015", "正常", path("qxtdata_001")},
              {"", "qxtdata_002", "002", "Plus Trading", "2016", "正常", path("qxtdata_002")},
              {"", "NULL", "003", "缺库账套", "2017", "物理数据库丢失", ""}}));
}

// The same grid from DATABASEPROPERTY up to SQL Server 2008 R2 and from sys.databases
// on 2012 and later.
TEST_F(CatalogueStatementsTest, PlainDatabasesWithTheirFlags) {
    // A fresh engine without any fixture gives no rows.
    EXPECT_EQ(query(catalogue::SqlCatalogueStatement(9)), Rows{});
    load("plain");
    for (const auto& [version, major] :
         {std::pair{"9.00.3042.00", 9}, std::pair{"11.0.2100.60", 11}}) {
        // `reopen` keeps the same temporary folder, and the grid is expected to list the plain
        // fixture's databases both before and after the reopen with the new version.
        reopen(version);
        Rows rows = query(catalogue::SqlCatalogueStatement(major));
        Rows expected = {{"DboOnlyDb", "DBO"},
                         {"my db", "正常"},
                         {"my-db", "正常"},
                         {"OfflineDb", "脱机"},
                         {"ReadOnlyDb", "只读"},
                         {"Sales2010", "正常"},
                         {"SingleOfflineDb", "单用户\\脱机"},
                         {"SingleUserDb", "单用户"},
                         {"SuspectDb", "可疑"},
                         {"财务数据", "正常"}};
        ASSERT_EQ(rows.size(), expected.size()) << version;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Each row is "", the name, the status and <dir>/data/<name>.mdf. For example, "my db"
            // gives .../data/my db.mdf.
            EXPECT_EQ(rows[i], (std::vector<std::string>{"", expected[i][0], expected[i][1],
                                                         file(expected[i][0] + ".mdf")}))
                << version;
        }
    }
}

TEST_F(CatalogueStatementsTest, PlainDatabaseHoldsChineseTextAndNulls) {
    load("plain");
    StatementOutcome out = run("select cName, 名称, cNote from Sales2010..Customers order by iId");
    EXPECT_EQ(rowsOf(out), (Rows{{"北京客户", "北京客户", "NULL"},
                                 {"Acme", "阿克米", "重要"},
                                 {"Zeta", "NULL", "NULL"}}));
    ASSERT_TRUE(out.rows);
    // The plain column is typed VarChar and the one with the Chinese name NVarChar, yet both hold
    // the same Chinese text. NULL reads as "NULL".
    EXPECT_EQ(out.rows->columns[0].type, ColumnType::VarChar);
    EXPECT_EQ(out.rows->columns[1].type, ColumnType::NVarChar);
}

TEST_F(CatalogueStatementsTest, FixturesLoadTogetherAndOnlyOnce) {
    load("erp-p");
    load("erp-pplus");
    load("plain");
    // Loading erp-p a second time adds no databases. The total over the three fixtures stays at
    // 27.
    load("erp-p");
    EXPECT_EQ(query("select count(*) from master..sysdatabases"), (Rows{{"27"}}));
}

}  // namespace
}  // namespace standin::testing
