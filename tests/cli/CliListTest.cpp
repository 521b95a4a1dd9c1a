// qingku-cli list, the real program against the stand-in: in every view the same rows
// as the window's catalogue and the same statements sent; JSON and CSV that read back;
// the exit codes; the login from the options, Config.ini beside the program or the
// terminal, and a password that never shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueSql.h"
#include "cli/CliServer.h"
#include "db/SqlText.h"
#include "support/TempDir.h"

namespace qk {
namespace {

using test::CliRun;
using test::kPassword;
using test::kWrongPassword;
using test::RunCli;
using Rows = test::Rows;
using Server = test::CliServer;
using Parsed = test::ParsedList;

// The window's grid in the command line's terms: no tick column, data rows only
// (the fixtures' views below are never empty, so every row is a data row).
Rows dataRows(const catalogue::Grid& grid) {
    Rows rows;
    // Skips grid row 0, the header, and drops the first cell of each row, the tick column.
    for (size_t r = 1; r < grid.rows.size(); ++r)
        rows.emplace_back(grid.rows[r].begin() + 1, grid.rows[r].end());
    return rows;
}

std::vector<std::string> header(const catalogue::Grid& grid) {
    // Requires a grid with at least its header row.
    return {grid.rows[0].begin() + 1, grid.rows[0].end()};
}

// One server with three fixtures is shared by the whole suite. It is started once and torn down
// after the last test. Tests that add databases or arm failures undo them.
class CliList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        erp_ = std::make_unique<Server>(std::vector<std::string>{"erp-p", "erp-pplus", "plain"});
    }
    static void TearDownTestSuite() { erp_.reset(); }
    // Each test fails at once when the shared server did not start.
    void SetUp() override { ASSERT_TRUE(erp_->started); }
    static std::unique_ptr<Server> erp_;
};
std::unique_ptr<Server> CliList::erp_;

// The list options, the window catalogue they should match, and the account (empty for views that
// have none).
struct View {
    std::vector<std::string> args;
    catalogue::CatalogueKind kind;
    std::string account;
};

void expectSameAsWindow(Server& server, const View& view) {
    using catalogue::CatalogueKind;
    std::string statement;
    // The window's grid and its statement are read first. The reset afterwards leaves
    // `statements()` holding only what the command line sent.
    const catalogue::Grid grid = server.windowGrid(view.kind, view.account, &statement);
    server.exec("exec sp_standin_reset");
    std::vector<std::string> args = {"list", "--format", "json"};
    args.insert(args.end(), view.args.begin(), view.args.end());
    const CliRun run = server.run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Parsed parsed = test::ParseListJson(run.out);
    EXPECT_EQ(parsed.columns, header(grid));
    EXPECT_EQ(parsed.rows, dataRows(grid));
    EXPECT_GE(parsed.rows.size(), 2u);
    const std::vector<std::string> sent = server.statements();
    // The window's statement must be sent exactly once. The account filter statement must be sent
    // once when an account is given and not at all otherwise.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), statement), 1) << statement;
    const bool filterSent =
        std::count(sent.begin(), sent.end(), catalogue::AccountFilterStatement()) == 1;
    EXPECT_EQ(filterSent, !view.account.empty());
}

TEST_F(CliList, EveryViewListsTheWindowsRowsWithItsStatements) {
    using catalogue::CatalogueKind;
    const View views[] = {
        {{"--type", "SQL"}, CatalogueKind::Databases, ""},
        {{"--type", "P"}, CatalogueKind::Accounts, ""},
        {{"--type", "P", "--account", "001"}, CatalogueKind::AccountYears, "001"},
        {{"--type", "P3|P6|V9", "--account", "003"}, CatalogueKind::AccountYears, "003"},
        {{"--type", "P+"}, CatalogueKind::PlusAccounts, ""},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.args[1] + (view.account.empty() ? "" : " " + view.account));
        expectSameAsWindow(*erp_, view);
    }
}

// This test uses a server of its own with a different fixture, whose account years show as spans
// such as 2010-2011.
TEST(CliListV9n, AccountYearsAreTheWindowsYearSpans) {
    Server server({"erp-v9n"});
    ASSERT_TRUE(server.started);
    expectSameAsWindow(
        server,
        {{"--type", "P", "--account", "001"}, catalogue::CatalogueKind::AccountYears, "001"});
    const CliRun run = server.run({"list", "--type", "P", "--account", "001", "--format", "csv"});
    EXPECT_NE(run.out.find(",2010-2011,"), std::string::npos) << run.out;
}

TEST_F(CliList, TableAndCsvCarryTheSameRowsAsJson) {
    const std::vector<std::string> view = {"list", "--type", "P", "--account", "003"};
    const Parsed json = test::ParseListJson(
        erp_->run({view[0], view[1], view[2], view[3], view[4], "--format", "json"}).out);
    ASSERT_EQ(json.rows.size(), 2u);

    const CliRun csv = erp_->run({view[0], view[1], view[2], view[3], view[4], "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    Rows csvRows;
    std::string error;
    ASSERT_TRUE(test::ParseCsv(csv.out, csvRows, error)) << error;
    Rows expected{json.columns};
    expected.insert(expected.end(), json.rows.begin(), json.rows.end());
    // CSV carries the same header and rows as JSON.
    EXPECT_EQ(csvRows, expected);

    const CliRun table = erp_->run(view);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Header, rule, one line per row; each line starts with its row's account.
    std::vector<std::string> lines;
    std::string line;
    // Splits stdout on '\n'. Text after the last newline would be dropped, so the table must end
    // with one.
    for (char c : table.out) {
        if (c == '\n')
            lines.push_back(std::move(line)), line.clear();
        else
            line += c;
    }
    ASSERT_EQ(lines.size(), 4u) << table.out;
    EXPECT_EQ(lines[0].rfind("账套号  账套名称", 0), 0u) << lines[0];
    // The rule line holds only dashes and spaces.
    EXPECT_EQ(lines[1].find_first_not_of("- "), std::string::npos);
    EXPECT_EQ(lines[2].rfind("003     测试公司  2011  正常", 0), 0u) << lines[2];
    // The last line is compared whole, so it must have no trailing spaces.
    EXPECT_EQ(lines[3], "003     测试公司  2012  物理数据库丢失");
}

TEST_F(CliList, AwkwardDatabaseNamesSurviveJsonAndCsv) {
    const std::vector<std::string> names = {"a,b\"c\\d", "空 格'名", "tab\there"};
    // Each name is quoted as an identifier when it is created.
    for (const auto& name : names) erp_->exec("CREATE DATABASE " + db::quoteIdentifier(name));
    const Parsed json =
        test::ParseListJson(erp_->run({"list", "--type", "SQL", "--format", "json"}).out);
    const CliRun csv = erp_->run({"list", "--type", "SQL", "--format", "csv"});
    // The names are dropped before any assertion, so an early ASSERT cannot leave them on the
    // shared server.
    for (const auto& name : names) erp_->exec("DROP DATABASE " + db::quoteIdentifier(name));
    Rows csvRows;
    std::string error;
    ASSERT_TRUE(test::ParseCsv(csv.out, csvRows, error)) << error << "\n" << csv.out;
    ASSERT_FALSE(csvRows.empty());
    // The CSV data rows, without the header, must equal the JSON rows, and each awkward name must
    // be a row's first cell.
    EXPECT_EQ(Rows(csvRows.begin() + 1, csvRows.end()), json.rows);
    for (const auto& name : names) {
        const bool listed = std::any_of(json.rows.begin(), json.rows.end(),
                                        [&](const auto& row) { return row[0] == name; });
        EXPECT_TRUE(listed) << name;
    }
}

TEST(CliListBare, AServerWithoutUserDatabasesListsNoRows) {
    Server server({});
    ASSERT_TRUE(server.started);
    const CliRun json = server.run({"list", "--type", "SQL", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const Parsed parsed = test::ParseListJson(json.out);
    // With no user databases the columns are still given, and the table is just its header and
    // rule.
    EXPECT_EQ(parsed.columns, (std::vector<std::string>{"数据库", "状态", "路径"}));
    EXPECT_TRUE(parsed.rows.empty());
    EXPECT_EQ(server.run({"list", "--type", "SQL"}).out,
              "数据库  状态  路径\n------  ----  ----\n");
    // The window offers neither ERP type here, and the command line refuses them.
    const CliRun p = server.run({"list", "--type", "P"});
    // The ERP types are refused with exit 2 when their system database is absent.
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_EQ(p.err, "服务器上没有 P3|P6|V9 的系统数据库 qxsystem\n");
    EXPECT_EQ(server.run({"list", "--type", "P+"}).exitCode, 2);
}

TEST_F(CliList, EachExitCodeWithItsMessage) {
    const std::string pwd = "QK_TEST_PWD";
    const struct {
        std::vector<std::string> args;
        test::Environment env;
        int code;
        std::string message;  // the first line on stderr begins with it
        std::string before;   // a statement run on the server first
    } cases[] = {
        {{"list", "--type", "SQL"}, {{pwd, kPassword}}, 0, "", ""},
        {{"list", "--type", "P"},
         {{pwd, kPassword}},
         1,
         "无法读取列表：Cannot read now",
         "exec sp_standin_fail N'full join qxsystem..ua_account on', 50000, N'Cannot read now'"},
        {{"list", "--type", "P", "--account", "001"},
         {{pwd, kPassword}},
         1,
         "无法读取账套列表：No filter",
         "exec sp_standin_fail N'as Acc from', 50000, N'No filter'"},
        {{"list", "--type", "P", "--account", "005"},
         {{pwd, kPassword}},
         2,
         "账套列表中没有账套 005",
         ""},
        {{"list", "--type", "P", "--account", "[001]"},
         {{pwd, kPassword}},
         2,
         "账套列表中没有账套 [001]",
         ""},
        {{"list", "--type", "SQL", "--format", "xml"},
         {{pwd, kPassword}},
         2,
         "--format 只能是",
         ""},
        {{"list", "--type", "SQL"}, {}, 2, "环境变量 QK_TEST_PWD 没有设置", ""},
        {{"list", "--type", "SQL"}, {{pwd, kWrongPassword}}, 3, "无法登录数据库服务器 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.empty() ? "success" : c.message);
        if (!c.before.empty()) erp_->exec(c.before);
        const CliRun run = erp_->run(c.args, c.env);
        EXPECT_EQ(run.exitCode, c.code) << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        // stdout is empty exactly when the exit code is nonzero.
        EXPECT_EQ(run.out.empty(), c.code != 0) << run.out;
        // Resets after every case, so an armed failure never carries into the next one.
        erp_->exec("exec sp_standin_reset");
    }
    // Nothing listens on the port of a stopped server.
    test::StandinProcess stopped;
    // Starting and then stopping a server gives an address where nothing listens. The error must
    // be one line naming that address, followed by the colon.
    ASSERT_TRUE(stopped.start());
    const std::string server = stopped.server();
    stopped.stop();
    const CliRun run = RunCli({"list", "--type", "SQL", "--server", server, "--password-env", pwd},
                              {{pwd, kPassword}});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err.rfind("无法登录数据库服务器 " + server + "：", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// A copy of the program in a folder of its own, with a Config.ini beside it.
class ProgramCopy {
public:
    // Copies the program into a fresh temporary folder. Config.ini is written beside it only when
    // text is given, with CRLF line ends.
    explicit ProgramCopy(const std::string& configText) {
        namespace fs = std::filesystem;
        fs::copy_file(test::CliProgramPath(), program());
        if (!configText.empty())
            std::ofstream(dir_.file("Config.ini"), std::ios::binary) << configText;
    }
    std::string program() const { return dir_.file("qingku-cli"); }

private:
    test::TempDir dir_{"qk-cli-copy"};
};

TEST_F(CliList, ConfigIniBesideTheProgramGivesTheLoginAndOptionsWin) {
    const std::string server = erp_->process.server();
    // The Server value carries a trailing "//" remark, so the login works only if the program
    // ignores that remark.
    ProgramCopy copy("[Login]\r\nServer=" + server +
                     " // the stand-in\r\nSa=SA\r\nPwd=" + kPassword + "\r\n");
    // With no options, the whole login comes from Config.ini. A --user or --password-env option
    // then overrides it, and a wrong override fails with exit 3.
    CliRun run = RunCli({"list", "--type", "P"}, {}, copy.program());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("测试公司"), std::string::npos);
    run = RunCli({"list", "--type", "P", "--user", "nobody"}, {}, copy.program());
    EXPECT_EQ(run.exitCode, 3) << run.err;
    run = RunCli({"list", "--type", "P", "--password-env", "QK_TEST_PWD"},
                 {{"QK_TEST_PWD", kWrongPassword}}, copy.program());
    EXPECT_EQ(run.exitCode, 3) << run.err;

    // With no Pwd in the file, the password comes from the environment.
    ProgramCopy withoutPassword("[Login]\r\nServer=" + server + "\r\n");
    run = RunCli({"list", "--type", "P", "--password-env", "QK_TEST_PWD"},
                 {{"QK_TEST_PWD", kPassword}}, withoutPassword.program());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Not on a terminal and no password anywhere: the empty one, which fails here.
    run = RunCli({"list", "--type", "P"}, {}, withoutPassword.program());
    EXPECT_EQ(run.exitCode, 3) << run.err;
}

TEST_F(CliList, PasswordPromptOnATerminalDoesNotEcho) {
    const std::vector<std::string> args = {"list", "--type", "P", "--server",
                                           erp_->process.server()};
    // The prompt names the user and the server. The typed input has an extra "x", erased by DEL
    // (0x7f), before Enter.
    CliRun run = test::RunCliOnTerminal(args, "密码（SA@" + erp_->process.server() + "）：",
                                        std::string(kPassword) + "x\x7f\r");  // a typo rubbed out
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("测试公司"), std::string::npos);
    // Neither the echoed terminal output nor stderr may contain "Cli#".
    EXPECT_EQ(run.echoed.find("Cli#"), std::string::npos) << run.echoed;
    EXPECT_EQ(run.err.find("Cli#"), std::string::npos) << run.err;

    // Ctrl-C (0x03) at the prompt cancels the login with exit 3 and no stdout.
    run = test::RunCliOnTerminal(args, "密码", "Cli#\x03");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("已取消登录"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(CliList, NoPasswordIsEverPrinted) {
    // Covers a success, a wrong password, a bad type, both help texts and an unreachable port.
    // None of them may print either password or "Secret-".
    std::vector<CliRun> runs = {
        erp_->run({"list", "--type", "P"}),
        erp_->run({"list", "--type", "P", "--format", "json"}, {{"QK_TEST_PWD", kWrongPassword}}),
        erp_->run({"list", "--type", "X"}),
        erp_->run({"list", "--help"}),
        RunCli({"--help"}),
        RunCli(
            {"list", "--type", "SQL", "--server", "127.0.0.1,1", "--password-env", "QK_TEST_PWD"},
            {{"QK_TEST_PWD", kPassword}}),
    };
    for (const CliRun& run : runs) {
        for (const char* secret : {kPassword, kWrongPassword, "Secret-"}) {
            EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(runs[0].exitCode, 0);
    EXPECT_EQ(runs[1].exitCode, 3);
    // There is no option that takes a password itself.
    EXPECT_EQ(erp_->run({"list", "--type", "P", "--password", kPassword}).exitCode, 2);
}

}  // namespace
}  // namespace qk
