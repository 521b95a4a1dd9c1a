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
            EXPECT_TRUE(conn.open({process.server(), "master", "SA", process.saPassword()},
                                  dbError))
                << dbError.description();
        }
    }
    // A path below the data folder, as the fixtures place files.
    std::string path(const std::string& relative) const { return process.dataDir() + "/" + relative; }

    test::StandinProcess process;
    db::Connection conn;
    bool started = false;
};

Rows load(Server& server, CatalogueKind kind, CatalogueContext context, db::DbError& error) {
    Grid grid;
    EXPECT_TRUE(LoadCatalogue(kind, context, server.conn, grid, error)) << error.description();
    return grid.rows;
}

TEST(CatalogueLive, CompanyAccountsAndYearsOfTheSampleInstallation) {
    Server s({"--fixture", "erp-p"});
    ASSERT_TRUE(s.started);
    db::DbError error;
    EXPECT_EQ(load(s, CatalogueKind::Accounts, {}, error),
              (Rows{{"选择", "账套号", "账套名称", "状态"},
                    {"", "001", "示范账套一", "正常"},
                    {"", "002", "Demo Trading Ltd", "正常"},
                    {"", "003", "测试公司", "正常"},
                    {"", "004", "未建库账套", "物理数据库丢失"},
                    {"", "005", "", "系统管理控制之外"}}));
    const Rows header{{"选择", "账套号", "账套名称", "年度", "状态", "路径"}};
    Rows years001 = header;
    years001.push_back({"", "001", "示范账套一", "2010", "正常", s.path("ZT001/2010/qxdata_001_2010.mdf")});
    years001.push_back({"", "001", "示范账套一", "2011", "正常", s.path("ZT001/2011/qxdata_001_2011.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "001"}, error), years001);
    // A deleted year is not listed; a registered year without a database is "missing".
    Rows years002 = header;
    years002.push_back({"", "002", "Demo Trading Ltd", "2011", "正常", s.path("ZT002/2011/qxdata_002_2011.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "002"}, error), years002);
    Rows years003 = header;
    years003.push_back({"", "003", "测试公司", "2011", "正常", s.path("ZT003/2011/qxdata_003_2011.mdf")});
    years003.push_back({"", "003", "测试公司", "2012", "物理数据库丢失", ""});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "003"}, error), years003);
    // An unregistered year database never appears; no account gives the placeholder row.
    Rows none = header;
    none.push_back({"", "", "", "", "", ""});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, "005"}, error), none);
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, false, ""}, error), none);
}

TEST(CatalogueLive, V9nYearsAreSpansOfAccountDatabases) {
    Server s({"--fixture", "erp-v9n"});
    ASSERT_TRUE(s.started);
    db::DbError error;
    const Rows header{{"选择", "账套号", "账套名称", "年度", "状态", "路径"}};
    Rows years001 = header;
    years001.push_back({"", "001", "示范账套一", "2010-2011", "正常", s.path("ZT001/2010/qxdata_001_2010.mdf")});
    // The open span ends at the account's largest period year.
    years001.push_back({"", "001", "示范账套一", "2012-2013", "正常", s.path("ZT001/2012/qxdata_001_2012.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, true, "001"}, error), years001);
    Rows years002 = header;  // 2012 is deleted but still ends the open span
    years002.push_back({"", "002", "Demo Trading Ltd", "2011-2012", "正常", s.path("ZT002/2011/qxdata_002_2011.mdf")});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, true, "002"}, error), years002);
    Rows years004 = header;
    years004.push_back({"", "004", "未建库账套", "2013-2013", "物理数据库丢失", ""});
    EXPECT_EQ(load(s, CatalogueKind::AccountYears, {0, true, "004"}, error), years004);
}

TEST(CatalogueLive, PlusAccountsListUnregisteredDatabasesFirst) {
    Server s({"--fixture", "erp-pplus"});
    ASSERT_TRUE(s.started);
    db::DbError error;
    EXPECT_EQ(load(s, CatalogueKind::PlusAccounts, {}, error),
              (Rows{{"选择", "数据库", "账套号", "账套名称", "开始年度", "状态", "路径"},
                    {"", "qxtdata_009", "", "", "", "系统管理控制之外", s.path("QXT/qxtdata_009/qxtdata_009.mdf")},
                    {"", "qxtdata_001", "001", "P+示范账套", "2015", "正常", s.path("QXT/qxtdata_001/qxtdata_001.mdf")},
                    {"", "qxtdata_002", "002", "Plus Trading", "2016", "正常", s.path("QXT/qxtdata_002/qxtdata_002.mdf")},
                    {"", "", "003", "缺库账套", "2017", "物理数据库丢失", ""}}));
}

// The plain databases with their flags; servers from 2012 on get the statement without
// DATABASEPROPERTY and must give the same grid.
class SqlCatalogueLive : public ::testing::TestWithParam<const char*> {};

TEST_P(SqlCatalogueLive, FlagsBecomeStateWordsInOrder) {
    Server s({"--version", GetParam(), "--fixture", "plain"});
    ASSERT_TRUE(s.started);
    CatalogueContext context;
    context.majorVersion = std::atoi(GetParam());
    db::DbError error;
    const Rows rows = load(s, CatalogueKind::Databases, context, error);
    const Rows expected{
        {"选择", "数据库", "状态", "路径"},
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

INSTANTIATE_TEST_SUITE_P(Versions, SqlCatalogueLive,
                         ::testing::Values("9.00.3042.00", "11.0.2100.60", "16.0.1000.6"));

TEST(CatalogueLive, FailingStatementKeepsTheHeaderAndReportsTheServersText) {
    Server s({});
    ASSERT_TRUE(s.started);
    Grid grid;
    db::DbError error;
    // No QXTSystem on this server.
    EXPECT_FALSE(LoadCatalogue(CatalogueKind::PlusAccounts, {}, s.conn, grid, error));
    EXPECT_EQ(grid.rows, (Rows{ColumnNames(CatalogueKind::PlusAccounts)}));
    EXPECT_NE(error.description().find("QXTSystem..EAP_Account"), std::string::npos)
        << error.description();
    // Only the system databases: the header and one empty row.
    EXPECT_EQ(load(s, CatalogueKind::Databases, {9, false, ""}, error),
              (Rows{{"选择", "数据库", "状态", "路径"}, {"", "", "", ""}}));
    // A type that matches no loader leaves the grid empty without asking the server.
    EXPECT_TRUE(LoadCatalogue(CatalogueKind::None, {}, s.conn, grid, error));
    EXPECT_TRUE(grid.rows.empty());
}

}  // namespace
}  // namespace qk::catalogue
