// Logging in through FreeTDS's ODBC driver and our ODBC wrapper.
#include <gtest/gtest.h>

#include "db/Connection.h"
#include "standin_tds/InProcessServer.h"

using namespace standin;
using namespace standin::testing;

TEST(TdsLogin, ConnectsAndRunsABatch) {
    InProcessServer fake;
    ASSERT_TRUE(fake.listening);
    // The fake engine answers exactly this text with one unnamed Int column holding 1.
    fake.engine.answer(
        "select 1",
        batchOf({selectOutcome(resultOf({{"", ColumnType::Int}}, {{std::int64_t{1}}}))}));
    qk::db::Connection connection;
    qk::db::DbError error;
    ASSERT_TRUE(connection.open(fake.text("Secret#1"), error)) << error.description();
    qk::db::Recordset result;
    ASSERT_TRUE(connection.query("select 1", result, error)) << error.description();
    ASSERT_EQ(result.rows.size(), 1u);
    // The wrapper hands values back as text, so the integer arrives as "1".
    EXPECT_EQ(result.rows[0][0], "1");
    // The engine records the login with its user and database.
    EXPECT_TRUE(fake.engine.sawCall("login:sa:master"));
}

TEST(TdsLogin, PasswordsTravelIntactAndWrongOnesGet18456) {
    // Semicolons, braces, equals signs and edge blanks are characters an ODBC connection string
    // treats specially; the CJK text checks that non-ASCII survives the trip.
    const std::string passwords[] = {"a;b", "x{y", "x}y", " edge blanks ", "中文密码;", "=;"};
    for (const auto& password : passwords) {
        // Each password gets its own server set up to accept it.
        InProcessServer fake(password);
        qk::db::Connection good, bad;
        qk::db::DbError error;
        EXPECT_TRUE(good.open(fake.text(password), error))
            << password << ": " << error.description();
        qk::db::DbError refused;
        // Appending one character is enough to make the password wrong.
        EXPECT_FALSE(bad.open(fake.text(password + "x"), refused)) << password;
        EXPECT_EQ(refused.nativeError(), 18456) << password;
        EXPECT_NE(refused.description().find("Login failed for user 'sa'."), std::string::npos)
            << refused.description();
    }
}

TEST(TdsLogin, AMissingDatabaseGets4060) {
    InProcessServer fake;
    qk::db::Connection connection;
    qk::db::DbError error;
    EXPECT_FALSE(connection.open(fake.text("Secret#1", "nosuchdb"), error));
    bool saw4060 = false;
    // The 4060 record may sit among other diagnostic records, so every record is scanned.
    for (const auto& record : error.records) saw4060 = saw4060 || record.nativeError == 4060;
    EXPECT_TRUE(saw4060) << error.description();
}
