// The connection layer against the stand-in, through unixODBC and FreeTDS.
#include <gtest/gtest.h>

#include <chrono>

#include "db/Connection.h"
#include "db/OdbcHandles.h"
#include "db/QueryHelpers.h"
#include "support/StandinProcess.h"

namespace qk::db {
namespace {

// The fixture starts one server for the whole suite and builds database qktest with a table whose
// names and values are Chinese. gtest makes a new fixture object per test, so each test gets its
// own conn_, opened on master, and settings such as the query timeout end with the test. The
// server and table are shared, so a test that adds rows removes them again.
class LiveConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::StandinProcess();
        std::string error;
        ASSERT_TRUE(server_->start({}, &error)) << error;
        Connection setup;
        DbError dbError;
        ASSERT_TRUE(setup.open(text("master"), dbError)) << dbError.description();
        ASSERT_TRUE(setup.execute("create database qktest", dbError)) << dbError.description();
        ASSERT_TRUE(setup.execute(
            "create table qktest..账套 (编号 varchar(10) primary key, 名称 nvarchar(40) null, "
            "n int null)",
            dbError))
            << dbError.description();
        // The second row leaves 名称 and n NULL so that reading can check NULL values.
        ASSERT_TRUE(
            setup.execute("insert into qktest..账套 values ('001', N'演示账套', 7), "
                          "('002', null, null)",
                          dbError))
            << dbError.description();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // An empty password argument means the server's sa password, and any other value, such as
    // "wrong", is sent instead, so this helper can never send an empty password.
    static ConnectionText text(const std::string& database, const std::string& password = {}) {
        return {server_->server(), database, "SA",
                password.empty() ? server_->saPassword() : password};
    }
    void SetUp() override {
        DbError error;
        ASSERT_TRUE(conn_.open(text("master"), error)) << error.description();
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so the server lives as long as
    // the suite.
    static test::StandinProcess* server_;
    Connection conn_;
};

test::StandinProcess* LiveConnection::server_ = nullptr;

// Every value comes back as text, so the int 7 reads "7", and NULL comes back as std::nullopt.
// columnIndex ignores letter case, so "N" finds column n at index 2.
TEST_F(LiveConnection, ReadsChineseNamesValuesNullsAndInts) {
    Recordset rs;
    DbError error;
    ASSERT_TRUE(conn_.query("select 编号, 名称, n from qktest..账套 order by 编号", rs, error))
        << error.description();
    ASSERT_EQ(rs.columns, (std::vector<std::string>{"编号", "名称", "n"}));
    ASSERT_EQ(rs.rows.size(), 2u);
    EXPECT_EQ(rs.rows[0][0], Value("001"));
    EXPECT_EQ(rs.rows[0][1], Value("演示账套"));
    EXPECT_EQ(rs.rows[0][2], Value("7"));
    EXPECT_EQ(rs.rows[1][1], std::nullopt);
    EXPECT_EQ(rs.columnIndex("名称"), 1);
    EXPECT_EQ(rs.columnIndex("N"), 2);
}

// LookupFieldValue gives nullopt both for a missing row (009) and for a NULL field (002), and
// NullToStr turns that into an empty string. QueryFieldValue instead gives an empty Value when its
// query returns no row.
TEST_F(LiveConnection, LookupAndQueryHelpersDistinguishNoRowFromNull) {
    auto missing = LookupFieldValue("编号", "qktest..账套", "编号='009'", conn_);
    ASSERT_TRUE(missing.ok()) << missing.error.description();
    EXPECT_EQ(missing.value, std::nullopt);
    auto nullField = LookupFieldValue("名称", "qktest..账套", "编号='002'", conn_);
    ASSERT_TRUE(nullField.ok());
    EXPECT_EQ(nullField.value, std::nullopt);
    EXPECT_EQ(NullToStr(nullField.value), "");
    auto noRow = QueryFieldValue("编号", "select 编号 from qktest..账套 where 1=0", conn_);
    ASSERT_TRUE(noRow.ok());
    EXPECT_EQ(noRow.value, Value(""));
    auto found = QueryFieldValue("名称", "select 名称 from qktest..账套 where 编号='001'", conn_);
    EXPECT_EQ(NullToStr(found.value), "演示账套");
}

// An unknown table gives native error 208 and the server's message without driver tags, and the
// failing lookup reports not ok.
TEST_F(LiveConnection, ServerErrorsKeepNumberAndPlainText) {
    Recordset rs;
    DbError error;
    EXPECT_FALSE(conn_.query("select name from nosuch", rs, error));
    EXPECT_EQ(error.nativeError(), 208);
    EXPECT_EQ(error.description(), "Invalid object name 'nosuch'.");
    auto lookup = LookupFieldValue("name", "nosuch", "1=1", conn_);
    EXPECT_FALSE(lookup.ok());
    // The connection stays usable after an error.
    EXPECT_TRUE(conn_.query("select 1 as one", rs, error = DbError{})) << error.description();
}

// The refused login carries 18456 and leaves the connection closed.
TEST_F(LiveConnection, WrongPasswordIsRefusedWith18456) {
    Connection other;
    DbError error;
    EXPECT_FALSE(other.open(text("master", "wrong"), error));
    EXPECT_EQ(error.nativeError(), 18456);
    EXPECT_NE(error.description().find("Login failed for user"), std::string::npos)
        << error.description();
    EXPECT_FALSE(other.isOpen());
}

// The retry after a newer Microsoft driver, through the driver manager: that driver is not
// installed here, so its login fails (not with 18456) and the next driver is tried.
TEST_F(LiveConnection, FailedLoginThroughANewerMicrosoftDriverTriesTheNextDriver) {
    // chooseDriver names the driver that works here. It is listed second, after the one that
    // fails.
    const std::string here = odbc::chooseDriver();
    Connection retried;
    retried.setDrivers({"{ODBC Driver 18 for SQL Server}", here});
    DbError error;
    EXPECT_TRUE(retried.open(text("master"), error)) << error.description();

    Connection notRetried;  // any other driver is not tried again
    // A failure through a driver other than a newer Microsoft one ends the attempt, so the working
    // driver after it is never reached and the error is not a refusal.
    notRetried.setDrivers({"{No Such Driver}", here});
    EXPECT_FALSE(notRetried.open(text("master"), error = DbError{}));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.nativeError(), 18456);
}

// Row 101 is rolled back and row 102 committed, so the count over both keys must be 1. The last
// delete puts the shared table back to its two rows.
TEST_F(LiveConnection, TransactionsCommitAndRollBack) {
    DbError error;
    ASSERT_TRUE(conn_.beginTransaction(error));
    ASSERT_TRUE(conn_.execute("insert into qktest..账套 (编号) values ('101')", error));
    ASSERT_TRUE(conn_.rollback(error)) << error.description();
    ASSERT_TRUE(conn_.beginTransaction(error));
    // execute writes the affected row count through the optional pointer, and the starting -1
    // shows whether it was written at all.
    std::int64_t count = -1;
    ASSERT_TRUE(conn_.execute("insert into qktest..账套 (编号) values ('102')", error, &count));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(conn_.commit(error)) << error.description();
    auto kept = QueryFieldValue("c",
                                "select count(*) as c from qktest..账套 where 编号 in "
                                "('101','102')",
                                conn_);
    EXPECT_EQ(kept.value, Value("1"));
    conn_.execute("delete qktest..账套 where 编号='102'", error);
}

// A 1-second timeout on a 5-second wait must fail with SQLSTATE HYT00.
TEST_F(LiveConnection, QueryTimeoutEndsASlowStatementAndTheConnectionGoesOn) {
    conn_.setQueryTimeout(1);
    DbError error;
    EXPECT_FALSE(conn_.execute("waitfor delay '00:00:05'", error));
    EXPECT_EQ(error.sqlState(), "HYT00") << error.description();
    EXPECT_FALSE(conn_.isBroken());  // the server answered the cancel
    Recordset rs;
    EXPECT_TRUE(conn_.query("select 2 as two", rs, error = DbError{})) << error.description();
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][0], Value("2"));
}

// The call to sp_standin_backup_fault with 300 sets up the slow backup of qktest that the timing
// check below relies on.
TEST_F(LiveConnection, WatchedBatchHandsOverMessagesAsTheyArriveAndHasItsOwnTimeOut) {
    DbError error;
    ASSERT_TRUE(conn_.execute("exec sp_standin_backup_fault N'qktest', N'slow', 300", error))
        << error.description();
    conn_.setQueryTimeout(1);  // the watched batch keeps its own
    std::vector<DiagRecord> seen;
    std::vector<double> when;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The callback is called with each diagnostic record while the batch is still running, and
    // stores the record and the seconds since start.
    const bool ok = conn_.executeWatched(
        "BACKUP DATABASE qktest TO DISK = N'qktest.bak' WITH INIT, STATS = 25", 0,
        [&](const DiagRecord& message) {
            seen.push_back(message);
            when.push_back(since());
        },
        error);
    const double total = since();
    ASSERT_TRUE(ok) << error.description();
    std::vector<int> numbers;
    for (const DiagRecord& message : seen) numbers.push_back(message.nativeError);
    // The expected list is the whole message sequence, in order.
    EXPECT_EQ(numbers, (std::vector<int>{3211, 3211, 3211, 3211, 4035, 4035, 3014}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(DbError{{seen[0]}}.description(), "25 percent processed.");
    // Three steps of 300 ms follow the first message: it arrived long before the end.
    EXPECT_LT(when[0], total - 0.45);

    // With 0, the 2-second wait succeeds although conn_ has a 1-second timeout, so the
    // connection's timeout does not apply. With 1, the 5-second wait ends with HYT00.
    EXPECT_TRUE(conn_.executeWatched("waitfor delay '00:00:02'", 0, nullptr, error))
        << error.description();
    EXPECT_FALSE(conn_.executeWatched("waitfor delay '00:00:05'", 1, nullptr, error));
    EXPECT_EQ(error.sqlState(), "HYT00");
}

// Backing up the offline database gives two records. descriptionBesides skips the records whose
// number is in the set, 3013 here, and returns the other's text. An error without records gives an
// empty string.
TEST_F(LiveConnection, DescriptionBesidesSkipsTheGenericTerminationMessage) {
    DbError error;
    ASSERT_TRUE(conn_.execute("create database qkoff", error)) << error.description();
    ASSERT_TRUE(conn_.execute("alter database qkoff set offline", error)) << error.description();
    EXPECT_FALSE(conn_.execute("BACKUP DATABASE qkoff TO DISK = N'qkoff.bak'", error));
    ASSERT_EQ(error.records.size(), 2u);
    EXPECT_EQ(error.descriptionBesides({3013}),
              "Database 'qkoff' cannot be opened because it is offline.");
    EXPECT_EQ(DbError{}.descriptionBesides({3013}), "");
}

// A server that stops answering (a stall holds the statement and the answer to the cancel):
// the statement ends once, at the time-out and a short wait for the cancel, not after twice
// the time-out; the error says so; the connection counts as broken and opens again.
TEST_F(LiveConnection, StalledServerIsReportedOnceAtTheQueryTimeout) {
    // A second connection sets up the stall and later releases it, because conn_ is the one being
    // held.
    Connection control;
    DbError error;
    ASSERT_TRUE(control.open(text("master"), error)) << error.description();
    ASSERT_TRUE(control.execute("exec sp_standin_stall N'select 42 as stalled'", error));
    // The bounds of 2 s and 3.5 s leave room for the short wait for the cancel, but not for a
    // second 2-second timeout.
    conn_.setQueryTimeout(2);
    Recordset rs;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn_.query("select 42 as stalled", rs, error = DbError{}));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(2));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3500));  // FreeTDS alone: 4 s
    EXPECT_TRUE(error.timedOut());
    // The description must be exactly TimeoutText(2), the text built from the timeout in seconds.
    EXPECT_EQ(error.description(), TimeoutText(2));
    EXPECT_TRUE(conn_.isBroken());
    // The stall is released first, then conn_ is reopened and must answer queries again.
    ASSERT_TRUE(control.execute("exec sp_standin_release", error = DbError{}));
    ASSERT_TRUE(conn_.reopen(error)) << error.description();
    EXPECT_FALSE(conn_.isBroken());
    EXPECT_TRUE(conn_.query("select 2 as two", rs, error)) << error.description();
}

// The password holding ';', braces and '=' must survive the quoting in the connection string. This
// test needs its own server, because the password is set with setSaPassword before start.
TEST(LivePassword, PasswordWithSemicolonAndBracesConnects) {
    test::StandinProcess server;
    server.setSaPassword("p;w{x}=y");
    std::string startError;
    ASSERT_TRUE(server.start({}, &startError)) << startError;
    Connection conn;
    DbError error;
    EXPECT_TRUE(conn.open({server.server(), "master", "sa", "p;w{x}=y"}, error))
        << error.description();
}

}  // namespace
}  // namespace qk::db
