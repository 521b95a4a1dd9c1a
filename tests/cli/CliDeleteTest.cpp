// qingku-cli plan and delete, the real program against the stand-in: the run does what
// the plan said for a random selection, the report is written, protected databases need
// their names or are never dropped, every exit code of delete, the terminal's "yes", and
// --backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "cli/CliServer.h"
#include "db/SqlText.h"
#include "support/TempDir.h"

namespace qk {
namespace {

using test::CliRun;
using test::kPassword;
using Server = test::CliServer;

// Runs `list --format json` with the given view options and returns one cell from each row, by
// default the first, which is the name. A nonzero exit is recorded as a failure, but whatever rows
// the output still parses to are returned.
std::vector<std::string> names(Server& server, const std::vector<std::string>& view,
                               size_t column = 0) {
    std::vector<std::string> args = {"list", "--format", "json"};
    args.insert(args.end(), view.begin(), view.end());
    const CliRun run = server.run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> out;
    for (const auto& row : test::ParseListJson(run.out).rows) out.push_back(row[column]);
    return out;
}

// A statement counts as a change when its first 16 characters, lowercased, begin with one of these
// verbs. For a shorter statement, substr simply takes all of it. For example, "DROP DATABASE [x]"
// becomes "drop database [x", which begins with "drop ". A SELECT never counts. The trailing
// spaces keep "drop"/"alter" from matching longer words.
bool isChange(const std::string& statement) {
    std::string head = statement.substr(0, 16);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* verb : {"delete", "update", "insert", "drop ", "alter ", "exec sp_dboption"})
        if (head.rfind(verb, 0) == 0) return true;
    return false;
}

// The changes among the statements the server received that stayed: those of a
// transaction only when it was committed (planning sends its statements inside one
// transaction that it rolls back).
std::vector<std::string> committedChanges(const std::vector<std::string>& statements) {
    // `pending` holds the changes seen since the last begin. `out` holds changes sent outside any
    // transaction, plus those of transactions that were committed.
    std::vector<std::string> out, pending;
    bool inTransaction = false;
    for (const std::string& s : statements) {
        // Every begin starts with an empty pending list.
        if (s == "<tm: begin transaction>") {
            inTransaction = true;
            pending.clear();
        } else if (s == "<tm: commit transaction>" || s == "<tm: rollback transaction>") {
            // Only a commit keeps the pending changes; a rollback throws them away. For example,
            // begin, delete X, rollback, drop Y yields just [drop Y].
            if (s == "<tm: commit transaction>")
                out.insert(out.end(), pending.begin(), pending.end());
            inTransaction = false;
            pending.clear();
        } else if (isChange(s)) {
            (inTransaction ? pending : out).push_back(s);
        }
    }
    return out;
}

// The statements a plan (JSON of plan --format json) says the run sends, in order.
std::vector<std::string> plannedStatements(const std::string& json) {
    test::JsonValue doc;
    std::string error;
    // A parse failure is recorded as a test failure, and the function then returns no statements
    // rather than reading a broken document.
    EXPECT_TRUE(test::ParseJson(json, doc, error)) << error << "\n" << json;
    std::vector<std::string> out;
    if (!error.empty()) return out;
    for (const auto& step : doc.at("steps").array()) {
        const std::string kind = step.at("kind").text();
        // Backup and verify steps are left out here. The texts are trimmed so they compare equal
        // to the statements the server records.
        if (kind == "statement" || kind == "restrict-database" || kind == "drop-database")
            out.push_back(test::Trimmed(step.at("text").text()));
    }
    return out;
}

std::string readFile(const std::string& path) {
    // Reads the whole file as bytes. A path that cannot be opened yields an empty string, which
    // the later `find` checks then fail on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path after "报告：" on stderr.
std::string reportPath(const CliRun& run) {
    const std::string mark = "报告：";
    // The last mark wins, so a path is taken from the final report line. The mark's size is its
    // UTF-8 byte length.
    const size_t at = run.err.rfind(mark);
    if (at == std::string::npos) return {};
    const size_t start = at + mark.size();
    // When no newline follows, `find` gives npos, and the huge count makes substr take the rest of
    // stderr. When the mark is absent, the result is an empty string.
    return run.err.substr(start, run.err.find('\n', start) - start);
}

// Each test gets a fresh temporary home directory, so reports from different tests never mix.
class CliDelete : public ::testing::Test {
protected:
    // A home of its own, so that the report lands in <home>/Documents.
    test::Environment env() const {
        // The password reaches the program only through QK_TEST_PWD. XDG_CONFIG_HOME is pointed
        // inside the temporary home as well.
        return {{"QK_TEST_PWD", kPassword},
                {"HOME", home_.path()},
                {"XDG_CONFIG_HOME", home_.file("config")}};
    }
    CliRun run(Server& server, std::vector<std::string> args) {
        return server.run(std::move(args), env());
    }

    test::TempDir home_{"qk-cli-home"};
};

// The seed is drawn at random but traced, so a failing selection can be repeated by fixing it.
TEST_F(CliDelete, TheRunSendsWhatThePlanSaidForARandomSelection) {
    Server server({"erp-p", "plain"});
    ASSERT_TRUE(server.started);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Shuffles the candidates and keeps the first 1 + random() % size of them, so at least one and
    // at most all are kept. For example, 6 rows keep anywhere from 1 to 6 names, in shuffled
    // order.
    const auto pick = [&](std::vector<std::string> from) {
        std::shuffle(from.begin(), from.end(), random);
        from.resize(1 + random() % from.size());
        return from;
    };
    struct Case {
        std::vector<std::string> view;   // list options
        std::vector<std::string> rows;   // what may be chosen
        std::vector<std::string> extra;  // plan and delete options
    };
    // One case covers databases with awkward names (a space, a dash, non-ASCII text, read-only and
    // single-user states). The other covers accounts, whose run also drops their databases.
    const Case cases[] = {
        {{"--type", "SQL"},
         {"my db", "my-db", "Sales2010", "财务数据", "ReadOnlyDb", "SingleUserDb"},
         {}},
        {{"--type", "P"}, {"001", "002", "004", "005"}, {"--delete-databases"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> chosen = pick(c.rows);
        std::vector<std::string> selection = c.view;
        selection.push_back("--rows");
        selection.insert(selection.end(), chosen.begin(), chosen.end());
        selection.insert(selection.end(), c.extra.begin(), c.extra.end());
        std::string chosenText;
        for (const auto& name : chosen) chosenText += name + " ";
        SCOPED_TRACE(chosenText);

        std::vector<std::string> plan = {"plan", "--format", "json"};
        plan.insert(plan.end(), selection.begin(), selection.end());
        // Resets the recorded statements, so that `statements()` afterwards holds only what
        // planning sent.
        server.exec("exec sp_standin_reset");
        const CliRun planned = run(server, plan);
        ASSERT_EQ(planned.exitCode, 0) << planned.err;
        const std::vector<std::string> expected = plannedStatements(planned.out);
        EXPECT_FALSE(expected.empty());
        // Planning may send changes inside its rolled-back transaction, but none of them may
        // survive.
        EXPECT_TRUE(committedChanges(server.statements()).empty()) << "planning changed something";

        server.exec("exec sp_standin_reset");
        std::vector<std::string> del = {"delete", "--yes"};
        del.insert(del.end(), selection.begin(), selection.end());
        const CliRun deleted = run(server, del);
        ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
        // The run's surviving changes must be exactly the plan's statement, restrict and drop
        // steps, in the same order: nothing extra and nothing reordered.
        EXPECT_EQ(committedChanges(server.statements()), expected);

        const std::vector<std::string> left = names(server, c.view);
        for (const auto& name : chosen)
            EXPECT_EQ(std::count(left.begin(), left.end(), name), 0) << name << " is still listed";
        const std::string path = reportPath(deleted);
        // `rfind(prefix, 0) == 0` is a starts-with test. The report must land in the Documents
        // folder under the fixture's home, with the report file-name prefix.
        EXPECT_EQ(path.rfind(home_.path() + "/Documents/清库助手/清库报告-", 0), 0u) << deleted.err;
        const std::string report = readFile(path);
        for (const auto& name : chosen) EXPECT_NE(report.find(name), std::string::npos) << name;
    }
}

TEST_F(CliDelete, ProtectedDatabasesNeedTheirNameOrAreNeverDropped) {
    Server server({"erp-p"});
    ASSERT_TRUE(server.started);
    // Creates SSISDB so that this protected name is present in the list.
    server.exec("CREATE DATABASE SSISDB");
    server.exec("exec sp_standin_reset");
    // The ERP's system database: planned, but dropped only with --confirm-name.
    CliRun run = this->run(server, {"plan", "--type", "SQL", "--rows", "QXSystem"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("删除时需要 --confirm-name QXSystem"), std::string::npos) << run.err;
    server.exec("exec sp_standin_reset");
    // A misspelled confirmation is refused with exit 4. The message names the expected value, and
    // nothing is committed.
    run = this->run(server, {"delete", "--type", "SQL", "--rows", "QXSystem", "--yes",
                             "--confirm-name", "QXTSystem"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("--confirm-name QXSystem"), std::string::npos) << run.err;
    EXPECT_TRUE(committedChanges(server.statements()).empty());
    // SSISDB: listed, never dropped, not even planned.
    for (const char* command : {"plan", "delete"}) {
        // The row is given in lowercase, yet the refusal names SSISDB, so the row is matched to
        // the listed database despite the case. Both commands must print exactly this one line.
        std::vector<std::string> args = {command, "--type", "SQL", "--rows", "ssisdb"};
        if (std::string(command) == "delete") args.push_back("--yes");
        run = this->run(server, args);
        EXPECT_EQ(run.exitCode, 4) << command << run.err;
        EXPECT_EQ(run.err, "数据库 SSISDB 是 SQL Server 的系统数据库，永远不会删除\n");
    }
    // master is not in the view at all.
    EXPECT_EQ(this->run(server, {"delete", "--type", "SQL", "--rows", "master", "--yes"}).exitCode,
              2);
    EXPECT_TRUE(committedChanges(server.statements()).empty());
    std::vector<std::string> listed = names(server, {"--type", "SQL"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "QXSystem"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "SSISDB"), 1);

    // The confirmation is accepted in lowercase, and QXSystem then disappears from the list.
    run = this->run(server, {"delete", "--type", "SQL", "--rows", "QXSystem", "--yes",
                             "--confirm-name", "qxsystem"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    listed = names(server, {"--type", "SQL"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "QXSystem"), 0);
}

TEST_F(CliDelete, EachExitCodeAndNothingChangedBeforeTheRun) {
    Server server({"plain"});
    ASSERT_TRUE(server.started);
    // Clears the statements the fixture setup sent, so the later emptiness checks see only the
    // program's own.
    server.exec("exec sp_standin_reset");  // the fixture's own statements
    const std::vector<std::string> sql = {"delete", "--type", "SQL"};
    // Appends extra options to the base `delete --type SQL` arguments.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = sql;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Refused and wrong selections change nothing.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } before[] = {
        {with({"--rows", "Sales2010", "nosuch", "--yes"}), 2, "列表中没有这一行：nosuch\n"},
        {with({"--rows", "Sales2010"}), 4, "没有确认：不在终端上运行时请加 --yes\n"},
        {with({"--rows", "Sales2010", "--yes", "--confirm-name"}), 2,
         "选项 --confirm-name 缺少值\n"},
    };
    for (const auto& c : before) {
        const CliRun run = this->run(server, c.args);
        EXPECT_EQ(run.exitCode, c.code) << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
    // None of the refused runs committed any change.
    EXPECT_TRUE(committedChanges(server.statements()).empty());
    CliRun wrong =
        server.run(with({"--rows", "Sales2010", "--yes"}), {{"QK_TEST_PWD", test::kWrongPassword}});
    EXPECT_EQ(wrong.exitCode, 3) << wrong.err;

    // The second row fails: the first stays deleted, the third is not tried, the
    // report says which.
    server.exec("exec sp_standin_fail N'drop database [my-db]', 3702, N'Database is in use.'");
    CliRun failed = this->run(server, with({"--rows", "Sales2010", "my-db", "my db", "--yes"}));
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("Database is in use."), std::string::npos) << failed.err;
    const std::vector<std::string> listed = names(server, {"--type", "SQL"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "my db"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "my-db"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Sales2010"), 1);
    // Progress, one plain line per row reached (rows in grid order).
    EXPECT_NE(failed.err.find("[1/3] 正在删除数据库：my db\n[2/3] 正在删除数据库：my-db\n"),
              std::string::npos)
        << failed.err;
    // The report carries the server's error text for the failed row.
    const std::string report = readFile(reportPath(failed));
    EXPECT_NE(report.find("Database is in use."), std::string::npos) << report;
}

TEST_F(CliDelete, ATerminalAsksForYes) {
    Server server({"plain"});
    ASSERT_TRUE(server.started);
    server.exec("exec sp_standin_reset");  // the fixture's own statements
    std::vector<std::string> args = {"delete", "--type", "SQL", "--rows", "Sales2010"};
    // Logging in on a terminal bypasses `server.run`, so the server's login options are added by
    // hand.
    const auto login = server.login();
    args.insert(args.end(), login.begin(), login.end());
    // Answering "no" at the prompt exits 4. It shows the warning and the cancel message and
    // commits nothing.
    CliRun run = test::RunCliOnTerminal(args, "输入 yes 继续：", "no\r", env());
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("重要提示:数据库删除后将不可恢复，确认操作吗？"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("已取消，没有删除任何内容"), std::string::npos) << run.err;
    EXPECT_TRUE(committedChanges(server.statements()).empty());

    // The same arguments are answered with "yes", and Sales2010 is then gone.
    run = test::RunCliOnTerminal(args, "输入 yes 继续：", "yes\r", env());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> listed = names(server, {"--type", "SQL"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Sales2010"), 0);
}

TEST_F(CliDelete, APlanThatCannotBeMadeOrNoLongerMatchesChangesNothing) {
    Server server({"erp-p"});
    ASSERT_TRUE(server.started);
    server.exec("exec sp_standin_reset");
    // A plan that cannot be made: nothing is asked or changed.
    server.exec(
        "exec sp_standin_fail N'delete QXSystem..UA_Period where', 1205, N'Deadlock victim.'");
    CliRun failed = this->run(server, {"delete", "--type", "P", "--rows", "002", "--yes"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(failed.err.rfind("删除计划未能生成，没有删除任何内容。\n", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find("Deadlock victim."), std::string::npos) << failed.err;
    EXPECT_TRUE(committedChanges(server.statements()).empty());

    std::vector<std::string> args = {"delete", "--type", "P",
                                     "--rows", "002",    "--delete-databases"};
    const auto login = server.login();
    args.insert(args.end(), login.begin(), login.end());
    // Another year of 002 is registered while the user reads the plan.
    const CliRun run = test::RunCliOnTerminal(args, "输入 yes 继续：", "yes\r", env(), [&] {
        server.exec(
            "INSERT INTO QXSystem..UA_Period (cAcc_Id, iYear, iId, bIsDelete) VALUES ('002', 2012, "
            "1, 0)");
    });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("服务器上的情况与删除计划不同"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("报告："), std::string::npos) << run.err;
    // The test's own INSERT is sent outside any transaction, so it is the one surviving change.
    EXPECT_EQ(committedChanges(server.statements()),
              std::vector<std::string>{"INSERT INTO QXSystem..UA_Period (cAcc_Id, iYear, iId, "
                                       "bIsDelete) VALUES ('002', 2012, 1, 0)"});
    const std::vector<std::string> listed = names(server, {"--type", "P"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "002"), 1);
}

TEST_F(CliDelete, PlanWritesItsScriptAndChangesNothing) {
    Server server({"plain"});
    ASSERT_TRUE(server.started);
    server.exec("exec sp_standin_reset");  // the fixture's own statements
    // The script path is inside the temporary home, so it is removed with it.
    const std::string script = home_.file("drop.sql");
    const CliRun run = this->run(
        server, {"plan", "--type", "SQL", "--rows", "my db", "Sales2010", "--sql", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("my db"), std::string::npos) << run.out;
    const std::string text = readFile(script);
    EXPECT_NE(text.find("drop database [my db]"), std::string::npos) << text;
    EXPECT_NE(text.find("drop database [Sales2010]"), std::string::npos) << text;
    // The drop statements follow grid order.
    EXPECT_LT(text.find("[my db]"), text.find("[Sales2010]"));  // grid order
    EXPECT_TRUE(committedChanges(server.statements()).empty());
}

// --backup: the plan names each backup file, the run backs up and verifies before the drop
// as planned and names the folder; a failing backup drops nothing; without a drop the
// option is refused.
TEST_F(CliDelete, BackupBeforeTheDropAsPlannedAndNothingDroppedWhenItFails) {
    Server server({"plain"});
    ASSERT_TRUE(server.started);
    // The backup folder is created inside the server's data directory, the folder the server
    // writes to.
    const std::string folder = server.process.dataDir() + "/cli-backups";
    std::filesystem::create_directories(folder);
    server.exec("exec sp_standin_reset");
    const std::vector<std::string> rows = {"--type",    "SQL",      "--rows",
                                           "Sales2010", "--backup", folder};
    std::vector<std::string> plan = {"plan", "--format", "json"};
    plan.insert(plan.end(), rows.begin(), rows.end());
    const CliRun planned = run(server, plan);
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(planned.out, doc, error)) << error;
    EXPECT_EQ(doc.at("backupFolder").text(), folder);
    std::vector<std::string> backupSteps;
    // Collects only the backup and verify steps. For one database the plan has exactly one of
    // each.
    for (const auto& step : doc.at("steps").array())
        if (step.at("kind").text() == "backup-database" ||
            step.at("kind").text() == "verify-backup")
            backupSteps.push_back(test::Trimmed(step.at("text").text()));
    ASSERT_EQ(backupSteps.size(), 2u);
    // The disk path starts with the folder and "Sales2010_". The rest of the file name comes from
    // the plan.
    EXPECT_EQ(backupSteps[0].rfind(
                  "BACKUP DATABASE [Sales2010] TO DISK = N'" + folder + "/Sales2010_", 0),
              0u)
        << backupSteps[0];
    // Every statement sent during planning is checked, not only changes, so planning must never
    // start a backup.
    for (const std::string& s : server.statements())
        EXPECT_EQ(s.find("BACKUP"), std::string::npos) << s;

    std::vector<std::string> del = {"delete", "--yes"};
    del.insert(del.end(), rows.begin(), rows.end());
    server.exec("exec sp_standin_reset");
    const CliRun deleted = run(server, del);
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    // After the run, stderr names the server-side folder that holds the backups.
    EXPECT_NE(deleted.err.find("删除前的备份保存在服务器的文件夹：" + folder), std::string::npos)
        << deleted.err;
    const std::vector<std::string> sent = server.statements();
    // Returns the index of the first statement starting with the prefix, or `sent.size()` when
    // there is none. A missing drop therefore fails the next check.
    const auto at = [&](const std::string& start) {
        return std::find_if(sent.begin(), sent.end(),
                            [&](const std::string& s) { return s.rfind(start, 0) == 0; }) -
               sent.begin();
    };
    const auto drop = at("drop database [Sales2010]");
    EXPECT_LT(drop, static_cast<std::ptrdiff_t>(sent.size()));
    // The file name's time comes from the run's own plan: the same statements but that.
    EXPECT_LT(at("BACKUP DATABASE [Sales2010] TO DISK = N'" + folder + "/Sales2010_"),
              at("RESTORE VERIFYONLY"));
    EXPECT_LT(at("RESTORE VERIFYONLY FROM DISK = N'" + folder + "/Sales2010_"), drop);
    // Counts files whose names start with "Sales2010_". Only the delete wrote one, because
    // planning backs nothing up.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.path().filename().string().rfind("Sales2010_", 0) == 0;
    EXPECT_EQ(files, 1u);

    // my-db's backup fails half-way: nothing dropped, exit 1 with the server's text.
    server.exec("exec sp_standin_backup_fault N'my-db', N'fail', 40");
    const CliRun failed =
        run(server, {"delete", "--yes", "--type", "SQL", "--rows", "my-db", "--backup", folder});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("备份数据库[my-db]"), std::string::npos) << failed.err;
    const std::vector<std::string> listed = names(server, {"--type", "SQL"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "my-db"), 1);

    // --backup without a database drop (accounts without --delete-databases) is a usage error,
    // exit 2.
    const CliRun refused =
        run(server, {"plan", "--type", "P", "--rows", "001", "--backup", folder});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--backup 只在删除数据库时使用"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace qk
