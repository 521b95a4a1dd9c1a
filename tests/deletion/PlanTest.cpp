// The deletion plan against the stand-in: the run sends exactly the plan's changes and
// leaves the server as the plan said; a server that changed after the plan stops the
// run before the first difference; protected databases; the report and the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "catalogue/Catalogue.h"
#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionDriver.h"
#include "deletion/ErpServer.h"
#include "support/TempDir.h"

namespace qk::deletion {
namespace {

namespace fs = std::filesystem;
using catalogue::CatalogueKind;
using test::ErpServer;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A statement counts as a read only if it begins with "select" in any case. Any other opening
// counts as a change.
bool isRead(const std::string& statement) {
    return lower(statement).rfind("select", 0) == 0;
}

// The statement log keeps a statement without its trailing blanks.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// What the statement log shows of a plan's steps, in order.
std::vector<std::string> loggedForm(const Plan& plan) {
    // Transaction steps appear in the log as "<tm: …>" markers. Restrict and drop steps appear as
    // their own text.
    std::vector<std::string> out;
    for (const PlanStep& step : plan.steps) {
        switch (step.kind) {
            case StepKind::BeginTransaction: out.push_back("<tm: begin transaction>"); break;
            case StepKind::CommitTransaction: out.push_back("<tm: commit transaction>"); break;
            case StepKind::Statement:
            case StepKind::RestrictDatabase:
            case StepKind::DropDatabase: out.push_back(trimmed(step.text)); break;
            default: break;  // folders and the service do not reach the server
        }
    }
    return out;
}

// The changes in a statement log: reads left out, and the rollback the driver sends when
// it switches autocommit back on after a commit.
std::vector<std::string> changesIn(const std::vector<std::string>& log) {
    // Example: [select …, <tm: begin transaction>, delete …, <tm: commit transaction>, <tm:
    // rollback transaction>] becomes [<tm: begin transaction>, delete …, <tm: commit
    // transaction>].
    std::vector<std::string> out;
    for (const std::string& statement : log) {
        if (isRead(statement)) continue;
        // A rollback is dropped only when it directly follows a commit. A rollback anywhere else
        // stays in the list.
        if (statement == "<tm: rollback transaction>" && !out.empty() &&
            out.back() == "<tm: commit transaction>")
            continue;
        out.push_back(trimmed(statement));
    }
    return out;
}

std::set<std::string> foldersBelow(const std::string& root) {
    // The error_code overloads avoid exceptions. A missing root gives an empty set, and the first
    // error ends the walk.
    std::set<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error))
        if (it->is_directory()) out.insert(it->path().lexically_normal().string());
    return out;
}

// One view of the main window: which catalogue, and how the driver is asked.
struct View {
    const char* label;
    std::vector<std::string> fixtures;
    CatalogueKind kind;
    std::string type;
    // Forwarded to the catalogue and the driver. "V9N" also sets the catalogue's boolean option.
    std::string variant;
    std::string systemDatabase;
    std::vector<std::string> yearAccounts;  // the year view of one of these accounts
};

// Points the documents folder at a folder of the test.
class DocumentsHome {
public:
    // Changes the whole process's environment for the fixture's lifetime, so the reports folder
    // resolves inside the temporary home.
    DocumentsHome() {
        setenv("HOME", home_.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // The folder in which the report test expects every report file.
    std::string reports() const { return home_.path() + "/Documents/清库助手"; }

private:
    test::TempDir home_{"qk-plan-home"};
};

class PlanFixture : public ::testing::Test {
protected:
    // Must follow reset(), which restarts the process. A connection or spid from before the reset
    // would point at the old session.
    void open(ErpServer& server) {
        server_ = &server;
        conn_ = server.connect();
        spid_ = test::SpidOf(*conn_);
    }
    catalogue::Grid load(CatalogueKind kind, const std::string& account = {},
                         const std::string& variant = {}) {
        catalogue::Grid grid;
        db::DbError error;
        // A failed load is reported, but the grid is still returned, possibly empty.
        EXPECT_TRUE(
            catalogue::LoadCatalogue(kind, {9, variant == "V9N", account}, *conn_, grid, error))
            << error.description();
        return grid;
    }
    // The catalogue with the rows whose column 1 is one of `names` ticked.
    catalogue::Grid loadTicked(CatalogueKind kind, const std::set<std::string>& names) {
        catalogue::Grid grid = load(kind);
        // Row 0 is skipped, as in every grid loop here. A tick is "Y" in column 0.
        for (int r = 1; r < grid.rowCount(); ++r)
            if (names.count(grid.cell(r, 1))) grid.setCell(r, 0, "Y");
        return grid;
    }

    // Runs the driver. The plan is kept; `between` runs after the plan was made and
    // before the answer, whose typed names are `typed`.
    DeletionOutcome run(const catalogue::Grid& grid, const std::string& type, bool dropDatabases,
                        const std::string& variant = {}, const std::string& account = {},
                        std::function<void()> between = {}, std::vector<std::string> typed = {},
                        bool yes = true) {
        // Each call gets new callbacks. Only messages, stop requests and the plan confirmation
        // matter to the tests.
        DeletionUi ui;
        ui.showMsg = [this](MsgKind kind, const std::string& text) {
            shown_.push_back(text);
            // Every question is answered Yes and every other message is confirmed, so only
            // confirmPlan can decline.
            return kind == MsgKind::Question ? MsgAnswer::Yes : MsgAnswer::Confirm;
        };
        ui.showProgress = [](bool) {};
        ui.setProgressMaximum = ui.setProgressValue = [](int) {};
        ui.setStatus = [](const std::string&) {};
        ui.reload = [] {};
        // Counts down once per poll. With stopAfter_ = 1 the first poll returns false and the
        // second returns true. After that the value is -1, so it never stops again. -1 never stops
        // at all.
        ui.stopRequested = [this] { return stopAfter_ >= 0 && stopAfter_-- == 0; };
        ui.confirmPlan = [&, this](const Plan& plan) {
            planned_ = plan;
            // Records the log length so that sentByRun() leaves out the reads made while the plan
            // was built. `between` uses the server's own connection, so its statement is not in
            // this session's log.
            logBeforeRun_ = server_->statementsOf(spid_).size();
            if (between) between();
            // `between`, `typed` and `yes` are captured by reference and live until RunDeletion
            // returns.
            return PlanAnswer{yes, typed, {}};
        };
        // The filter is the whole catalogue when no account is given, otherwise the account in
        // brackets.
        const std::string filter = account.empty() ? "全部" : "[" + account + "]";
        DeletionRequest request{&grid,   type,  filter, account, dropDatabases,
                                variant, "srv", "sa",   {}};
        DeletionSession session{*conn_, msg_, sqlVersion_};
        bool bDeleteDB = false;
        planned_ = Plan{};
        logBeforeRun_ = 0;
        shown_.clear();
        return RunDeletion(request, session, ui, bDeleteDB, &record_);
    }
    std::vector<std::string> sentByRun() {
        const auto log = server_->statementsOf(spid_);
        // Only statements after the confirmation are kept, reduced to changes by changesIn.
        return changesIn({log.begin() + static_cast<std::ptrdiff_t>(logBeforeRun_), log.end()});
    }

    ErpServer* server_ = nullptr;
    std::unique_ptr<db::Connection> conn_;
    int spid_ = 0;
    std::string msg_, sqlVersion_;
    Plan planned_;
    std::size_t logBeforeRun_ = 0;
    std::vector<std::string> shown_;
    RunRecord record_;
    int stopAfter_ = -1;  // rows allowed before the stop request
    // A member, so HOME is redirected before any test body runs and each test starts with an empty
    // reports folder.
    DocumentsHome documents_;
};

class PlanIsTheRun : public PlanFixture,
                     public ::testing::WithParamInterface<std::tuple<View, unsigned>> {};

// The rows the plan removes (or marks) per table, lower-case names.
std::map<std::string, int> plannedRows(const Plan& plan) {
    // Tables with zero planned rows are left out. A table the plan touches without removing rows
    // therefore never shows up in the comparison.
    std::map<std::string, int> out;
    for (const PlanRow& row : plan.rows)
        for (const TableRows& table : row.tables)
            if (table.rows > 0) out[lower(table.table)] += static_cast<int>(table.rows);
    return out;
}

std::set<std::string> plannedDatabases(const Plan& plan) {
    std::set<std::string> out;
    for (const PlanRow& row : plan.rows)
        for (const PlannedDatabase& database : row.databases) out.insert(database.name);
    return out;
}

TEST_P(PlanIsTheRun, RunSendsThePlanAndEndsWhereItSaid) {
    const auto& [view, seed] = GetParam();
    ErpServer& server = ErpServer::shared(view.fixtures);
    std::mt19937 random(seed);
    // Three independent rounds per seed. Each resets the server and opens a new session.
    for (int round = 0; round < 3; ++round) {
        server.reset();
        open(server);
        std::string account;
        // Year views pick one of their accounts at random. The other views use the whole
        // catalogue.
        if (!view.yearAccounts.empty())
            account = view.yearAccounts[random() % view.yearAccounts.size()];
        catalogue::Grid grid = load(view.kind, account, view.variant);
        for (int r = 1; r < grid.rowCount(); ++r) {
            // Only the database view checks protection by name. The other views pass an empty
            // name.
            const std::string name = view.kind == CatalogueKind::Databases ? grid.cell(r, 1) : "";
            if (ProtectionOf(name) == Protection::None && random() % 2) grid.setCell(r, 0, "Y");
        }
        if (catalogue::SelectedCount(grid) == 0) grid.setCell(1, 0, "Y");
        // The SQL view always drops databases. For other views, short-circuiting means random() is
        // drawn only when the type is not "SQL".
        const bool dropDatabases = view.type == "SQL" || random() % 2;
        const auto foldersBefore = foldersBelow(server.dataDir());
        DeletionOutcome outcome{};
        const test::StateChange change = test::Observe(server, view.systemDatabase, [&] {
            outcome = run(grid, view.type, dropDatabases, view.variant, account);
        });
        const std::string where = std::string(view.label) + " seed " + std::to_string(seed) +
                                  " round " + std::to_string(round);
        // A plan with no steps plus Failed means planning refused the selection. The server, its
        // folders and the last message must reflect that.
        if (planned_.steps.empty() && outcome == DeletionOutcome::Failed) {
            // The plan foretold a failure: nothing at all was changed.
            EXPECT_TRUE(change.removedRows.empty() && change.dropped.empty()) << where;
            EXPECT_EQ(foldersBelow(server.dataDir()), foldersBefore) << where;
            ASSERT_FALSE(shown_.empty()) << where;
            EXPECT_EQ(shown_.back().rfind(kPlanFailed, 0), 0u) << where;
            continue;
        }
        // A failure here ends the remaining rounds, since later checks would only repeat it.
        ASSERT_EQ(outcome, DeletionOutcome::Succeeded)
            << where << ": " << (shown_.empty() ? "" : shown_.back());
        // The changes sent must equal the plan's server steps, in order and nothing more.
        EXPECT_EQ(sentByRun(), loggedForm(planned_)) << where;
        std::map<std::string, int> removed;
        // Table names are lower-cased to match plannedRows().
        for (const auto& [table, count] : change.removedRows) removed[lower(table)] = count;
        EXPECT_EQ(removed, plannedRows(planned_)) << where;
        for (const std::string& row : change.addedRows)  // only the marked years come back
            EXPECT_EQ(lower(row.substr(0, row.find('|'))), "ua_period") << where << ": " << row;
        EXPECT_EQ(change.dropped, plannedDatabases(planned_)) << where;
        EXPECT_TRUE(change.filesLeft.empty()) << where;
        EXPECT_TRUE(change.created.empty()) << where;
        std::set<std::string> removedFolders, plannedFolders;
        const auto foldersAfter = foldersBelow(server.dataDir());
        // Folders gone = before minus after. This must equal exactly the normalised folders the
        // plan listed.
        std::set_difference(foldersBefore.begin(), foldersBefore.end(), foldersAfter.begin(),
                            foldersAfter.end(),
                            std::inserter(removedFolders, removedFolders.end()));
        for (const PlanRow& row : planned_.rows)
            for (const std::string& folder : row.folders)
                plannedFolders.insert(fs::path(folder).lexically_normal().string());
        EXPECT_EQ(removedFolders, plannedFolders) << where;
        // The run's record must mark every step as done, not merely stop without an error.
        for (const PlanStep& step : record_.plan.steps)
            EXPECT_EQ(step.outcome, StepOutcome::Done) << where << ": " << step.text;
    }
}

// Each view pairs fixtures with the system database Observe watches. The P+ view uses "QXTSystem".
const View kViews[] = {
    {"sql", {"erp-p"}, CatalogueKind::Databases, "SQL", "", "QXSystem", {}},
    {"accounts", {"erp-p"}, CatalogueKind::Accounts, "P3|P6|V9", "", "QXSystem", {}},
    {"years",
     {"erp-p"},
     CatalogueKind::AccountYears,
     "P3|P6|V9",
     "",
     "QXSystem",
     {"001", "002", "003"}},
    {"v9n_years",
     {"erp-v9n"},
     CatalogueKind::AccountYears,
     "V9",
     "V9N",
     "QXSystem",
     {"001", "002"}},
    {"plus", {"erp-pplus"}, CatalogueKind::PlusAccounts, "P+", "", "QXTSystem", {}},
};

// Five views times two seeds give ten instances, named like "years_7".
INSTANTIATE_TEST_SUITE_P(Views, PlanIsTheRun,
                         ::testing::Combine(::testing::ValuesIn(kViews),
                                            ::testing::Values(7u, 20261212u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A change made between the plan and the run.
struct Drift {
    const char* label;
    std::vector<std::string> fixtures;
    CatalogueKind kind;
    std::string type;
    std::string ticked;  // column 1 of the row ticked
    // Run through the server's own connection after confirmPlan has captured the log length.
    std::string change;  // the statement run after the plan was made
    // A fragment that the last message must contain.
    const char* said;    // part of the message
};

class ServerChangedAfterThePlan : public PlanFixture,
                                  public ::testing::WithParamInterface<Drift> {};

TEST_P(ServerChangedAfterThePlan, RunStopsBeforeTheFirstDifference) {
    const Drift& c = GetParam();
    ErpServer& server = ErpServer::shared(c.fixtures);
    server.reset();
    open(server);
    catalogue::Grid grid = loadTicked(c.kind, {c.ticked});
    // P+ accounts keep their rows in QXTSystem. Every other type uses QXSystem.
    const std::string system = c.type == "P+" ? "QXTSystem" : "QXSystem";
    DeletionOutcome outcome{};
    const test::StateChange change = test::Observe(server, system, [&] {
        // Every drift tick is a single row, and databases are always dropped, so the plan includes
        // drop steps for the difference to interrupt.
        outcome = run(grid, c.type, true, "", "", [&] { server.exec(c.change); });
    });
    EXPECT_EQ(outcome, DeletionOutcome::Failed) << c.label;
    ASSERT_FALSE(shown_.empty());
    EXPECT_NE(shown_.back().find("服务器上的情况与删除计划不同"), std::string::npos)
        << shown_.back();
    EXPECT_NE(shown_.back().find(c.said), std::string::npos) << shown_.back();
    // The plan's steps were done in order up to the difference, none after it.
    const auto& steps = record_.plan.steps;
    // A rolled-back step was reached: it ran, its count differed, and its changes were undone.
    const auto reached = [](const PlanStep& s) {
        return s.outcome == StepOutcome::Done || s.outcome == StepOutcome::RolledBack;
    };
    // The first unreached step may have any outcome. Every step after it must be NotReached.
    const auto first = std::find_if_not(steps.begin(), steps.end(), reached);
    if (first != steps.end())
        for (auto it = first + 1; it != steps.end(); ++it)
            EXPECT_EQ(it->outcome, StepOutcome::NotReached) << c.label << ": " << it->text;
    // What the run sent is the plan up to the difference (a statement whose count
    // differed was sent, then rolled back), and nothing after it.
    std::vector<std::string> sent;
    // Rollbacks are removed so that the rest must be a prefix of the plan's logged form.
    for (const std::string& statement : sentByRun())
        if (statement != "<tm: rollback transaction>") sent.push_back(statement);
    const auto planned = loggedForm(planned_);
    ASSERT_LE(sent.size(), planned.size()) << c.label;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), planned.begin())) << c.label;
    // The server holds the changes of the steps done, and no others.
    int removedRows = 0, doneRows = 0;
    for (const auto& [table, count] : change.removedRows) removedRows += count;
    for (const PlanStep& step : steps) {
        if (step.kind == StepKind::Statement && step.outcome == StepOutcome::Done)
            doneRows += static_cast<int>(step.rowCount);
        // A database must be gone exactly when its drop step is Done.
        if (step.kind == StepKind::DropDatabase)
            EXPECT_EQ(change.dropped.count(step.database) == 1, step.outcome == StepOutcome::Done)
                << c.label << ": " << step.database;
    }
    EXPECT_EQ(removedRows, doneRows) << c.label;
    EXPECT_EQ(
        change.dropped.size(),
        static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), [](const PlanStep& s) {
            return s.kind == StepKind::DropDatabase && s.outcome == StepOutcome::Done;
        })));
}

// Four drifts: a new table with the account column, a database the account's pattern now takes,
// and an extra row in each system database. They are named case0 to case3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerChangedAfterThePlan,
    ::testing::Values(
        Drift{"new table with the account column",
              {"erp-p"},
              CatalogueKind::Accounts,
              "P3|P6|V9",
              "001",
              "create table QXSystem..UA_Later (cAcc_Id char(3))",
              "delete QXSystem..UA_Later"},
        Drift{"database the pattern takes",
              {"erp-p"},
              CatalogueKind::Accounts,
              "P3|P6|V9",
              "002",
              "create database qxdata_002_2000",
              "qxdata_002_2000"},
        Drift{"row added",
              {"erp-p"},
              CatalogueKind::Accounts,
              "P3|P6|V9",
              "001",
              "insert into QXSystem..UA_Period (cAcc_Id, iYear, iId) values ('001', 2030, 9)",
              "实际"},
        Drift{"P+ row added",
              {"erp-pplus"},
              CatalogueKind::PlusAccounts,
              "P+",
              "qxtdata_001",
              "insert into QXTSystem..EAP_BackUp (iId, DatabaseDBName) values (99, 'qxtdata_001')",
              "实际"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PlanFixture, ProtectedDatabasesAreRefusedWhateverTheCaller) {
    ErpServer& server = ErpServer::shared({"erp-p"});
    server.reset();
    for (const char* name : {"distribution", "ReportServer", "ReportServerTempDB", "SSISDB"})
        server.exec(std::string("create database ") + name);
    open(server);
    const auto before = server.databases();
    for (const char* name : {"master", "model", "msdb", "tempdb", "distribution", "ReportServer",
                             "ReportServerTempDB", "SSISDB", "MASTER ", "QXSystem"}) {
        std::string msg, version;
        EXPECT_FALSE(DropDatabase(name, *conn_, msg, version)) << name;
        // The message names the database exactly as it was passed, in brackets.
        EXPECT_NE(msg.find(std::string("数据库[") + name + "]"), std::string::npos) << msg;
    }
    // The refusals happen before anything is sent: this session's log holds no drop or alter.
    for (const std::string& statement : server.statementsOf(spid_)) {
        EXPECT_EQ(lower(statement).find("drop database"), std::string::npos) << statement;
        EXPECT_EQ(lower(statement).find("alter database"), std::string::npos) << statement;
    }
    // Through the driver: the plan refuses a ticked master before anything is asked.
    catalogue::Grid grid = load(CatalogueKind::Databases);
    // A four-cell row appended by hand, so the refusal cannot depend on what the catalogue would
    // have listed.
    grid.rows.push_back({"Y", "master", "", ""});
    EXPECT_EQ(run(grid, "SQL", true), DeletionOutcome::Failed);
    // confirmPlan was never called, so planning itself refused.
    EXPECT_TRUE(planned_.steps.empty());
    EXPECT_EQ(server.databases(), before);
}

TEST_F(PlanFixture, QXSystemIsDroppedOnlyWithItsNameTyped) {
    ErpServer& server = ErpServer::shared({"erp-p"});
    server.reset();
    open(server);
    catalogue::Grid grid = loadTicked(CatalogueKind::Databases, {"QXSystem", "qxdata_005_2012"});
    ASSERT_EQ(catalogue::SelectedCount(grid), 2);
    // A partial name declines the whole run, including the second, unprotected database.
    EXPECT_EQ(run(grid, "SQL", true, "", "", {}, {"QXSys"}), DeletionOutcome::Declined);
    // Only QXSystem needs its name typed. The other ticked database does not.
    EXPECT_EQ(planned_.namesToConfirm, std::vector<std::string>{"QXSystem"});
    EXPECT_TRUE(server.databases().count("QXSystem"));
    EXPECT_TRUE(server.databases().count("qxdata_005_2012"));  // nothing of the run was done
    ASSERT_FALSE(shown_.empty());
    EXPECT_NE(shown_.back().find("输入它的名称"), std::string::npos);
    // Lower case is accepted, so the typed name is compared without regard to case.
    EXPECT_EQ(run(grid, "SQL", true, "", "", {}, {"qxsystem"}), DeletionOutcome::Succeeded);
    EXPECT_FALSE(server.databases().count("QXSystem"));
}

// What the plan shows of a database: its files with their sizes in whole 8 KB pages, and
// the sessions the drop will end; the newer catalogue views of the server agree.
TEST_F(PlanFixture, PlanShowsFilesSizesAndSessionsOfADatabase) {
    ErpServer& server = ErpServer::shared({"erp-p"});
    server.reset();
    const std::string data = server.path("ZT005/2012/qxdata_005_2012.mdf");
    const std::string log = server.path("ZT005/2012/qxdata_005_2012_log.ldf");
    // The temporary stream closes at the end of the statement, so file_size reads the extended
    // size. The 20000 added bytes alone would round up to (20000 + 8191) / 8192 = 3 pages.
    std::ofstream(data, std::ios::binary | std::ios::app) << std::string(20000, 'x');
    const auto pages = [](const std::string& file) {
        return static_cast<std::int64_t>((fs::file_size(file) + 8191) / 8192);
    };
    const std::int64_t expectedPages = pages(data) + pages(log);
    open(server);
    // Kept open so the database has exactly one session when the plan is made.
    auto user = server.connect("qxdata_005_2012");  // a session the drop will end
    const std::string where = " where d.name='qxdata_005_2012'";
    EXPECT_EQ(server.value("select count(*) from sys.dm_exec_sessions as s inner join "
                           "sys.databases as d on s.database_id=d.database_id" +
                           where),
              "1");
    EXPECT_EQ(server.value("select sum(f.size) from sys.master_files as f inner join "
                           "sys.databases as d on f.database_id=d.database_id" +
                           where),
              std::to_string(expectedPages));
    catalogue::Grid grid = loadTicked(CatalogueKind::Databases, {"qxdata_005_2012"});
    EXPECT_EQ(run(grid, "SQL", true), DeletionOutcome::Succeeded) << shown_.back();
    ASSERT_EQ(planned_.rows.size(), 1u);
    ASSERT_EQ(planned_.rows[0].databases.size(), 1u);
    const PlannedDatabase& database = planned_.rows[0].databases[0];
    ASSERT_EQ(database.files.size(), 2u);
    // Files are listed data file first, then log.
    EXPECT_EQ(fs::path(database.files[0].path), fs::path(data));
    EXPECT_EQ(fs::path(database.files[1].path), fs::path(log));
    // Bytes are whole pages times 8192, not the raw file sizes.
    EXPECT_EQ(database.bytes, expectedPages * 8192);
    EXPECT_EQ(database.sessions, 1);
    EXPECT_EQ(planned_.totals().bytes, database.bytes);
    EXPECT_NE(PlanText(planned_).find("1 个连接将被断开"), std::string::npos) << PlanText(planned_);
    EXPECT_TRUE(planned_.rows[0].folders.empty());  // the "SQL" view removes no folder
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PlanFixture, EveryConfirmedRunLeavesAReport) {
    ErpServer& server = ErpServer::shared({"erp-p"});
    struct Case {
        const char* label;
        std::function<void()> between;
        int stopAfter;
        DeletionOutcome outcome;
        std::vector<const char*> lines;
    };
    // The three cases end in success, failure and stop. Each must still leave a report in the same
    // folder.
    const std::vector<Case> cases = {
        {"success",
         {},
         -1,
         DeletionOutcome::Succeeded,
         {"结果：成功", "1. 账套[001]", "—— 成功", "2. 账套[002]",
          "[完成] drop database [qxdata_002_2011]", "未执行 0"}},
        {"failure",
         [&] { server.failNext("drop database [qxdata_002_2011]", 5120, "磁盘已满"); },
         -1,
         DeletionOutcome::Failed,
         {"结果：失败", "删除数据库[qxdata_002_2011]失败：\n磁盘已满", "—— 成功",
          "[失败] drop database [qxdata_002_2011]", "服务器返回：磁盘已满",
          "[未执行] drop database [QXMeta_002]"}},
        {"stopped",
         {},
         1,
         DeletionOutcome::Stopped,
         {"结果：已按要求停止", "1. 账套[001]", "—— 成功", "2. 账套[002]", "—— 未执行",
          "[未执行] delete QXSystem..UA_Account where cAcc_Id='002'"}},
    };
    for (const Case& c : cases) {
        server.reset();
        open(server);
        catalogue::Grid grid = loadTicked(CatalogueKind::Accounts, {"001", "002"});
        stopAfter_ = c.stopAfter;
        EXPECT_EQ(run(grid, "P3|P6|V9", true, "", "", c.between), c.outcome) << c.label;
        // An empty path means no report was written. reportError gives the reason.
        ASSERT_FALSE(record_.reportPath.empty()) << c.label << ": " << record_.reportError;
        EXPECT_EQ(fs::path(record_.reportPath).parent_path(), fs::path(documents_.reports()));
        EXPECT_EQ(fs::path(record_.reportPath).filename().string().rfind("清库报告-", 0), 0u);
        const std::string report = readFile(record_.reportPath);
        // Header lines every report must contain, whatever the outcome.
        for (const char* line : {"服务器：srv", "登录名：sa", "开始时间：", "用时："})
            EXPECT_NE(report.find(line), std::string::npos) << c.label << ": " << line;
        for (const char* line : c.lines)
            EXPECT_NE(report.find(line), std::string::npos) << c.label << ": " << line << "\n"
                                                            << report;
    }
    // The reports accumulate, one per run, so three runs must leave three files and no name may
    // repeat.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents_.reports()), fs::directory_iterator()),
              3);
}

// Splits a script at its "GO" lines.
std::vector<std::string> batchesOf(const std::string& script) {
    // Starts with one empty batch. Each exact "GO" line starts a new one and is itself dropped.
    // Example: "a\nGO\nb\nGO\n-- c" gives ["a\n", "b\n", "-- c\n"].
    std::vector<std::string> batches(1);
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (line == "GO") {
            batches.emplace_back();
            continue;
        }
        batches.back() += line + "\n";
    }
    return batches;
}

TEST_F(PlanFixture, SavedScriptRunsOnTheServerStepByStep) {
    ErpServer& server = ErpServer::shared({"erp-p"});
    server.reset();
    open(server);
    catalogue::Grid grid = loadTicked(CatalogueKind::Accounts, {"001", "002"});
    // Declining means the plan is built but nothing runs, so the script must do all the work.
    ASSERT_EQ(run(grid, "P3|P6|V9", true, "", "", {}, {}, false), DeletionOutcome::Declined);
    const std::string script = PlanScript(planned_);
    const auto batches = batchesOf(script);
    std::size_t statements = 0;
    // Folder and service steps never reach the server, so they get no batch of their own.
    for (const PlanStep& step : planned_.steps)
        if (step.kind != StepKind::RemoveFolder && step.kind != StepKind::StopService &&
            step.kind != StepKind::StartService)
            ++statements;
    ASSERT_EQ(batches.size(), statements + 1);  // the part after the last GO holds comments
    // A separate connection runs the script, so the result does not depend on the session that
    // made the plan.
    auto dba = server.connect();
    const test::StateChange change = test::Observe(server, "QXSystem", [&] {
        // The trailing comment batch is executed too and must succeed.
        for (const std::string& batch : batches) {
            db::DbError error;
            EXPECT_TRUE(dba->execute(batch, error)) << batch << error.description();
        }
    });
    // The script alone must drop the same databases and remove the same rows as the plan.
    EXPECT_EQ(change.dropped, plannedDatabases(planned_));
    std::map<std::string, int> removed;
    for (const auto& [table, count] : change.removedRows) removed[lower(table)] = count;
    EXPECT_EQ(removed, plannedRows(planned_));
}

}  // namespace
}  // namespace qk::deletion
