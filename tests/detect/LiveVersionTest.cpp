// GetSqlServerVersion against the stand-in started as different releases.
#include <gtest/gtest.h>

#include "db/Connection.h"
#include "detect/SqlVersion.h"
#include "support/StandinProcess.h"

namespace qk::detect {
namespace {

// Each release runs on its own server. msg is preset to "left over" to prove that a successful
// call clears it. The third case shows an unknown major version passed through with a final dot,
// and an edition without a mapping left untranslated.
TEST(LiveVersion, TextFollowsTheServersVersionAndEdition) {
    struct Case {
        const char* version;
        const char* edition;
        const char* expected;
    } cases[] = {
        {"8.00.2039", "Standard Edition", "SQL Server 2000 SP4 标准版"},
        {"9.00.3042.00", "Enterprise Edition", "SQL Server 2005 SP2 企业版"},
        {"11.0.2100.60", "Enterprise Edition (64-bit)",
         "11.0.2100.60. Enterprise Edition (64-bit)"},
    };
    for (const auto& c : cases) {
        test::StandinProcess server;
        std::string startError;
        ASSERT_TRUE(server.start({"--version", c.version, "--edition", c.edition}, &startError))
            << startError;
        db::Connection conn;
        db::DbError error;
        ASSERT_TRUE(conn.open({server.server(), "master", "SA", server.saPassword()}, error))
            << error.description();
        std::string msg = "left over";
        EXPECT_EQ(GetSqlServerVersion(msg, conn), c.expected);
        EXPECT_EQ(msg, "");
    }
}

// An unopened Connection yields empty text and a non-empty message, without needing a server.
TEST(LiveVersion, ClosedConnectionLeavesTheTextEmptyAndTheMessageSet) {
    db::Connection closed;
    std::string msg;
    EXPECT_EQ(GetSqlServerVersion(msg, closed), "");
    EXPECT_FALSE(msg.empty());
}

}  // namespace
}  // namespace qk::detect
