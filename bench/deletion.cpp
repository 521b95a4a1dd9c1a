// Deleting 200 plain databases and 50 company accounts with the tool's deletion driver,
// against sending the very statements its run sent (taken from the server's statement
// log) straight over ODBC on an identical second server. The driver's time is split
// into building the plan (up to the question) and the run after it.
//
//   bench_deletion [databases=200] [accounts=50]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/QueryHelpers.h"
#include "deletion/DeletionDriver.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"

namespace {

using qk::db::Connection;

// Accounts 100.. with a period, a year database and a metadata database each, in
// QXSystem of the erp-p sample.
std::string accountSetup(int accounts) {
    // Builds one batch per call. Each account id is 100 + i, so the default of 50 gives ids 100 to
    // 149. Each account gets a UA_Account row, a 2020 period with id 1 and bIsDelete 0, and the
    // databases qxdata_<id>_2020 and QXMeta_<id>. For example, i = 0 creates qxdata_100_2020 and
    // QXMeta_100.
    std::string sql;
    for (int i = 0; i < accounts; ++i) {
        const std::string acc = std::to_string(100 + i);
        sql += "insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values ('" + acc +
               "', 'bench " + acc +
               "')\ninsert into QXSystem..UA_Period (cAcc_Id, iYear, iId, "
               "bIsDelete) values ('" +
               acc + "', 2020, 1, 0)\ncreate database qxdata_" + acc +
               "_2020\ncreate database QXMeta_" + acc + "\n";
    }
    return sql;
}

// Both servers get exactly the same fixtures and accounts. sp_standin_reset then empties the
// statement log, so the setup batch never appears in the log that is replayed later.
bool startServer(qk::test::StandinProcess& server, Connection& conn, int databases, int accounts) {
    if (!qk::bench::startStandin(
            server, {"--fixture", "erp-p", "--fixture", "many:" + std::to_string(databases)}))
        return false;
    qk::db::DbError dbError;
    // The chain stops at the first failing step, so dbError holds the text of that step.
    if (!conn.open(qk::bench::saLogin(server, "master"), dbError) ||
        !conn.execute(accountSetup(accounts), dbError) ||
        !conn.execute("exec sp_standin_reset", dbError)) {
        std::fprintf(stderr, "setup: %s\n", dbError.description().c_str());
        return false;
    }
    return true;
}

// Ticks the rows whose column 1 passes the test.
template <typename Test>
qk::catalogue::Grid tickedGrid(Connection& conn, qk::catalogue::CatalogueKind kind, Test test) {
    qk::catalogue::Grid grid;
    qk::db::DbError error;
    // The load result is not checked. A failed load leaves only the header row, so nothing gets
    // ticked. An empty result leaves a placeholder row of empty cells, which neither test below
    // accepts.
    qk::catalogue::LoadCatalogue(kind, {9, false, ""}, conn, grid, error);
    // The loop starts at 1 to skip the header row 0. setCell writes the tick mark directly into
    // column 0.
    for (int r = 1; r < grid.rowCount(); ++r)
        if (test(grid.cell(r, 1))) grid.setCell(r, 0, "Y");
    return grid;
}

using Clock = std::chrono::steady_clock;

// Both fields are accumulated with +=; main gives each runTool call its own Phases.
struct Phases {
    double planMs = 0;
    double runMs = 0;
};

// The statement log is emptied at the question, so that it then holds the run alone.
bool runTool(Connection& conn, const qk::catalogue::Grid& grid, const std::string& type,
             Phases& phases) {
    std::string msg, version = "SQL Server 2005 SP2 企业版";
    qk::deletion::DeletionUi ui;
    const auto start = Clock::now();
    // asked starts equal to start, so if the driver never reaches the question, planMs stays 0 and
    // the whole time counts as run.
    auto asked = start;
    // Resetting the log at the question keeps every statement sent while planning out of the log
    // that is replayed. The answer accepts the plan.
    ui.confirmPlan = [&](const qk::deletion::Plan&) {
        asked = Clock::now();
        qk::db::DbError error;
        conn.execute("exec sp_standin_reset", error);
        return qk::deletion::PlanAnswer{true, {}};
    };
    // Every message is answered Yes so the run never stops for input; only errors are echoed.
    ui.showMsg = [](qk::MsgKind kind, const std::string& text) {
        if (kind == qk::MsgKind::Error) std::fprintf(stderr, "%s\n", text.c_str());
        return qk::MsgAnswer::Yes;
    };
    // The progress, status and reload callbacks do nothing, so no window work enters the timings.
    ui.showProgress = [](bool) {};
    ui.setProgressMaximum = ui.setProgressValue = [](int) {};
    ui.setStatus = [](const std::string&) {};
    ui.reload = [] {};
    qk::deletion::DeletionRequest request{&grid, type, "全部", "", true, "", "", "", {}};
    qk::deletion::DeletionSession session{conn, msg, version};
    bool bDeleteDB = false;
    // Only the Succeeded outcome counts as success. bDeleteDB is filled by the driver but not read
    // here.
    const bool ok = qk::deletion::RunDeletion(request, session, ui, bDeleteDB) ==
                    qk::deletion::DeletionOutcome::Succeeded;
    const auto end = Clock::now();
    // Plan time runs from the start to the question; run time runs from the question to the
    // driver's return.
    phases.planMs += std::chrono::duration<double, std::milli>(asked - start).count();
    phases.runMs += std::chrono::duration<double, std::milli>(end - asked).count();
    return ok;
}

// Replays a statement log: SQL text as batches, transaction requests as ODBC calls.
bool replay(Connection& conn, const qk::db::Recordset& log) {
    // The "statement" column is looked up once and used for every row.
    const int text = log.columnIndex("statement");
    for (const auto& row : log.rows) {
        const std::string statement = qk::db::NullToStr(row[text]);
        qk::db::DbError error;
        bool ok = true;
        // Transaction markers in the log become ODBC transaction calls instead of batches. A
        // commit marker with no open transaction counts as success.
        if (statement == "<tm: begin transaction>")
            ok = conn.beginTransaction(error);
        else if (statement == "<tm: commit transaction>")
            ok = !conn.inTransaction() || conn.commit(error);
        else if (statement == "<tm: rollback transaction>")
            continue;  // switching autocommit back on
        else
            ok = conn.execute(statement, error);
        // Failures with native error 0 are passed over and the replay goes on; only a failure with
        // a server error code stops it.
        if (!ok && error.nativeError() != 0) {
            std::fprintf(stderr, "replay: %s: %s\n", statement.c_str(),
                         error.description().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int databases = qk::bench::intArg(argc, argv, 1, 200);
    const int accounts = qk::bench::intArg(argc, argv, 2, 50);
    // Two identical servers are used because the tool deletes the databases on its own server. The
    // replay needs a server where they still exist.
    qk::test::StandinProcess toolServer, directServer;
    Connection toolConn, directConn;
    if (!startServer(toolServer, toolConn, databases, accounts) ||
        !startServer(directServer, directConn, databases, accounts))
        return 1;

    // rfind with position 0 is a prefix test, so only names starting with "plain_" are ticked.
    const auto plain = tickedGrid(toolConn, qk::catalogue::CatalogueKind::Databases,
                                  [](const std::string& n) { return n.rfind("plain_", 0) == 0; });
    // Three characters starting with '1' means ids 100 to 199. With more than 100 accounts, the
    // ids from 200 on stay unticked.
    const auto company =
        tickedGrid(toolConn, qk::catalogue::CatalogueKind::Accounts,
                   [](const std::string& n) { return n.size() == 3 && n[0] == '1'; });
    // The reports of the runs go to a folder of the benchmark's own.
    qk::test::TempDir home("qk-bench-home");
    // HOME points at a temporary folder, and XDG_CONFIG_HOME is removed so it cannot point
    // anywhere else.
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    bool ok = true;
    Phases plainPhases, accountPhases;
    qk::db::Recordset log, accountLog;
    qk::db::DbError error;
    // A single run is timed. The time covers both driver runs and both log queries, and the &&
    // chain stops at the first failure.
    const double toolMs = qk::bench::medianMs(1, [&] {
        ok = runTool(toolConn, plain, "SQL", plainPhases) &&
             toolConn.query("exec sp_standin_statements", log, error) &&
             runTool(toolConn, company, "P3|P6|V9", accountPhases) &&
             toolConn.query("exec sp_standin_statements", accountLog, error);
    });
    if (!ok) {
        std::fprintf(stderr, "tool run failed %s\n", error.description().c_str());
        return 1;
    }
    // The account log is appended after the database log, so the replay sends the statements in
    // the order the tool sent them.
    log.rows.insert(log.rows.end(), accountLog.rows.begin(), accountLog.rows.end());
    // ok now holds the replay result, which the output and the exit status report.
    const double directMs = qk::bench::medianMs(1, [&] { ok = replay(directConn, log); });
    std::printf("%d plain databases (%d ticked) and %d accounts (%d ticked): %zu statements\n",
                databases, qk::catalogue::SelectedCount(plain), accounts,
                qk::catalogue::SelectedCount(company), log.rows.size());
    std::printf("tool (deletion driver):        %9.1f ms\n", toolMs);
    std::printf("  plan, databases / accounts:  %9.1f / %.1f ms\n", plainPhases.planMs,
                accountPhases.planMs);
    std::printf("  run,  databases / accounts:  %9.1f / %.1f ms\n", plainPhases.runMs,
                accountPhases.runMs);
    const double planMs = plainPhases.planMs + accountPhases.planMs;
    const double runMs = plainPhases.runMs + accountPhases.runMs;
    // A ratio of totals. For example, 40 + 10 ms of planning against 300 + 100 ms of running gives
    // 0.125.
    std::printf("planning / run: %.2f (goal: at most 0.25)\n", planMs / runMs);
    std::printf("same statements over ODBC:     %9.1f ms%s\n", directMs,
                ok ? "" : " (replay failed)");
    std::printf("ratio: %.2f\n", toolMs / directMs);
    return ok ? 0 : 1;
}
