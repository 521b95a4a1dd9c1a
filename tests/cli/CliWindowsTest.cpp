// qingku-cli.exe under Windows (Wine) against the stand-in that scripts/test-windows
// started with the sample installation "erp-p": UTF-8 output through pipes, UTF-16
// arguments, the login and the exit codes; the plan and the deletion of an account of
// its own (006) with its databases, and its report in the user's Documents folder.
// windows_db_tests deletes account 001 and reads the others (never at the same time),
// so 001 is not compared and the sample accounts stay.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "catalogue/Catalogue.h"
#include "cli/CliProcess.h"
#include "cli/OutputReaders.h"
#include "db/QueryHelpers.h"
#include "windows/WinSupport.h"

namespace qk {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every test stops in SetUp when the server address is not in the environment.
class CliWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(standin_.server, "")
            << "QK_STANDIN_SERVER is not set; run through scripts/test-windows";
    }
    // The password goes through the QK_TEST_PWD variable, so it never appears among the arguments.
    test::CliRun run(std::vector<std::string> args, const std::string& password) {
        args.insert(args.end(),
                    {"--server", standin_.server, "--user", "sa", "--password-env", "QK_TEST_PWD"});
        return test::RunCli(args, {{"QK_TEST_PWD", password}});
    }

    // Read from the environment once for each test's fixture instance.
    test::StandinLogin standin_ = test::StandinFromEnvironment();
};

// The JSON list must equal the catalogue the window would load for the same account.
TEST_F(CliWindows, ListsAnAccountsYearsAsTheCatalogueHasThem) {
    const test::CliRun json =
        run({"list", "--type", "P", "--account", "003", "--format", "json"}, standin_.password);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(json.out, doc, error)) << error << "\n" << json.out;
    Rows listed;
    for (const auto& row : doc.at("rows").array())
        listed.push_back({row.at("账套号").text(), row.at("账套名称").text(), row.at("年度").text(),
                          row.at("状态").text()});

    std::string msg;
    auto conn = db::OpenSqlConnection({standin_.server, "master", "sa", standin_.password}, msg);
    ASSERT_TRUE(conn && conn->isOpen()) << msg;
    catalogue::Grid grid;
    db::DbError dbError;
    ASSERT_TRUE(catalogue::LoadCatalogue(catalogue::CatalogueKind::AccountYears, {9, false, "003"},
                                         *conn, grid, dbError))
        << dbError.description();
    Rows expected;
    // Row 0 (headers) and column 0 (tick) are skipped; columns 1 to 4 hold the four fields taken
    // from the JSON.
    for (size_t r = 1; r < grid.rows.size(); ++r)
        expected.push_back({grid.rows[r][1], grid.rows[r][2], grid.rows[r][3], grid.rows[r][4]});
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.front()[1], "测试公司");
}

TEST_F(CliWindows, TableAndCsvThroughAPipeAreUtf8) {
    const test::CliRun table = run({"list", "--type", "P"}, standin_.password);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Account 003's line, aligned under the header (002's name may be gone meanwhile).
    const size_t line = table.out.find("\n003     测试公司  ");
    ASSERT_NE(line, std::string::npos) << table.out;
    // The line must end in the state's two characters as UTF-8, three bytes each, hence the last 6
    // bytes before the newline.
    EXPECT_EQ(table.out.substr(table.out.find('\n', line + 1) - 6, 6), "正常") << table.out;
    const test::CliRun csv = run({"list", "--type", "SQL", "--format", "csv"}, standin_.password);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    Rows rows;
    std::string error;
    ASSERT_TRUE(test::ParseCsv(csv.out, rows, error)) << error;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const auto& row) { return row[0] == "qxdata_002_2011"; }));
}

TEST_F(CliWindows, ExitCodesAndChineseArguments) {
    test::CliRun wrong = run({"list", "--type", "P"}, "not-the-password");
    // A failed login exits with 3, and the wrong password must not be echoed in stderr.
    EXPECT_EQ(wrong.exitCode, 3) << wrong.err;
    EXPECT_EQ(wrong.err.find("not-the-password"), std::string::npos);
    // The Chinese account name must reach the CLI intact, shown by its appearance in the error
    // message; exit code 2.
    test::CliRun account = run({"list", "--type", "P", "--account", "测试"}, standin_.password);
    EXPECT_EQ(account.exitCode, 2);
    EXPECT_EQ(account.err, "账套列表中没有账套 测试\n");
    // A usage error needs no login; rfind at position 0 checks that stderr starts with the
    // message.
    test::CliRun usage = test::RunCli({"list", "--type", "Q"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err.rfind("--type 只能是 SQL、P 或 P+：Q\n", 0), 0u) << usage.err;
}

// The buffer is freed whether or not the call succeeded; CoTaskMemFree accepts null.
std::string documentsFolder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)))
        folder = test::Utf8(path);
    CoTaskMemFree(path);
    return folder;
}

TEST_F(CliWindows, PlansAndDeletesAnAccountWithItsDatabasesAndReportsToDocuments) {
    std::string msg;
    auto conn = db::OpenSqlConnection({standin_.server, "master", "sa", standin_.password}, msg);
    ASSERT_TRUE(conn && conn->isOpen()) << msg;
    // Account 006 is given a system row, a period and both of its databases, so the deletion
    // removes only data this test created.
    for (const char* sql : {"INSERT INTO QXSystem..UA_Account (cAcc_Id, cAcc_Name, iYear) VALUES "
                            "('006', N'命令行账套', 2020)",
                            "INSERT INTO QXSystem..UA_Period (cAcc_Id, iYear, iId, bIsDelete) "
                            "VALUES ('006', 2020, 1, 0)",
                            "CREATE DATABASE qxdata_006_2020", "CREATE DATABASE QXMeta_006"}) {
        db::DbError error;
        ASSERT_TRUE(conn->execute(sql, error)) << sql << ": " << error.description();
    }
    // Plan and delete use the same selection, so the planned drops are the ones then carried out.
    const std::vector<std::string> selection = {"--type", "P", "--rows", "006",
                                                "--delete-databases"};
    std::vector<std::string> args = {"plan", "--format", "json"};
    args.insert(args.end(), selection.begin(), selection.end());
    const test::CliRun plan = run(args, standin_.password);
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(plan.out, doc, error)) << error;
    std::vector<std::string> drops;
    // Only drop-database steps are kept, sorted so that the plan's order does not matter.
    for (const auto& step : doc.at("steps").array())
        if (step.at("kind").text() == "drop-database") drops.push_back(step.at("database").text());
    std::sort(drops.begin(), drops.end());
    EXPECT_EQ(drops, (std::vector<std::string>{"QXMeta_006", "qxdata_006_2020"}));

    // --yes lets the deletion run without asking for confirmation.
    args = {"delete", "--yes"};
    args.insert(args.end(), selection.begin(), selection.end());
    const test::CliRun deleted = run(args, standin_.password);
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    const std::string mark = "报告：";
    // The report path runs from after the last mark to the end of that line in stderr.
    const size_t at = deleted.err.rfind(mark);
    ASSERT_NE(at, std::string::npos) << deleted.err;
    const std::string report =
        deleted.err.substr(at + mark.size(), deleted.err.find('\n', at) - at - mark.size());
    const std::string documents = documentsFolder();
    ASSERT_FALSE(documents.empty());
    // The path must begin with the Documents folder followed by the report folder and file prefix.
    EXPECT_EQ(report.rfind(documents + "\\清库助手\\清库报告-", 0), 0u)
        << report << " is not under " << documents;
    EXPECT_NE(GetFileAttributesW(test::Wide(report).c_str()), INVALID_FILE_ATTRIBUTES) << report;

    const test::CliRun listed = run({"list", "--type", "P", "--format", "csv"}, standin_.password);
    // CSV lines end in CRLF, so "\r\n006," finds a row starting with account 006; 003 must still
    // be listed.
    EXPECT_EQ(listed.out.find("\r\n006,"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\r\n003,"), std::string::npos) << listed.out;
    const test::CliRun databases =
        run({"list", "--type", "SQL", "--format", "csv"}, standin_.password);
    // No database name may still contain _006.
    EXPECT_EQ(databases.out.find("_006"), std::string::npos) << databases.out;
}

}  // namespace
}  // namespace qk
