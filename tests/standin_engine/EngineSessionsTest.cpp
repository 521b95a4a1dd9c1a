// Logins, sessions, transactions, waiting for another session's transaction,
// cancel, and ending sessions by force.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "EngineHarness.h"

namespace standin::testing {
namespace {

using namespace std::chrono_literals;

// Every test starts with Work holding parents 1 and 2 and one child (10, 1). Deleting parent 1
// therefore breaks FK_Child_Parent, while parent 2 is free to delete.
class SessionsTest : public EngineTest {
protected:
    void SetUp() override {
        open();
        script(
            "CREATE DATABASE Work\nGO\nUSE Work\nGO\n"
            "CREATE TABLE Parent (pid int NOT NULL PRIMARY KEY)\n"
            "CREATE TABLE Child (cid int NOT NULL PRIMARY KEY, pid int NOT NULL"
            " CONSTRAINT FK_Child_Parent REFERENCES Parent (pid))\n"
            "INSERT INTO Parent VALUES (1), (2)\nINSERT INTO Child VALUES (10, 1)");
    }
    // The Work.. prefix lets the count run from any session, whatever its current database. An
    // empty result gives "" instead of indexing past the end.
    std::string count(Session& on, const std::string& table) {
        Rows rows = query(on, "select count(*) from Work.." + table);
        return rows.empty() ? "" : rows[0][0];
    }
};

// "Secret" differs from the password only in case and still fails with 18456 at severity 14. The
// uppercase "SA" gets past the user check and fails only on the missing database, with 4060.
TEST_F(SessionsTest, LoginChecksUserPasswordAndDatabase) {
    LoginResult wrong = engine->login("sa", "Secret", "");
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ(wrong.error->number, 18456);
    EXPECT_EQ(wrong.error->severity, 14);
    EXPECT_EQ(wrong.error->text, "Login failed for user 'sa'.");
    EXPECT_FALSE(wrong.session);
    LoginResult missing = engine->login("SA", "secret", "NoSuchDb");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->number, 4060);
    EXPECT_EQ(missing.error->text,
              "Cannot open database \"NoSuchDb\" requested by the login. The login failed.");
    // The database name matches regardless of case: "work" opens, and the session reports the
    // stored spelling "Work".
    auto second = connect("work");
    EXPECT_EQ(second->spid(), 52);
    EXPECT_EQ(second->currentDatabase(), "Work");
    // After the session with spid 52 disconnects, the next connect gets 52 again, so a freed spid
    // is handed out again.
    second->disconnect();
    EXPECT_EQ(connect()->spid(), 52);
}

TEST_F(SessionsTest, UseChangesTheCurrentDatabase) {
    // `newDatabase` carries the stored spelling. A failed USE (911) leaves the current database as
    // it was.
    StatementOutcome out = run("USE work");
    EXPECT_EQ(out.newDatabase, std::optional<std::string>("Work"));
    EXPECT_EQ(session->currentDatabase(), "Work");
    EXPECT_EQ(query("select count(*) from Parent"), (Rows{{"2"}}));
    EXPECT_EQ(errorNumber(run("USE nowhere")), 911);
    EXPECT_EQ(session->currentDatabase(), "Work");
}

TEST_F(SessionsTest, TransactionStatementsCountAndReport) {
    // The eight statements run from index 0 to 7. The nested BEGIN at 2 raises @@TRANCOUNT to 2
    // without a Begin event, and the COMMIT at 4 lowers it to 1 without a Commit event. The
    // ROLLBACK at 6 brings it to 0 and undoes the insert of 3, so Parent still counts 2.
    BatchOutcome b = batch(
        "BEGIN TRAN\nINSERT INTO Work..Parent VALUES (3)\nBEGIN TRAN\nselect @@TRANCOUNT\n"
        "COMMIT\nselect @@TRANCOUNT\nROLLBACK\nselect @@TRANCOUNT");
    ASSERT_EQ(b.statements.size(), 8u);
    EXPECT_EQ(b.statements[0].tranEvents, std::vector<TranEvent>{TranEvent::Begin});
    EXPECT_TRUE(b.statements[2].tranEvents.empty());
    EXPECT_EQ(rowsOf(b.statements[3]), (Rows{{"2"}}));
    EXPECT_TRUE(b.statements[4].tranEvents.empty());
    EXPECT_EQ(rowsOf(b.statements[5]), (Rows{{"1"}}));
    EXPECT_EQ(b.statements[6].tranEvents, std::vector<TranEvent>{TranEvent::Rollback});
    EXPECT_EQ(rowsOf(b.statements[7]), (Rows{{"0"}}));
    EXPECT_EQ(count(*session, "Parent"), "2");
    // With @@TRANCOUNT at 0, COMMIT fails with 3902 and ROLLBACK TRAN fails with 3903.
    EXPECT_EQ(errorOf(run("COMMIT")),
              "3902: The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    EXPECT_EQ(errorNumber(run("ROLLBACK TRAN")), 3903);
}

TEST_F(SessionsTest, TransactionManagerRequestsReportTheirEvents) {
    EXPECT_EQ(session->beginTransaction().tranEvents, std::vector<TranEvent>{TranEvent::Begin});
    EXPECT_EQ(errorOf(run("INSERT INTO Work..Parent VALUES (3)")), "");
    // The true call reports Commit followed by Begin, so the insert of 4 lands in a new
    // transaction. `rollbackTransaction(false)` undoes it, leaving 1, 2, 3 and a transaction count
    // of 0.
    EXPECT_EQ(session->commitTransaction(true).tranEvents,
              (std::vector<TranEvent>{TranEvent::Commit, TranEvent::Begin}));
    EXPECT_EQ(errorOf(run("INSERT INTO Work..Parent VALUES (4)")), "");
    EXPECT_EQ(session->rollbackTransaction(false).tranEvents,
              std::vector<TranEvent>{TranEvent::Rollback});
    EXPECT_EQ(query("select pid from Work..Parent order by pid"), (Rows{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(query("select @@trancount"), (Rows{{"0"}}));
}

TEST_F(SessionsTest, ForeignKeyErrorEndsOnlyTheStatement) {
    // Statement 2 fails while the transaction stays open: @@trancount is still 1 at statement 3,
    // and the COMMIT keeps the insert of 5 and parent 1.
    BatchOutcome b = batch(
        "BEGIN TRAN\nINSERT INTO Work..Parent VALUES (5)\nDELETE FROM Work..Parent WHERE pid=1\n"
        "select @@trancount");
    ASSERT_EQ(b.statements.size(), 4u);
    const StatementOutcome& failed = b.statements[2];
    EXPECT_TRUE(failed.failed);
    // The conflict gives exactly two messages: 547 with the constraint details, then 3621.
    ASSERT_EQ(failed.messages.size(), 2u);
    EXPECT_EQ(failed.messages[0].number, 547);
    EXPECT_EQ(failed.messages[0].text,
              "The DELETE statement conflicted with the REFERENCE constraint \"FK_Child_Parent\". "
              "The conflict occurred in database \"Work\", table \"dbo.Child\", column 'pid'.");
    EXPECT_EQ(failed.messages[1].number, 3621);
    EXPECT_EQ(failed.messages[1].text, "The statement has been terminated.");
    EXPECT_EQ(rowsOf(b.statements[3]), (Rows{{"1"}}));
    EXPECT_EQ(errorOf(run("COMMIT")), "");
    EXPECT_EQ(query("select pid from Work..Parent order by pid"), (Rows{{"1"}, {"2"}, {"5"}}));
    StatementOutcome insert = run("INSERT INTO Work..Child VALUES (11, 9)");
    EXPECT_EQ(
        errorOf(insert),
        "547: The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_Child_Parent\". "
        "The conflict occurred in database \"Work\", table \"dbo.Parent\", column 'pid'.");
    // Child 11 refers to parent 9, which does not exist, so it is rejected and Child keeps its
    // single row.
    EXPECT_EQ(count(*session, "Child"), "1");
}

TEST_F(SessionsTest, DatabaseStatementsAreRefusedInsideATransaction) {
    // Inside an open transaction, DROP DATABASE gives 574, and ALTER DATABASE and CREATE DATABASE
    // give 226. The transaction stays at count 1, and the drop succeeds only after ROLLBACK.
    batch("BEGIN TRAN");
    EXPECT_EQ(errorOf(run("DROP DATABASE Work")),
              "574: DROP DATABASE statement cannot be used inside a user transaction.");
    EXPECT_EQ(errorOf(run("ALTER DATABASE Work SET SINGLE_USER WITH ROLLBACK IMMEDIATE")),
              "226: ALTER DATABASE statement not allowed within multi-statement transaction.");
    EXPECT_EQ(errorNumber(run("CREATE DATABASE Later")), 226);
    EXPECT_EQ(query("select @@trancount"), (Rows{{"1"}}));
    batch("ROLLBACK");
    EXPECT_EQ(errorOf(run("DROP DATABASE Work")), "");
}

TEST_F(SessionsTest, DatabaseInUseCannotBeDropped) {
    // Another session whose current database is Work blocks the drop with 3702. So does the main
    // session's own USE Work. Only after USE master does the drop go through.
    auto other = connect("Work");
    EXPECT_EQ(errorOf(run("drop database Work")),
              "3702: Cannot drop database \"Work\" because it is currently in use.");
    other->disconnect();
    run("USE Work");
    EXPECT_EQ(errorNumber(run("drop database Work")), 3702);
    run("USE master");
    EXPECT_EQ(errorOf(run("drop database Work")), "");
    // Dropping the database a second time fails with 3701 at severity 11. The system database msdb
    // is refused with 3708.
    StatementOutcome missing = run("drop database Work");
    ASSERT_FALSE(missing.messages.empty());
    EXPECT_EQ(missing.messages[0].severity, 11);
    EXPECT_EQ(errorOf(missing),
              "3701: Cannot drop the database 'Work', because it does not exist or you do not have "
              "permission.");
    EXPECT_EQ(errorNumber(run("drop database msdb")), 3708);
}

TEST_F(SessionsTest, OtherSessionsWaitForAnOpenTransaction) {
    // The main session keeps an uncommitted insert of 7. The reader's count blocks until COMMIT,
    // then sees 1, 2 and 7, which is 3 rows.
    batch("BEGIN TRAN\nINSERT INTO Work..Parent VALUES (7)");
    auto reader = connect();
    std::atomic<bool> done{false};
    // The lambda captures `reader` and `done` by reference. `result.get()` waits for it before
    // they leave scope.
    auto result = std::async(std::launch::async, [&] {
        Rows rows = query(*reader, "select count(*) from Work..Parent");
        done = true;
        return rows;
    });
    // The test relies on the read still being blocked 150 ms later. `done` is atomic because the
    // other thread writes it.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(done);
    batch("COMMIT");
    EXPECT_EQ(result.get(), (Rows{{"3"}}));
}

TEST_F(SessionsTest, ReadsOfWhatTheTransactionDidNotChangeGoOn) {
    // Other and its one row exist before the transaction begins, so the transaction never touches
    // them.
    script(
        "CREATE DATABASE Other\nGO\nCREATE TABLE Other..T (id int)\nINSERT INTO Other..T VALUES "
        "(1)");
    batch("BEGIN TRAN\nINSERT INTO Work..Parent VALUES (7)");
    auto reader = connect();
    // The default of -1 waits without limit. After SET LOCK_TIMEOUT 100, a blocked statement fails
    // with 1222 after about 100 ms instead of hanging.
    EXPECT_EQ(query(*reader, "select @@lock_timeout"),
              (Rows{{"-1"}}));  // waits for ever by default
    batch(*reader, "SET LOCK_TIMEOUT 100");
    // A constant select, another database, the untouched Child table, and catalogue reads in
    // master and Work all go ahead. Blocking applies to the tables the transaction changed and to
    // any write.
    EXPECT_EQ(query(*reader, "select 1"), (Rows{{"1"}}));
    EXPECT_EQ(query(*reader, "select count(*) from Other..T"), (Rows{{"1"}}));
    EXPECT_EQ(query(*reader, "select count(*) from Work..Child"), (Rows{{"1"}}));
    EXPECT_EQ(query(*reader, "select count(*) from master..sysdatabases where name = 'Work'"),
              (Rows{{"1"}}));
    EXPECT_EQ(query(*reader, "select count(*) from Work..sysobjects where name = 'Parent'"),
              (Rows{{"1"}}));
    // What the transaction changed, and any write, wait for its end.
    EXPECT_EQ(errorNumber(run(*reader, "select count(*) from Work..Parent")), 1222);
    // This write goes to Other..T, which the transaction never touched, and it still times out
    // with 1222.
    EXPECT_EQ(errorNumber(run(*reader, "INSERT INTO Other..T VALUES (2)")), 1222);
    batch("COMMIT");
    // Once the commit is done, the reader sees the inserted 7, giving 3.
    EXPECT_EQ(count(*reader, "Parent"), "3");
}

TEST_F(SessionsTest, WaitingEndsWithLockTimeoutOrCancel) {
    batch("BEGIN TRAN\nDELETE FROM Work..Child");
    auto waiter = connect();
    // SET and select share one batch, and `run` returns the last statement's outcome, so the 1222
    // comes from the select.
    EXPECT_EQ(errorOf(run(*waiter, "SET LOCK_TIMEOUT 50\nselect count(*) from Work..Child")),
              "1222: Lock request time out period exceeded.");
    // -1 restores waiting without limit, so only cancel can end the next read.
    batch(*waiter, "SET LOCK_TIMEOUT -1");
    // `executeBatch` is called directly because `batch` would report the expected cancel as a test
    // failure.
    auto pending = std::async(std::launch::async,
                              [&] { return waiter->executeBatch("select * from Work..Child"); });
    std::this_thread::sleep_for(50ms);
    waiter->cancel();
    EXPECT_TRUE(pending.get().cancelled);
    batch("ROLLBACK");
    // The rollback restores the deleted child, and the cancelled session still answers: the count
    // is 1.
    EXPECT_EQ(count(*waiter, "Child"), "1");
}

TEST_F(SessionsTest, CancelStopsWaitfor) {
    // The 30-second WAITFOR must end within 10 s of a cancel sent after 50 ms. The session then
    // runs select 2 normally.
    auto started = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, [&] {
        return session->executeBatch("WAITFOR DELAY '00:00:30'\nselect 1");
    });
    std::this_thread::sleep_for(50ms);
    session->cancel();
    BatchOutcome outcome = pending.get();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(query("select 2"), (Rows{{"2"}}));
}

TEST_F(SessionsTest, CancelInterruptsARunningQuery) {
    load("many:200");
    auto pending = std::async(std::launch::async, [&] {
        // The four-way cross join of master..sysdatabases yields the fourth power of the database
        // count in rows, which keeps the query running long enough to be cancelled.
        return session->executeBatch(
            "select count(*) from master..sysdatabases a inner join master..sysdatabases b"
            " on 1=1 inner join master..sysdatabases c on 1=1 inner join"
            " master..sysdatabases d on 1=1");
    });
    std::this_thread::sleep_for(50ms);
    session->cancel();
    EXPECT_TRUE(pending.get().cancelled);
    // After the cancel the session still works, and Work is untouched.
    EXPECT_EQ(query("select count(*) from Work..Parent"), (Rows{{"2"}}));
}

TEST_F(SessionsTest, SingleUserWithRollbackImmediateEndsTheOtherUsers) {
    // The victim has Work as its current database and an open insert of 8. The kill handler counts
    // how often the engine ends the victim.
    auto victim = connect("Work");
    std::atomic<int> kills{0};
    victim->setKillHandler([&] { ++kills; });
    batch(*victim, "BEGIN TRAN\nINSERT INTO Parent VALUES (8)");
    // ROLLBACK IMMEDIATE returns with no error at once. It calls the handler exactly once, the
    // victim's next batch fails with 596, and the insert of 8 is rolled back, so Parent counts 2.
    EXPECT_EQ(errorOf(run("alter database Work set single_user with rollback immediate ")), "");
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(errorNumber(run(*victim, "select 1")), 596);
    EXPECT_EQ(count(*session, "Parent"), "2");
    EXPECT_EQ(query("select DATABASEPROPERTY('Work','IsSingleUser')"), (Rows{{"1"}}));
    // `first` takes the only place in the single-user database. A second login to Work, a USE
    // Work, or a three-part read from another session each get 924.
    auto first = connect("Work");
    LoginResult second = engine->login("sa", "secret", "Work");
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->number, 924);
    auto third = connect();
    EXPECT_EQ(errorOf(run(*third, "USE Work")),
              "924: Database 'Work' is already open and can only have one user at a time.");
    EXPECT_EQ(errorNumber(run(*third, "select * from Work..Parent")), 924);
    // Once the only user leaves, the main session can drop Work.
    first->disconnect();
    EXPECT_EQ(errorOf(run("drop database Work")), "");
}

TEST_F(SessionsTest, AlterWithNoWaitRefusesWhileOthersUseTheDatabase) {
    auto other = connect("Work");
    // With another user in Work, NO_WAIT refuses with two messages: 5070, then 5069. An unknown
    // database gives 5011.
    StatementOutcome out = run("ALTER DATABASE Work SET OFFLINE WITH NO_WAIT");
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].number, 5070);
    EXPECT_EQ(out.messages[1].number, 5069);
    EXPECT_EQ(errorNumber(run("ALTER DATABASE Nowhere SET ONLINE")), 5011);
}

TEST_F(SessionsTest, AlterWithoutTerminationWaitsForTheOtherUsers) {
    auto other = connect("Work");
    auto pending = std::async(std::launch::async, [&] {
        return session->executeBatch("ALTER DATABASE Work SET SINGLE_USER");
    });
    // Without a termination option, the ALTER is still pending after 100 ms. It finishes with no
    // error once the other session disconnects.
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
    other->disconnect();
    BatchOutcome outcome = pending.get();
    ASSERT_EQ(outcome.statements.size(), 1u);
    EXPECT_EQ(errorOf(outcome.statements[0]), "");
    EXPECT_EQ(query("select DATABASEPROPERTYEX('Work','UserAccess')"), (Rows{{"SINGLE_USER"}}));
}

TEST_F(SessionsTest, ImplicitTransactionsStartAtTheFirstChange) {
    // In the INSERT's outcome, the INSERT reports the Begin event, and @@trancount is then 1. The
    // ROLLBACK undoes the 6 and the SET turns the mode back off, leaving Parent at 2.
    BatchOutcome b = batch(
        "SET IMPLICIT_TRANSACTIONS ON\nINSERT INTO Work..Parent VALUES (6)\nselect @@trancount");
    ASSERT_EQ(b.statements.size(), 3u);
    EXPECT_EQ(b.statements[1].tranEvents, std::vector<TranEvent>{TranEvent::Begin});
    EXPECT_EQ(rowsOf(b.statements[2]), (Rows{{"1"}}));
    batch("ROLLBACK\nSET IMPLICIT_TRANSACTIONS OFF");
    EXPECT_EQ(count(*session, "Parent"), "2");
}

TEST_F(SessionsTest, DisconnectRollsBackOpenWork) {
    auto other = connect();
    // Disconnecting with an uncommitted delete undoes it, so Child counts 1 again.
    batch(*other, "BEGIN TRAN\nDELETE FROM Work..Child");
    other->disconnect();
    EXPECT_EQ(count(*session, "Child"), "1");
}

}  // namespace
}  // namespace standin::testing
