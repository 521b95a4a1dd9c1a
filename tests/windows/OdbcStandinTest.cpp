// The Windows build of the connection layer against the stand-in that the test script
// started with the sample installation "erp-p" (account 001 is deleted here, the
// others only read): Wine's odbc32 hands the calls to the
// host's driver manager and FreeTDS. The catalogue statements, then one whole account
// deletion with its databases, whose result the stand-in shows: rows, databases and
// the account's folders on disk are gone, the other accounts untouched.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "catalogue/Catalogue.h"
#include "config/Files.h"
#include "db/OdbcHandles.h"
#include "db/QueryHelpers.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSteps.h"
#include "windows/WinSupport.h"

namespace qk {
namespace {

using catalogue::CatalogueKind;

// Each test gets a fresh connection to master as sa, using the server and password read from the
// environment when the fixture object is built; the asserts in SetUp end the test before any query
// when the server is missing or the login fails.
class OdbcStandin : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty server means the variable is unset or too long (EnvironmentText gives empty
        // text in both cases), so the test stops with a hint instead of trying to connect.
        ASSERT_NE(standin_.server, "")
            << "QK_STANDIN_SERVER is not set; run through scripts/test-windows";
        std::string msg;
        // msg receives the failure text; conn_ may come back null or closed, and both cases are
        // checked next.
        conn_ = db::OpenSqlConnection({standin_.server, "master", "sa", standin_.password}, msg);
        ASSERT_TRUE(conn_ && conn_->isOpen()) << msg;
    }

    // Collects one column of a query into a set, so duplicates collapse and row order is lost. A
    // field the result lacks (columnIndex below zero) adds an empty string instead of failing. A
    // failed query is only a non-fatal expectation, so the caller goes on with whatever rows
    // holds.
    std::set<std::string> column(const std::string& sql, const std::string& field = "name") {
        db::Recordset rows;
        db::DbError error;
        EXPECT_TRUE(conn_->query(sql, rows, error)) << error.description();
        std::set<std::string> values;
        const int index = rows.columnIndex(field);
        for (const auto& row : rows.rows)
            values.insert(index >= 0 ? db::NullToStr(row[index]) : "");
        return values;
    }

    // Loads one catalogue grid with the fixed options {9, false, account}; account stays empty for
    // the Accounts and Databases kinds, which are loaded without one.
    catalogue::Grid load(CatalogueKind kind, const std::string& account = {}) {
        catalogue::Grid grid;
        db::DbError error;
        EXPECT_TRUE(catalogue::LoadCatalogue(kind, {9, false, account}, *conn_, grid, error))
            << error.description();
        return grid;
    }

    // Filled per fixture object, before SetUp runs, from QK_STANDIN_SERVER and
    // QK_STANDIN_SA_PASSWORD.
    test::StandinLogin standin_ = test::StandinFromEnvironment();
    std::unique_ptr<db::Connection> conn_;
};

TEST_F(OdbcStandin, TheDriverIsWinesFreeTds) {
    // db_name() confirms that the connection opened on the requested database, master.
    EXPECT_EQ(db::odbc::chooseDriver(), "{FreeTDS}");
    EXPECT_EQ(db::NullToStr(db::QueryFieldValue("v", "select db_name() as v", *conn_).value),
              "master");
}

// A newer Microsoft driver that cannot log in (here: not installed) is followed by the next
// driver; a refused password is final.
TEST_F(OdbcStandin, FailedLoginThroughANewerMicrosoftDriverTriesTheNextDriver) {
    // Drivers are tried in list order, so this open can only succeed through the second entry.
    db::Connection retried;
    retried.setDrivers({"{ODBC Driver 17 for SQL Server}", db::odbc::chooseDriver()});
    db::DbError error;
    EXPECT_TRUE(retried.open({standin_.server, "master", "sa", standin_.password}, error))
        << error.description();
    db::Connection refused;
    refused.setDrivers({"{FreeTDS}", "{ODBC Driver 17 for SQL Server}"});
    // Assigning {} clears the error left by the previous open before it is reused.
    EXPECT_FALSE(refused.open({standin_.server, "master", "sa", "wrong"}, error = {}));
    EXPECT_TRUE(error.loginRefused()) << error.description();
}

TEST_F(OdbcStandin, CatalogueStatementsReadTheSampleInstallation) {
    const catalogue::Grid accounts = load(CatalogueKind::Accounts);
    // The cells of all rows are pooled, so the checks do not depend on column order; the Chinese
    // company name checks the text conversion of server data.
    ASSERT_GE(accounts.rowCount(), 5);
    std::set<std::string> cells;
    for (const auto& row : accounts.rows) cells.insert(row.begin(), row.end());
    for (const char* expected : {"002", "003", "Demo Trading Ltd", "测试公司"}) {
        EXPECT_TRUE(cells.count(expected)) << expected;
    }
    const catalogue::Grid years = load(CatalogueKind::AccountYears, "002");
    cells.clear();
    for (const auto& row : years.rows) cells.insert(row.begin(), row.end());
    EXPECT_TRUE(cells.count("2011"));
    const catalogue::Grid databases = load(CatalogueKind::Databases);
    cells.clear();
    for (const auto& row : databases.rows) cells.insert(row.begin(), row.end());
    EXPECT_TRUE(cells.count("qxdata_002_2011") && cells.count("QXSystem"));
}

TEST_F(OdbcStandin, DeleteAccountWithItsDatabasesAndFolders) {
    // [_] escapes the LIKE wildcard, so only literal underscores match: qxdata_001_<year> plus
    // QXMeta_001, three databases in the sample (qxdata_001_2010, qxdata_001_2011 and QXMeta_001).
    const std::set<std::string> files = column(
        "select filename from master..sysdatabases where name like 'qxdata[_]001[_]%' "
        "or name='QXMeta_001'",
        "filename");
    ASSERT_EQ(files.size(), 3u);
    // The smallest file path in the set gives account 001's ZT folder, which must be wholly gone
    // after the deletion.
    const std::string accountFolder = deletion::detail::accountFolderOf(*files.begin(), "001");
    // The path comes from the server's catalogue, so it must also resolve from this process before
    // the later absence check means anything.
    ASSERT_TRUE(config::PathExists(accountFolder)) << accountFolder << " (as this program sees it)";

    std::string msg, sqlVersion;
    // msg carries the failure text; the deletion runs on the same master connection that the
    // checks below use.
    ASSERT_TRUE(deletion::DeleteAccount("001", *conn_, true, msg, sqlVersion)) << msg;

    EXPECT_TRUE(
        column("select cAcc_Id as name from QXSystem..UA_Account where cAcc_Id='001'").empty());
    EXPECT_EQ(column("select cAcc_Id as name from QXSystem..UA_Account where cAcc_Id='002'").size(),
              1u);
    // All database names after the deletion: 001's three are gone, while 002's year and meta
    // databases remain.
    const std::set<std::string> left = column("select name from master..sysdatabases");
    for (const char* gone : {"qxdata_001_2010", "qxdata_001_2011", "QXMeta_001"}) {
        EXPECT_FALSE(left.count(gone)) << gone;
    }
    EXPECT_TRUE(left.count("qxdata_002_2011") && left.count("QXMeta_002"));
    EXPECT_FALSE(config::PathExists(accountFolder)) << accountFolder;
    // QXMeta_002's file locates account 002's folder, which has to survive the deletion of 001.
    const std::set<std::string> other =
        column("select filename from master..sysdatabases where name='QXMeta_002'", "filename");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(config::PathExists(deletion::detail::accountFolderOf(*other.begin(), "002")));
}

}  // namespace
}  // namespace qk
