// The real `sqlstandin` program, started the way every database test starts it.
#include <gtest/gtest.h>

#include <chrono>

#include "db/Connection.h"
#include "support/StandinProcess.h"

using qk::test::StandinProcess;

namespace {

// Connection text for master as sa, with the password the process was started with.
qk::db::ConnectionText textFor(const StandinProcess& server) {
    return {server.server(), "master", "sa", server.saPassword()};
}

// An ASSERT in a void helper returns only from the helper; the calling test carries on. The helper
// expects exactly one row whose first column reads "1".
void expectSelectOne(const StandinProcess& server) {
    qk::db::Connection connection;
    qk::db::DbError error;
    ASSERT_TRUE(connection.open(textFor(server), error)) << error.description();
    qk::db::Recordset result;
    ASSERT_TRUE(connection.query("select 1", result, error)) << error.description();
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], "1");
}

}  // namespace

TEST(StandinProgram, AnswersThroughOdbcRestartsAndEndsCleanly) {
    StandinProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, &error)) << error;
    EXPECT_GT(server.port(), 0);
    expectSelectOne(server);

    qk::db::Connection open;  // a session still connected when the program is restarted
    qk::db::DbError dbError;
    ASSERT_TRUE(open.open(textFor(server), dbError)) << dbError.description();
    // The restart must succeed while that session is still connected. The following check opens a
    // new connection rather than reusing it.
    ASSERT_TRUE(server.restart(&error)) << error;
    EXPECT_EQ(server.lastExitCode(), 0);  // SIGTERM ends it cleanly
    expectSelectOne(server);
    EXPECT_EQ(server.stop(), 0);
}

TEST(StandinProgram, RefusesAWrongPasswordAndAnUnknownFixture) {
    StandinProcess server;
    // A semicolon and a non-ASCII character test that both survive the connection text and the
    // login.
    server.setSaPassword("Pa;ss中");
    std::string error;
    ASSERT_TRUE(server.start({}, &error)) << error;
    expectSelectOne(server);
    qk::db::Connection connection;
    qk::db::DbError refused;
    // A prefix of the real password must be refused with native error 18456.
    EXPECT_FALSE(connection.open({server.server(), "master", "sa", "Pa;ss"}, refused));
    EXPECT_EQ(refused.nativeError(), 18456);
    server.stop();

    StandinProcess broken;
    // An unknown fixture must make start fail with exit code 1 and name the fixture on stderr.
    EXPECT_FALSE(broken.start({"--fixture", "no-such-fixture"}, &error));
    EXPECT_EQ(broken.lastExitCode(), 1);
    EXPECT_NE(broken.stderrText().find("no-such-fixture"), std::string::npos)
        << broken.stderrText();
}

TEST(StandinProgram, AQueryTimeOutStopsWaitforAndTheSessionGoesOn) {
    StandinProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, &error)) << error;
    qk::db::Connection connection;
    // Set before open; the 1-second time-out must cut off the 20-second waitfor well within the
    // 10-second bound.
    connection.setQueryTimeout(1);
    qk::db::DbError dbError;
    ASSERT_TRUE(connection.open(textFor(server), dbError)) << dbError.description();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.execute("waitfor delay '00:00:20'", dbError));
    EXPECT_EQ(dbError.sqlState(), "HYT00");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    qk::db::Recordset result;
    qk::db::DbError after;
    // The same connection must still answer, and a count of 0 shows that no transaction was left
    // open by the cancelled batch.
    ASSERT_TRUE(connection.query("select @@trancount", result, after)) << after.description();
    EXPECT_EQ(result.rows.at(0).at(0), "0");
}
