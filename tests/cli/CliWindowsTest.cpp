// qingku-cli.exe under Windows (Wine) against the stand-in that scripts/test-windows
// started with the sample installation "erp-p": UTF-8 output through pipes, UTF-16
// arguments, the login and the exit codes. Account 001 may be deleted meanwhile by
// windows_db_tests, so only the other accounts are compared.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/Catalogue.h"
#include "cli/CliProcess.h"
#include "cli/OutputReaders.h"
#include "db/QueryHelpers.h"
#include "windows/WinSupport.h"

namespace qk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class CliWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(standin_.server, "") << "QK_STANDIN_SERVER is not set; run through scripts/test-windows";
    }
    test::CliRun run(std::vector<std::string> args, const std::string& password) {
        args.insert(args.end(), {"--server", standin_.server, "--user", "sa", "--password-env", "QK_TEST_PWD"});
        return test::RunCli(args, {{"QK_TEST_PWD", password}});
    }

    test::StandinLogin standin_ = test::StandinFromEnvironment();
};

TEST_F(CliWindows, ListsAnAccountsYearsAsTheCatalogueHasThem) {
    const test::CliRun json = run({"list", "--type", "P", "--account", "003", "--format", "json"}, standin_.password);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(json.out, doc, error)) << error << "\n" << json.out;
    Rows listed;
    for (const auto& row : doc.at("rows").array())
        listed.push_back({row.at("账套号").text(), row.at("账套名称").text(), row.at("年度").text(), row.at("状态").text()});

    std::string msg;
    auto conn = db::OpenSqlConnection({standin_.server, "master", "sa", standin_.password}, msg);
    ASSERT_TRUE(conn && conn->isOpen()) << msg;
    catalogue::Grid grid;
    db::DbError dbError;
    ASSERT_TRUE(catalogue::LoadCatalogue(catalogue::CatalogueKind::AccountYears, {9, false, "003"}, *conn, grid,
                                         dbError))
        << dbError.description();
    Rows expected;
    for (size_t r = 1; r < grid.rows.size(); ++r)
        expected.push_back({grid.rows[r][1], grid.rows[r][2], grid.rows[r][3], grid.rows[r][4]});
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.front()[1], "测试公司");
}

TEST_F(CliWindows, TableAndCsvThroughAPipeAreUtf8) {
    const test::CliRun table = run({"list", "--type", "P"}, standin_.password);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("\n003     测试公司          正常\n"), std::string::npos) << table.out;
    const test::CliRun csv = run({"list", "--type", "SQL", "--format", "csv"}, standin_.password);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    Rows rows;
    std::string error;
    ASSERT_TRUE(test::ParseCsv(csv.out, rows, error)) << error;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row[0] == "qxdata_002_2011"; }));
}

TEST_F(CliWindows, ExitCodesAndChineseArguments) {
    test::CliRun wrong = run({"list", "--type", "P"}, "not-the-password");
    EXPECT_EQ(wrong.exitCode, 3) << wrong.err;
    EXPECT_EQ(wrong.err.find("not-the-password"), std::string::npos);
    test::CliRun account = run({"list", "--type", "P", "--account", "测试"}, standin_.password);
    EXPECT_EQ(account.exitCode, 2);
    EXPECT_EQ(account.err, "账套列表中没有账套 测试\n");
    test::CliRun usage = test::RunCli({"list", "--type", "Q"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err.rfind("--type 只能是 SQL、P 或 P+：Q\n", 0), 0u) << usage.err;
}

}  // namespace
}  // namespace qk
