// Transactions, time-outs, cancels, half-read statements, killed sessions and malformed
// packets: the connection-control paths of the TDS front end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "db/Connection.h"
#include "standin_tds/InProcessServer.h"
#include "standin_tds/OdbcClient.h"
#include "standin_tds/PacketBuilders.h"
#include "tds/Packets.h"

using namespace standin;
using namespace standin::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Each test gets a new in-process server that answers "select 1" with one int row, plus an ODBC
// connection already logged in. The engine's call log is cleared after the login, so each test
// sees only its own calls.
class TdsControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.listening);
        fake.engine.answer(
            "select 1",
            batchOf({selectOutcome(resultOf({{"", ColumnType::Int}}, {{std::int64_t{1}}}))}));
        ASSERT_TRUE(raw.connect(fake.odbcText("Secret#1"))) << raw.lastError().message;
        fake.engine.clearCalls();
    }

    // Runs select 1 on a new statement; it passes only when the connection still works end to end.
    void expectUsable() {
        std::vector<std::string> values;
        ASSERT_TRUE(raw.queryColumn("select 1", values)) << raw.lastError().message;
        EXPECT_EQ(values, std::vector<std::string>{"1"});
    }

    template <typename Condition>
    static bool waitUntil(Condition condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline && !condition())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    }

    bool waitForCall(const std::string& call) {
        return waitUntil([&] { return fake.engine.sawCall(call); });
    }

    // Runs SQL on a statement the test owns, so the test can read its diagnostics or cancel it;
    // the length is given in characters.
    SQLRETURN execute(SQLHSTMT statement, const std::string& sql) {
        auto text = toSqlWide(sql);
        return SQLExecDirectW(statement, text.data(), static_cast<SQLINTEGER>(text.size()));
    }

    InProcessServer fake;
    OdbcConnection raw;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// The whole call log is compared, so any extra, missing or reordered transaction request fails the
// test.
TEST_F(TdsControl, OdbcTransactionCallsBecomeTransactionRequests) {
    auto autocommit = [&](bool on) {
        return SQLSetConnectAttrW(
            raw.dbc(), SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
            SQL_IS_UINTEGER);
    };
    ASSERT_TRUE(SQL_SUCCEEDED(autocommit(false)));
    expectUsable();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, raw.dbc(), SQL_COMMIT)));
    expectUsable();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, raw.dbc(), SQL_ROLLBACK)));
    ASSERT_TRUE(SQL_SUCCEEDED(autocommit(true)));
    expectUsable();
    EXPECT_EQ(fake.engine.calls(),
              (std::vector<std::string>{"begin", "batch:select 1", "commit:1", "batch:select 1",
                                        "rollback:1", "rollback:0", "batch:select 1"}));
}

// Only the first two calls are pinned; rollback:1 is searched for from the third call on, since
// other calls may come between.
TEST_F(TdsControl, TheWrapperCommitsAndRollsBack) {
    qk::db::Connection connection;
    qk::db::DbError error;
    ASSERT_TRUE(connection.open(fake.text("Secret#1"), error)) << error.description();
    fake.engine.clearCalls();
    ASSERT_TRUE(connection.beginTransaction(error)) << error.description();
    ASSERT_TRUE(connection.commit(error)) << error.description();
    ASSERT_TRUE(connection.beginTransaction(error)) << error.description();
    ASSERT_TRUE(connection.rollback(error)) << error.description();
    const auto calls = fake.engine.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "begin");
    EXPECT_EQ(calls[1], "commit:1");
    EXPECT_NE(std::find(calls.begin() + 2, calls.end(), "rollback:1"), calls.end());
}

// A 1-second query time-out on the slow batch must fail with HYT00 well within 10 s, reach the
// engine as a cancel, and leave the connection usable.
TEST_F(TdsControl, AQueryTimeOutCancelsTheStatementAndKeepsTheConnection) {
    SQLHSTMT statement = raw.statement(1);
    const auto start = Clock::now();
    EXPECT_EQ(execute(statement, kSlowSql), SQL_ERROR);
    EXPECT_EQ(firstDiag(SQL_HANDLE_STMT, statement).sqlState, "HYT00");
    EXPECT_LT(secondsSince(start), 10.0);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    EXPECT_TRUE(fake.engine.sawCall("cancel"));
    expectUsable();
}

TEST_F(TdsControl, SqlCancelFromAnotherThreadStopsARunningStatement) {
    SQLHSTMT statement = raw.statement();
    // Cancels only once the engine has logged the batch (or after the 5 s wait), so SQLCancel
    // meets a statement that is already running.
    std::thread canceller([&] {
        waitForCall(std::string("batch:") + kSlowSql);
        SQLCancel(statement);
    });
    const auto start = Clock::now();
    const SQLRETURN rc = execute(statement, kSlowSql);
    canceller.join();
    EXPECT_EQ(rc, SQL_ERROR);
    // HY008 here, against HYT00 for a time-out, tells the two cancel paths apart.
    EXPECT_EQ(firstDiag(SQL_HANDLE_STMT, statement).sqlState, "HY008");
    EXPECT_LT(secondsSince(start), 10.0);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    EXPECT_TRUE(fake.engine.sawCall("cancel"));
    expectUsable();
}

TEST_F(TdsControl, AStatementClosedBeforeItsRowsWereReadLeavesTheConnectionUsable) {
    for (int rowCount : {3, 20000}) {  // all rows already sent / most still unsent
        std::vector<std::vector<Value>> rows;
        // 20000 rows of 200 UTF-16 characters come to about 8 MB, against three rows in the first
        // round.
        for (int i = 0; i < rowCount; ++i) rows.push_back({std::string(200, 'x')});
        fake.engine.answer(
            "select big",
            batchOf({selectOutcome(resultOf({{"v", ColumnType::NVarChar, 200}}, rows))}));
        SQLHSTMT statement = raw.statement();
        ASSERT_TRUE(SQL_SUCCEEDED(execute(statement, "select big")));
        // One row is fetched, then the handle is freed with the rest unread.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement)));
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        expectUsable();
    }
}

TEST_F(TdsControl, AKilledSessionLosesItsConnection) {
    expectUsable();
    // lastSpid is read after expectUsable, so it names this test's session.
    const int spid = fake.engine.lastSpid();
    ASSERT_TRUE(fake.engine.kill(spid));
    EXPECT_TRUE(waitForCall("disconnect:" + std::to_string(spid)));
    // FreeTDS reports the closed socket as HY000 "Unknown error", and the link stays dead.
    std::vector<std::string> values;
    // Two failing calls: the first meets the closed socket, and the second shows the link does not
    // recover.
    EXPECT_FALSE(raw.queryColumn("select 1", values));
    EXPECT_FALSE(raw.queryColumn("select 1", values));
    EXPECT_TRUE(waitUntil([&] { return fake.engine.liveSessions() == 0; }));
}

TEST_F(TdsControl, StoppingTheServerEndsRunningStatementsAndSessions) {
    const int spid = fake.engine.lastSpid();
    SQLRETURN rc = SQL_SUCCESS;
    // The slow batch blocks execute until the server stops, so it runs on its own thread.
    std::thread client([&] {
        SQLHSTMT statement = raw.statement();
        rc = execute(statement, kSlowSql);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    });
    ASSERT_TRUE(waitForCall(std::string("batch:") + kSlowSql));
    const auto start = Clock::now();
    // Stopping must cancel the running batch and drop the session within 5 s.
    fake.server.stop();
    client.join();
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_TRUE(fake.engine.sawCall("cancel"));
    EXPECT_TRUE(fake.engine.sawCall("disconnect:" + std::to_string(spid)));
    EXPECT_EQ(fake.engine.liveSessions(), 0);
}

TEST_F(TdsControl, PreparedStatementsAreRefusedWithAnErrorAndTheConnectionGoesOn) {
    SQLHSTMT statement = raw.statement();
    auto sql = toSqlWide("select ?");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepareW(statement, sql.data(), SQL_NTS)));
    SQLINTEGER value = 5;
    SQLLEN indicator = 0;
    // SQLExecute of the prepared, bound statement must fail with native 40517 and a message naming
    // sp_prepexec.
    SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                     &indicator);
    EXPECT_EQ(SQLExecute(statement), SQL_ERROR);
    const OdbcDiag diag = firstDiag(SQL_HANDLE_STMT, statement);
    EXPECT_EQ(diag.native, 40517);
    EXPECT_NE(diag.message.find("'sp_prepexec' is not supported"), std::string::npos)
        << diag.message;
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    expectUsable();
}

namespace {

// Connects a plain socket, sends bytes, and reads until the server closes or 2 s pass.
void sendRaw(int port, const tds::Bytes& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Send errors are ignored. The write side is shut so the server sees end-of-stream right after
    // the bytes.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // SO_RCVTIMEO limits each recv to 2 s, so a server that keeps the socket open cannot hang
        // the loop.
        timeval timeout{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
}

// Joins the packets of one message into one byte stream.
tds::Bytes framed(tds::PacketType type, const tds::Bytes& payload) {
    tds::Bytes out;
    for (const auto& packet : tds::splitIntoPackets(type, payload, 4096, 0))
        out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

}  // namespace

TEST_F(TdsControl, MalformedPacketsCloseOnlyTheirOwnConnection) {
    Login7Fields login;
    login.password = "Secret#1";
    const tds::Bytes prelogin = framed(tds::PacketType::PreLogin, buildPreLoginRequest(2));
    tds::Bytes loggedIn = prelogin;
    const tds::Bytes loginBytes = framed(tds::PacketType::Login7, buildLogin7(login));
    loggedIn.insert(loggedIn.end(), loginBytes.begin(), loginBytes.end());

    std::mt19937 random(99);
    for (int i = 0; i < 60; ++i) {
        // 60 rounds of 0 to 199 random bytes, framed as a packet on odd rounds and sent bare on
        // even ones, after nothing, after pre-login or after a full login. Afterwards both the
        // fixture's connection and a new one must work.
        tds::Bytes payload(random() % 200);
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
        tds::Bytes stream = i % 3 == 0 ? tds::Bytes{} : i % 3 == 1 ? prelogin : loggedIn;
        const auto type =
            static_cast<tds::PacketType>(std::array<int, 5>{1, 3, 0x0E, 0x10, 0x12}[i % 5]);
        tds::Bytes garbage = i % 2 ? framed(type, payload) : payload;
        stream.insert(stream.end(), garbage.begin(), garbage.end());
        sendRaw(fake.server.port(), stream);
    }
    expectUsable();
    OdbcConnection another;
    EXPECT_TRUE(another.connect(fake.odbcText("Secret#1"))) << another.lastError().message;
}
