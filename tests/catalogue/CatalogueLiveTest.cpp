// Each catalogue against the stand-in's sample installations, through ODBC.
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"

namespace qk::catalogue {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Server {
    explicit Server(std::vector<std::string> args) {
        std::string error;
        started = process.start(args, &error);
        EXPECT_TRUE(started) << error;
        db::DbError dbError;
        if (started) {
            EXPECT_TRUE(
                conn.open({process.server(), "master", "SA", process.saPassword()}, dbError))
                << dbError.description();
        }
    }
    // A path below the data folder, as the fixtures place files.
    std::string path(const std::string& relative) const {
        // Joined with "/" so that expected paths have the same form as the path column the
        // catalogue returns for fixture databases.
        return process.dataDir() + "/" + relative;
    }

    // Members are destroyed in reverse order, so conn is closed before the process it is connected
    // to goes away.
    test::StandinProcess process;
    db::Connection conn;
    // Set only by the process start; a failed connection open leaves it true and shows up as a
    // failed expectation instead.
    bool started = false;
};

// Loads one catalogue into a fresh Grid and returns all its rows, header first. A failed load is
// reported, but whatever rows the grid holds are still returned, so the caller's comparison shows
// what differs. The caller's error object is reused across loads.
Rows load(Server& server, CatalogueKind kind, CatalogueContext context, db::DbError& error) {
    Grid grid;
    EXPECT_TRUE(LoadCatalogue(kind, context, server.conn, grid, error)) << error.description();
    return grid.rows;
}

// On the erp-p fixture the account view lists every registered account with its state, and the
// year view lists the registered years of one account.
TEST(CatalogueLive, CompanyAccountsAndYearsOfTheSampleInstallation) {
    Server s({"--fixture", "erp-p"});
    ASSERT_TRUE(s.started);
    db::DbError error;
    // The header is the first row, and the 选择 (selection) cell is empty in every data row as
    // loaded.
    EXPECT_EQ(load(s, CatalogueKind::Accounts, {}, error),
              (Rows{{"选择", "账套号", "账套名称", "状态"},
                    {"", "001", "示范账套一", "正常"},
                    {"", "002", "Demo Trading Ltd", "正常"},
                    {"", "003", "测试公司", "正常"},
                    {"", "004", "未建库账套", "物理数据库丢失"},
                    {"", "005", "", "系统管理控制之外"}}));
    const Rows header{{"选择", "账套号", "账套名称", "年度", "状态", "路径"}};
    // Each year view starts from a copy of the same six-column header; only data rows differ
    // between accounts.
    Rows years001 = header;
    years001.push_back(
        {"", "001", "示范账套一", "2010", "正常", s.path("ZT001/2010/qxdata_001_2010.mdf")});
    years001.push_back(
        {"", "001", "示范账套一", "2011", "正常", s.path("ZT001/2011/qxdata_001_2011.mdf")});
    // The context is brace-initialised with major version 0, the non-V9N view and the account
    // code, in that order.
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "001"}, error), years001);
    // A deleted year is not listed; a registered year without a database is "missing".
    Rows years002 = header;
    years002.push_back(
        {"", "002", "Demo Trading Ltd", "2011", "正常", s.path("ZT002/2011/qxdata_002_2011.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "002"}, error), years002);
    Rows years003 = header;
    years003.push_back(
        {"", "003", "测试公司", "2011", "正常", s.path("ZT003/2011/qxdata_003_2011.mdf")});
    // A registered year without a database gets an empty path and the missing-database state.
    years003.push_back({"", "003", "测试公司", "2012", "物理数据库丢失", ""});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "003"}, error), years003);
    // An unregistered year database never appears; no account gives the placeholder row.
    Rows none = header;
    none.push_back({"", "", "", "", "", ""});
    // Account 005 has no registered years, and an empty account code matches nothing; both give
    // one row of empty cells after the header.
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "005"}, error), none);
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, ""}, error), none);
}

// With the V9N flag each row is one account database, and the year column is "begin-end" instead
// of a single year.
TEST(CatalogueLive, V9nYearsAreSpansOfAccountDatabases) {
    Server s({"--fixture", "erp-v9n"});
    ASSERT_TRUE(s.started);
    db::DbError error;
    const Rows header{{"选择", "账套号", "账套名称", "年度", "状态", "路径"}};
    Rows years001 = header;
    years001.push_back(
        {"", "001", "示范账套一", "2010-2011", "正常", s.path("ZT001/2010/qxdata_001_2010.mdf")});
    // The open span ends at the account's largest period year.
    years001.push_back(
        {"", "001", "示范账套一", "2012-2013", "正常", s.path("ZT001/2012/qxdata_001_2012.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, true, "001"}, error), years001);
    Rows years002 = header;  // 2012 is deleted: the open span ends at 2011
    years002.push_back({"", "002", "Demo Trading Ltd", "2011-2011", "正常",
                        s.path("ZT002/2011/qxdata_002_2011.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, true, "002"}, error), years002);
    Rows years004 = header;
    // A span whose database does not exist still shows, with the missing state and an empty path.
    years004.push_back({"", "004", "未建库账套", "2013-2013", "物理数据库丢失", ""});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, true, "004"}, error), years004);
}

// What a view shows of each row (account, year or span, state) on a sample installation
// changed by a few statements.
struct ViewCase {
    // Printed with a failing comparison; the generated test names carry only the case index.
    const char* label;
    const char* fixture;
    // Statements run in order on the fresh server before the catalogue is loaded; any failure
    // stops the case.
    std::vector<std::string> setup;
    CatalogueKind kind;
    const char* account;
    bool v9n;
    // Row order is part of the expectation: the views sort by account, year or span begin.
    std::vector<std::string> expected;  // "账套号|年度|状态" ("账套号|状态" for accounts)
};

// Turns loaded rows into the compact form of ViewCase::expected. It skips the header (r starts at
// 1) and takes columns 1 and 3 for accounts (账套号, 状态) or columns 1, 3 and 4 for years (账套号, 年度,
// 状态). A grid with only a header gives an empty vector.
std::vector<std::string> shown(const Rows& rows, CatalogueKind kind) {
    std::vector<std::string> out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        out.push_back(kind == CatalogueKind::Accounts ? row[1] + "|" + row[3]
                                                      : row[1] + "|" + row[3] + "|" + row[4]);
    }
    return out;
}

class CatalogueViews : public ::testing::TestWithParam<ViewCase> {};

// Each case starts its own server, so one case's setup statements never reach another case.
TEST_P(CatalogueViews, ShowEachRowAsTheServerHoldsIt) {
    const ViewCase& c = GetParam();
    Server s({"--fixture", c.fixture});
    ASSERT_TRUE(s.started);
    db::DbError error;
    for (const std::string& sql : c.setup)
        ASSERT_TRUE(s.conn.execute(sql, error)) << sql << error.description();
    // Every case loads with major version 9, so only the v9n flag and the account vary.
    EXPECT_EQ(shown(load(s, c.kind, {9, c.v9n, c.account}, error), c.kind), c.expected) << c.label;
}

// Names that look like qxdata databases but have letters where the bracketed pattern needs "_".
// The expected rows are the fixture's plain ones, so neither may join an account or appear as an
// outside database.
const std::vector<std::string> kLookAlikes = {"create database qxdataX004Y2013",
                                              "create database qxdataA123B2010"};
// An account code containing "_", the LIKE wildcard, with one live 2015 period and no database.
// The cases check that it claims no database of another account and none of its own.
const std::vector<std::string> kUnderscoreAccount = {
    "insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values ('0_1', 'x')",
    "insert into QXSystem..UA_Period (cAcc_Id, iYear, iId, bIsDelete) values ('0_1', 2015, 1, 0)"};

// The generator names the cases case0, case1 and so on, because the labels contain spaces and
// other characters that test names cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueViews,
    ::testing::Values(
        ViewCase{
            "qxdataX004Y2013 is no database of account 004, qxdataA123B2010 no account",
            "erp-p",
            kLookAlikes,
            CatalogueKind::Accounts,
            "",
            false,
            {"001|正常", "002|正常", "003|正常", "004|物理数据库丢失", "005|系统管理控制之外"}},
        ViewCase{"the year view agrees",
                 "erp-p",
                 kLookAlikes,
                 CatalogueKind::AccountYears,
                 "004",
                 false,
                 {"004|2013|物理数据库丢失"}},
        ViewCase{"account 0_1 owns no database of account 001",
                 "erp-p",
                 kUnderscoreAccount,
                 CatalogueKind::Accounts,
                 "",
                 false,
                 {"001|正常", "002|正常", "003|正常", "004|物理数据库丢失", "005|系统管理控制之外",
                  "0_1|物理数据库丢失"}},
        ViewCase{"the years of account 0_1 are its own",
                 "erp-p",
                 kUnderscoreAccount,
                 CatalogueKind::AccountYears,
                 "0_1",
                 false,
                 {"0_1|2015|物理数据库丢失"}},
        ViewCase{"V9N: the years of account 0_1 are its own",
                 "erp-v9n",
                 {kUnderscoreAccount[0], kUnderscoreAccount[1],
                  "insert into QXSystem..UA_AccountDatabase values ('0_1', 'qxdata_0_1_2015', "
                  "2015, NULL)"},
                 CatalogueKind::AccountYears,
                 "0_1",
                 true,
                 {"0_1|2015-2015|物理数据库丢失"}},
        ViewCase{"V9N: an open span ends before the next one begins",
                 "erp-v9n",
                 {"update QXSystem..UA_AccountDatabase set iEndYear=NULL where "
                  "cDatabase='qxdata_001_2010'"},
                 CatalogueKind::AccountYears,
                 "001",
                 true,
                 {"001|2010-2011|正常", "001|2012-2013|正常"}},
        ViewCase{"V9N: an end year past the next begin is cut",
                 "erp-v9n",
                 {"update QXSystem..UA_AccountDatabase set iEndYear=2013 where "
                  "cDatabase='qxdata_001_2010'"},
                 CatalogueKind::AccountYears,
                 "001",
                 true,
                 {"001|2010-2011|正常", "001|2012-2013|正常"}},
        ViewCase{"V9N: a database whose years are all deleted is still listed",
                 "erp-v9n",
                 {"update QXSystem..UA_Period set bIsDelete=1 where cAcc_Id='003' and iYear=2011"},
                 CatalogueKind::AccountYears,
                 "003",
                 true,
                 {"003|2011-2011|年度已全部删除", "003|2012-2012|物理数据库丢失"}},
        ViewCase{"V9N: a missing database without years left is not",
                 "erp-v9n",
                 {"update QXSystem..UA_Period set bIsDelete=1 where cAcc_Id='003'"},
                 CatalogueKind::AccountYears,
                 "003",
                 true,
                 {"003|2011-2011|年度已全部删除"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The unregistered qxtdata_009 comes first: its account column is null, and that null sort key is
// ordered before every account code.
TEST(CatalogueLive, PlusAccountsListUnregisteredDatabasesFirst) {
    Server s({"--fixture", "erp-pplus"});
    ASSERT_TRUE(s.started);
    db::DbError error;
    EXPECT_EQ(load(s, CatalogueKind::PlusAccounts, {}, error),
              (Rows{{"选择", "数据库", "账套号", "账套名称", "开始年度", "状态", "路径"},
                    {"", "qxtdata_009", "", "", "", "系统管理控制之外",
                     s.path("QXT/qxtdata_009/qxtdata_009.mdf")},
                    {"", "qxtdata_001", "001", "P+示范账套", "2015", "正常",
                     s.path("QXT/qxtdata_001/qxtdata_001.mdf")},
                    {"", "qxtdata_002", "002", "Plus Trading", "2016", "正常",
                     s.path("QXT/qxtdata_002/qxtdata_002.mdf")},
                    {"", "", "003", "缺库账套", "2017", "物理数据库丢失", ""}}));
}

// The plain databases with their flags; servers from 2012 on get the statement without
// DATABASEPROPERTY and must give the same grid.
class SqlCatalogueLive : public ::testing::TestWithParam<const char*> {};

// The version string is passed to the server as written, and atoi reads only its leading number:
// "9.00.3042.00" gives 9 and "11.0.2100.60" gives 11.
TEST_P(SqlCatalogueLive, FlagsBecomeStateWordsInOrder) {
    Server s({"--version", GetParam(), "--fixture", "plain"});
    ASSERT_TRUE(s.started);
    CatalogueContext context;
    context.majorVersion = std::atoi(GetParam());
    db::DbError error;
    const Rows rows = load(s, CatalogueKind::Databases, context, error);
    // Sorted by database name. SingleOfflineDb has two flags, so its state is both words joined by
    // a backslash.
    const Rows expected{{"选择", "数据库", "状态", "路径"},
                        {"", "DboOnlyDb", "DBO", s.path("DboOnlyDb.mdf")},
                        {"", "my db", "正常", s.path("my db.mdf")},
                        {"", "my-db", "正常", s.path("my-db.mdf")},
                        {"", "OfflineDb", "脱机", s.path("OfflineDb.mdf")},
                        {"", "ReadOnlyDb", "只读", s.path("ReadOnlyDb.mdf")},
                        {"", "Sales2010", "正常", s.path("Sales2010.mdf")},
                        {"", "SingleOfflineDb", "单用户\\脱机", s.path("SingleOfflineDb.mdf")},
                        {"", "SingleUserDb", "单用户", s.path("SingleUserDb.mdf")},
                        {"", "SuspectDb", "可疑", s.path("SuspectDb.mdf")},
                        {"", "财务数据", "正常", s.path("财务数据.mdf")}};
    EXPECT_EQ(rows, expected);
    // For 11 and 16 only: forcing major version 10 sends the DATABASEPROPERTY statement, which
    // must fail with an error naming that function.
    if (context.majorVersion >= 11) {
        // These servers refuse the older statement: the reason for the second one.
        Grid grid;
        db::DbError legacyError;
        context.majorVersion = 10;
        EXPECT_FALSE(LoadCatalogue(CatalogueKind::Databases, context, s.conn, grid, legacyError));
        EXPECT_NE(legacyError.description().find("DATABASEPROPERTY"), std::string::npos)
            << legacyError.description();
    }
}

// One version below 11 and two at or above it, so both statements are exercised against the same
// grid.
INSTANTIATE_TEST_SUITE_P(Versions, SqlCatalogueLive,
                         ::testing::Values("9.00.3042.00", "11.0.2100.60", "16.0.1000.6"));

TEST(CatalogueLive, FailingStatementKeepsTheHeaderAndReportsTheServersText) {
    // No fixture: the server holds only its system databases and no QXTSystem.
    Server s({});
    ASSERT_TRUE(s.started);
    Grid grid;
    db::DbError error;
    // No QXTSystem on this server.
    EXPECT_FALSE(LoadCatalogue(CatalogueKind::PlusAccounts, {}, s.conn, grid, error));
    // A failed load leaves exactly the kind's header row, as ColumnNames gives it.
    EXPECT_EQ(grid.rows, (Rows{ColumnNames(CatalogueKind::PlusAccounts)}));
    // The reported text is the server's own, naming the table it could not find.
    EXPECT_NE(error.description().find("QXTSystem..EAP_Account"), std::string::npos)
        << error.description();
    // Only the system databases: the header and one empty row.
    EXPECT_EQ(load(s, CatalogueKind::Databases, {9, false, ""}, error),
              (Rows{{"选择", "数据库", "状态", "路径"}, {"", "", "", ""}}));
    // A type that matches no loader leaves the grid empty without asking the server.
    EXPECT_TRUE(LoadCatalogue(CatalogueKind::None, {}, s.conn, grid, error));
    // This grid still held the header from the failed load above, so an empty result means the
    // None kind clears it, not that it never filled it.
    EXPECT_TRUE(grid.rows.empty());
}

}  // namespace
}  // namespace qk::catalogue
