// SQL Server's error numbers, severities and texts, and the fault-injection procedures.
#include "EngineHarness.h"

#include <chrono>
#include <future>
#include <thread>

namespace standin::testing {
namespace {

// One failing statement and the first message it must produce. An empty text skips the text
// comparison.
struct ErrorCase {
    std::string statement;
    int number;
    int severity;
    std::string text;  // empty: not compared
};

class ErrorsTest : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Err gets table T with one row, so key and NULL errors can fire. Frozen goes offline for the
    // 942 cases. The final USE leaves the session in Err.
    void SetUp() override {
        open();
        script(
            "CREATE DATABASE Err\nCREATE DATABASE Frozen\nGO\nUSE Err\nGO\n"
            "CREATE TABLE T (id int NOT NULL CONSTRAINT PK_T PRIMARY KEY, name varchar(10) NULL)\n"
            "INSERT INTO T VALUES (1, 'a')\nGO\nALTER DATABASE Frozen SET OFFLINE");
        run("USE Err");
    }
};

// Only the first message is compared: its number, its severity and, when given, its exact text.
TEST_P(ErrorsTest, StatementFailsAsSqlServerDoes) {
    const ErrorCase& c = GetParam();
    StatementOutcome out = run(c.statement);
    ASSERT_TRUE(out.failed) << c.statement;
    ASSERT_FALSE(out.messages.empty());
    EXPECT_EQ(out.messages[0].number, c.number) << c.statement << ": " << out.messages[0].text;
    EXPECT_EQ(out.messages[0].severity, c.severity) << c.statement;
    if (!c.text.empty()) {
        EXPECT_EQ(out.messages[0].text, c.text);
    }
}

// In the RAISERROR case, %s takes the nvarchar argument, %d takes 7, and %5s right-aligns 'ab' in
// five characters, putting three spaces before it. Modulo by zero and decimal division by zero
// give the same 8134 as integer division does.
INSTANTIATE_TEST_SUITE_P(
    Engine, ErrorsTest,
    ::testing::Values(
        ErrorCase{"select name from T where id = = 1", 102, 15, "Incorrect syntax near '='."},
        ErrorCase{"select name from T order by from", 156, 15, ""},
        ErrorCase{"select distinct name from T order by id", 145, 15,
                  "ORDER BY items must appear in the select list if SELECT DISTINCT is specified."},
        ErrorCase{"select nosuch from T", 207, 16, "Invalid column name 'nosuch'."},
        ErrorCase{"select * from NoTable", 208, 16, "Invalid object name 'NoTable'."},
        ErrorCase{"select * from Nowhere..T", 208, 16, ""},
        ErrorCase{"select 'a'+1", 245, 16,
                  "Conversion failed when converting the varchar value 'a' to data type int."},
        ErrorCase{"insert into T values (1, 'b')", 2627, 14, ""},
        ErrorCase{"insert into T (name) values ('b')", 515, 16, ""},
        ErrorCase{"create table T (x int)", 2714, 16,
                  "There is already an object named 'T' in the database."},
        ErrorCase{"drop table NoTable", 3701, 11, ""},
        ErrorCase{"exec sp_nosuch", 2812, 16, "Could not find stored procedure 'sp_nosuch'."},
        ErrorCase{"USE Frozen", 942, 14,
                  "Database 'Frozen' cannot be opened because it is offline."},
        ErrorCase{"select * from Frozen..sysobjects", 942, 14, ""},
        ErrorCase{"ALTER DATABASE Missing SET SINGLE_USER", 5011, 14,
                  "User does not have permission to alter database 'Missing', the database does "
                  "not exist, "
                  "or the database is not in a state that allows access checks."},
        ErrorCase{"CREATE DATABASE Err", 1801, 16,
                  "Database 'Err' already exists. Choose a different database name."},
        ErrorCase{"drop database master", 3708, 16, ""},
        ErrorCase{"select 1/0", 8134, 16, "Divide by zero error encountered."},
        ErrorCase{"select id % 0 from T", 8134, 16, "Divide by zero error encountered."},
        ErrorCase{"select 1.5/0.0", 8134, 16, ""},
        ErrorCase{"RAISERROR('Account %s: %d rows, %5s|', 16, 2, N'001', 7, 'ab')", 50000, 16,
                  "Account 001: 7 rows,    ab|"},
        ErrorCase{"RAISERROR('fatal', 19, 1)", 2754, 16, ""},
        ErrorCase{"RAISERROR(50001, 16, 1)", 18054, 16, ""}));

// Integer division truncates toward zero, so -7/2 is -3, while 7.0/2 keeps its fraction. NULL on
// either side of / gives NULL with no divide error.
TEST_F(EngineTest, ArithmeticAndRaiserrorFollowSqlServer) {
    EXPECT_EQ(query("select 7/2, -7/2, 7 % 3, 7.0/2, NULL/0, 1/NULL"),
              (Rows{{"3", "-3", "1", "3.5", "NULL", "NULL"}}));
    // RAISERROR does not end the batch; severity 10 and below is a message, not an error.
    BatchOutcome b = batch(
        "RAISERROR('stop %s', 16, 3, 'here')\nselect @@error\nRAISERROR('note', 10, 1)\n"
        "select @@error");
    // Four statements ran, so the severity-16 RAISERROR did not end the batch.
    ASSERT_EQ(b.statements.size(), 4u);
    EXPECT_TRUE(b.statements[0].failed);
    EXPECT_EQ(b.statements[0].messages[0].state, 3);
    // @@error right after a RAISERROR with message text is 50000.
    EXPECT_EQ(rowsOf(b.statements[1]), (Rows{{"50000"}}));
    EXPECT_FALSE(b.statements[2].failed);
    ASSERT_EQ(b.statements[2].messages.size(), 1u);
    EXPECT_EQ(b.statements[2].messages[0].severity, 10);
    EXPECT_EQ(b.statements[2].messages[0].text, "note");
    // After a severity-10 message, @@error is 0.
    EXPECT_EQ(rowsOf(b.statements[3]), (Rows{{"0"}}));
}

// Runs 300 damaged prefixes of a fixed script. Every failed statement must carry a message, and
// the fixture's UA_Account rows must stay untouched.
TEST_F(EngineTest, DamagedStatementsFailWithoutHarm) {
    load("erp-p");
    const std::string source =
        "select distinct a.name, b.cAcc_Id from master..sysdatabases as a full join"
        " qxsystem..ua_account as b on a.name like 'qxdata_'+b.cacc_id+'_[12]%' where"
        " isnull(b.cacc_id,'') like '00%' order by a.name; delete QXSystem..UA_Log"
        " where accid in (select cAcc_Id from QXSystem..UA_Account); drop database x";
    // The explicit length of 21 keeps the embedded NUL character, and the x after it, in the
    // damage set.
    const std::string damage("'()[],;.%+-*/=<> \"\n\0x", 21);
    unsigned seed = 12345;
    // A linear congruential generator with a fixed seed makes every run damage the text the same
    // way.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 300; ++i) {
        // Each round keeps a prefix shorter than the whole source, then overwrites zero to three
        // characters in it.
        std::string text = source.substr(0, next() % source.size());
        for (int flips = next() % 4; flips > 0; --flips) {
            if (!text.empty()) text[next() % text.size()] = damage[next() % damage.size()];
        }
        BatchOutcome outcome = session->executeBatch(text);
        for (const StatementOutcome& statement : outcome.statements) {
            if (statement.failed) {
                EXPECT_FALSE(statement.messages.empty()) << text;
            }
        }
    }
    // UA_Account still holds its four fixture rows.
    EXPECT_EQ(query("select count(*) from QXSystem..UA_Account"), (Rows{{"4"}}));
}

class FaultsTest : public EngineTest {};

// A fault set from one session also hits this session's statements. It matches the fragment
// without case, leaves non-matching statements alone, and fires only once.
TEST_F(FaultsTest, InjectedFaultFailsTheNextMatchingStatementOnce) {
    auto other = connect();
    EXPECT_EQ(errorOf(run(*other,
                          "exec sp_standin_fail N'DROP DATABASE', 3702, N'Cannot drop database "
                          "\"x\" because it is currently in use.'")),
              "");
    EXPECT_EQ(query("select 1"), (Rows{{"1"}}));
    script("CREATE DATABASE Victim");
    StatementOutcome out = run("drop database victim");
    // The reported text is exactly the one given to sp_standin_fail, and the severity defaults to
    // 16.
    EXPECT_EQ(errorOf(out), "3702: Cannot drop database \"x\" because it is currently in use.");
    EXPECT_EQ(out.messages[0].severity, 16);
    // The failed drop leaves the database in place, so the second drop succeeds.
    EXPECT_EQ(query("select count(*) from master..sysdatabases where name='Victim'"),
              (Rows{{"1"}}));
    EXPECT_EQ(errorOf(run("drop database victim")), "");
}

// The extra arguments set severity 13 and a count of 2. The session's commit call and a COMMIT
// statement both match 'commit' and each uses up one, so the third commit succeeds.
TEST_F(FaultsTest, FaultCanHitTransactionRequestsAndRepeat) {
    run("exec sp_standin_fail N'commit', 1205, N'Deadlock victim.', 13, 2");
    session->beginTransaction();
    StatementOutcome first = session->commitTransaction(false);
    ASSERT_TRUE(first.failed);
    EXPECT_EQ(first.messages[0].number, 1205);
    EXPECT_EQ(first.messages[0].severity, 13);
    EXPECT_EQ(errorNumber(run("COMMIT")), 1205);
    EXPECT_EQ(errorOf(run("COMMIT")), "");
}

// sp_standin_statements lists what each session sent, with the spid in column 1 and the text in
// column 2. Transaction-manager requests show as <tm: ...> entries, and a batch that fails to
// parse still appears.
TEST_F(FaultsTest, StatementListShowsWhatEachSessionSent) {
    auto other = connect();
    run("exec sp_standin_reset");
    batch("select 1\nselect 2");
    session->beginTransaction();
    session->rollbackTransaction(false);
    batch(*other, "select 3 from");
    Rows all = query(*other, "exec sp_standin_statements");
    // There are five entries, so neither the reset nor the listing call itself is among them.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0][1], "51");
    EXPECT_EQ(all[0][2], "select 1");
    EXPECT_EQ(all[1][2], "select 2");
    EXPECT_EQ(all[2][2], "<tm: begin transaction>");
    EXPECT_EQ(all[3][2], "<tm: rollback transaction>");
    EXPECT_EQ(all[4][1], "52");
    EXPECT_EQ(all[4][2], "select 3 from");
    // A fragment argument filters the list without regard to case.
    EXPECT_EQ(query("exec sp_standin_statements N'SELECT 2'").size(), 1u);
}

// Forty batches of about 1 MiB each are sent. The list keeps at most 4 MiB of text in all, and
// each entry is cut at 64 KiB.
TEST_F(FaultsTest, TheStatementListIsBoundedInBytes) {
    run("exec sp_standin_reset");
    const std::string big = "select '" + std::string(1 << 20, 'x') + "'";
    for (int i = 0; i < 40; ++i) batch(big);
    Rows all = query("exec sp_standin_statements");
    std::size_t bytes = 0;
    for (const auto& row : all) bytes += row[2].size();
    EXPECT_LE(bytes, 4u << 20);
    ASSERT_FALSE(all.empty());
    // The size is 64 KiB plus the three UTF-8 bytes of the ellipsis appended after the cut.
    EXPECT_EQ(all.back()[2].size(), (64u << 10) + 3);  // cut, then "…"
    EXPECT_EQ(all.back()[2].substr(0, 9), "select 'x");
    // Reset empties the list.
    run("exec sp_standin_reset");
    EXPECT_TRUE(query("exec sp_standin_statements").empty());
}

// Delays: every matching statement waits (an empty fragment matches all); a cancel ends the
// wait; a count limits it; a reset forgets it.
TEST_F(FaultsTest, DelayHoldsMatchingStatementsUntilItsTimeOrACancel) {
    using Clock = std::chrono::steady_clock;
    // A 300 ms delay on 'select 7' holds that statement but not 'select 8'.
    EXPECT_EQ(errorOf(run("exec sp_standin_delay N'select 7', 300")), "");
    auto started = Clock::now();
    EXPECT_EQ(query("select 7"), (Rows{{"7"}}));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
    started = Clock::now();
    EXPECT_EQ(query("select 8"), (Rows{{"8"}}));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(250));

    // An empty fragment matches every statement, and the count of 1 lets the delay fire once. Only
    // the cancel keeps the 60 s wait from outlasting the test.
    EXPECT_EQ(errorOf(run("exec sp_standin_delay N'', 60000, 1")), "");
    auto pending =
        std::async(std::launch::async, [&] { return session->executeBatch("select 9"); });
    // The sleep gives the background batch time to enter the delay before the cancel arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session->cancel();
    EXPECT_TRUE(pending.get().cancelled);
    started = Clock::now();
    EXPECT_EQ(query("select 10"), (Rows{{"10"}}));  // the count of one is used up
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(250));
    // After the reset, the earlier 'select 7' delay no longer applies.
    run("exec sp_standin_reset");
    started = Clock::now();
    EXPECT_EQ(query("select 7"), (Rows{{"7"}}));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(250));
}

// A stall holds the statement, cancels included, until released; other sessions go on.
TEST_F(FaultsTest, StallHoldsAStatementUntilReleased) {
    // other is the second session, spid 52, which the kill below targets.
    auto other = connect();
    EXPECT_EQ(errorOf(run("exec sp_standin_stall N'select 11'")), "");
    auto pending = std::async(std::launch::async, [&] { return other->executeBatch("select 11"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other->cancel();
    // Unlike a delay, a stall ignores the cancel, so after 300 ms the batch is still pending.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(query("select 12"), (Rows{{"12"}}));  // the server answers others meanwhile
    // The held statement is already listed, once.
    EXPECT_EQ(query("exec sp_standin_statements N'select 11'").size(), 1u);
    EXPECT_EQ(errorOf(run("exec sp_standin_release")), "");
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(pending.get().cancelled);  // the cancel is answered after the release
    // That one statement used up the stall, so running it again answers at once.
    EXPECT_EQ(query(*other, "select 11"), (Rows{{"11"}}));  // one statement only

    // Killing the held session ends the stall too.
    EXPECT_EQ(errorOf(run("exec sp_standin_stall N'select 13'")), "");
    auto held = std::async(std::launch::async, [&] { return other->executeBatch("select 13"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Killing spid 52 ends the held batch, and its last statement fails with 596.
    EXPECT_EQ(errorOf(run("exec sp_standin_kill 52")), "");
    ASSERT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(errorNumber(held.get().statements.back()), 596);
    // An empty fragment is refused for a stall, with error 50000.
    EXPECT_EQ(errorNumber(run("exec sp_standin_stall N''")), 50000);
}

// sp_standin_kill calls the session's kill handler, and later statements on that session fail with
// 596. An unknown spid gives 6106.
TEST_F(FaultsTest, KillProcedureEndsASession) {
    auto other = connect();
    bool killed = false;
    other->setKillHandler([&] { killed = true; });
    EXPECT_EQ(errorOf(run("exec sp_standin_kill 52")), "");
    EXPECT_TRUE(killed);
    EXPECT_EQ(errorNumber(run(*other, "select 1")), 596);
    EXPECT_EQ(errorNumber(run("exec sp_standin_kill 99")), 6106);
}

}  // namespace
}  // namespace standin::testing
