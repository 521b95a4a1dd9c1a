// Result sets, errors and multi-statement batches through FreeTDS's ODBC driver.
#include <gtest/gtest.h>

#include "db/Connection.h"
#include "standin_tds/InProcessServer.h"
#include "standin_tds/OdbcClient.h"

using namespace standin;
using namespace standin::testing;

namespace {

// Each test gets a fresh in-process server and a wrapper connection opened against it. SetUp stops
// the test before any query if the server is not listening or the login fails, and prints the
// error text.
class TdsResults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.listening);
        qk::db::DbError error;
        ASSERT_TRUE(connection.open(fake.text("Secret#1"), error)) << error.description();
    }

    InProcessServer fake;
    qk::db::Connection connection;
};

// Joins times copies of text; a count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

TEST_F(TdsResults, ChineseNamesAndValuesNullsAndNumbers) {
    // 3900 characters of one UTF-16 unit each make 7800 bytes in a single NVarChar value, which is
    // still under the column's 4000-character limit.
    const std::string longText = repeat("长", 3900);  // one value spanning several packets
    // Row two is all nulls and row three starts with an empty string, so the test can tell null
    // from empty. 𠀀 lies outside the Basic Multilingual Plane and takes a surrogate pair in
    // UTF-16.
    ResultSet rows = resultOf(
        {{"账套名称", ColumnType::VarChar, 50},
         {"说明", ColumnType::NVarChar, 4000},
         {"数量", ColumnType::Int, 0},
         {"标志", ColumnType::Bit, 0},
         {"大数", ColumnType::BigInt, 0}},
        {{std::string("账套001"), std::string("中文说明𠀀"), std::int64_t{42}, std::int64_t{1},
          std::int64_t{1234567890123}},
         {Value{}, Value{}, Value{}, Value{}, Value{}},
         {std::string(""), longText, std::int64_t{-7}, std::int64_t{0}, std::int64_t{-1}}});
    // The fake answers only this exact statement text, and it answers with one select result.
    fake.engine.answer("select * from t", batchOf({selectOutcome(rows)}));

    qk::db::Recordset result;
    qk::db::DbError error;
    ASSERT_TRUE(connection.query("select * from t", result, error)) << error.description();
    EXPECT_EQ(result.columns,
              (std::vector<std::string>{"账套名称", "说明", "数量", "标志", "大数"}));
    ASSERT_EQ(result.rows.size(), 3u);
    using V = std::vector<qk::db::Value>;
    // The wrapper returns every cell as text. Int, Bit and BigInt values come back as decimal
    // strings, for example 1234567890123 as "1234567890123".
    EXPECT_EQ(result.rows[0], (V{"账套001", "中文说明𠀀", "42", "1", "1234567890123"}));
    // Null cells come back as empty optionals, which differ from the empty string in row three.
    EXPECT_EQ(result.rows[1],
              (V{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(result.rows[2], (V{"", longText, "-7", "0", "-1"}));
}

TEST_F(TdsResults, ManyRowsCrossManyPackets) {
    std::vector<std::vector<Value>> many;
    // 3000 rows, each pairing its index with a name that ends in the same index, so row 2999 can
    // be checked by value.
    for (int i = 0; i < 3000; ++i)
        many.push_back({std::int64_t{i}, std::string("数据库_") + std::to_string(i)});
    fake.engine.answer("select name from master..sysdatabases",
                       batchOf({selectOutcome(resultOf(
                           {{"id", ColumnType::Int}, {"name", ColumnType::VarChar, 128}}, many))}));
    qk::db::Recordset result;
    qk::db::DbError error;
    ASSERT_TRUE(connection.query("select name from master..sysdatabases", result, error));
    ASSERT_EQ(result.rows.size(), 3000u);
    EXPECT_EQ(result.rows[2999][1], "数据库_2999");

    // The largest packet size (FreeTDS asks at least 4096): replies split at the negotiated size.
    OdbcConnection raw;
    // A second, raw ODBC connection is used because the packet size goes into its connection text;
    // the wrapper connection from SetUp keeps its own setting.
    ASSERT_TRUE(raw.connect(fake.odbcText("Secret#1") + "PacketSize=32767;"))
        << raw.lastError().message;
    std::vector<std::string> ids;
    ASSERT_TRUE(raw.queryColumn("select name from master..sysdatabases", ids))
        << raw.lastError().message;
    ASSERT_EQ(ids.size(), 3000u);
    // queryColumn collects the first column, the Int id. That is why row 2999 reads "2999" here
    // but the name in the wrapper result above.
    EXPECT_EQ(ids[2999], "2999");
}

TEST_F(TdsResults, AnErrorArrivesWithItsNumberStateAndText) {
    fake.engine.answer("select * from nosuch",
                       batchOf({errorOutcome(208, 16, "Invalid object name 'nosuch'.")}));
    fake.engine.answer("drop database [账套]",
                       batchOf({errorOutcome(3701, 11,
                                             "Cannot drop the database '账套', because it does "
                                             "not exist or you do not have permission.")}));
    qk::db::Recordset result;
    qk::db::DbError error;
    EXPECT_FALSE(connection.query("select * from nosuch", result, error));
    EXPECT_EQ(error.nativeError(), 208);
    EXPECT_EQ(error.sqlState(), "42S02");
    EXPECT_EQ(error.description(), "Invalid object name 'nosuch'.");

    qk::db::DbError dropError;
    // execute reports a failure with the same native number and text that query gives.
    EXPECT_FALSE(connection.execute("drop database [账套]", dropError));
    EXPECT_EQ(dropError.nativeError(), 3701);
    EXPECT_EQ(dropError.description(),
              "Cannot drop the database '账套', because it does not exist or you do not have "
              "permission.");
    // an unknown statement of the fake: 102, and the connection goes on
    qk::db::DbError syntax;
    EXPECT_FALSE(connection.execute("selec 1", syntax));
    EXPECT_EQ(syntax.nativeError(), 102);
    // The answer for "select * from nosuch" still holds after the failures above. Answers can be
    // reused, and an earlier error leaves the connection usable.
    ASSERT_TRUE(connection.query("select * from nosuch", result, error) == false);
}

TEST_F(TdsResults, ABatchOfSeveralStatementsGivesOneResultEach) {
    StatementOutcome info;
    info.messages.push_back(ServerMessage{3621, 0, 0, "just information", 1});
    const std::string sql =
        "insert t values (1),(2),(3); select a from t; delete from p; update t set a = 1";
    // Four outcomes for four statements: a count of 3, a one-column select with rows 1 and 2,
    // error 547, and a count of 5. The driver has to hand them over one at a time, in this order.
    fake.engine.answer(
        sql,
        batchOf({countOutcome(3),
                 selectOutcome(
                     resultOf({{"a", ColumnType::Int}}, {{std::int64_t{1}}, {std::int64_t{2}}})),
                 errorOutcome(
                     547, 16,
                     "The DELETE statement conflicted with the REFERENCE constraint \"FK_x\"."),
                 countOutcome(5)}));
    OdbcConnection raw;
    ASSERT_TRUE(raw.connect(fake.odbcText("Secret#1"))) << raw.lastError().message;
    // The caller frees this handle, with SQLFreeHandle at the end of the test.
    SQLHSTMT statement = raw.statement();
    auto text = toSqlWide(sql);
    SQLRETURN rc = SQLExecDirectW(statement, text.data(), static_cast<SQLINTEGER>(text.size()));
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    SQLLEN count = -1;
    // After execution the statement sits on its first result, the insert's count of 3.
    SQLRowCount(statement, &count);
    EXPECT_EQ(count, 3);

    // SQLMoreResults moves on to the next statement's result, here the select with one column and
    // two rows.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLMoreResults(statement)));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement, &columns);
    EXPECT_EQ(columns, 1);
    std::vector<std::string> values;
    while (SQL_SUCCEEDED(SQLFetch(statement))) values.push_back(readText(statement, 1));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));

    // The third statement's error is reported by the SQLMoreResults call that reaches it, not by
    // SQLExecDirectW. Its diagnostics are read from the statement handle.
    rc = SQLMoreResults(statement);
    EXPECT_EQ(rc, SQL_ERROR);
    const OdbcDiag diag = firstDiag(SQL_HANDLE_STMT, statement);
    EXPECT_EQ(diag.native, 547);
    EXPECT_EQ(diag.sqlState, "23000");

    // The error does not end the batch. One more SQLMoreResults reaches the count of 5, and after
    // that SQL_NO_DATA marks the end.
    rc = SQLMoreResults(statement);
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    SQLRowCount(statement, &count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(SQLMoreResults(statement), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

TEST_F(TdsResults, BatchTransactionsAndUseReachTheDriver) {
    // Outcomes that carry no rows and no counts: a transaction begin, a commit, and a change of
    // database to tempdb.
    StatementOutcome begin, commit, use;
    begin.tranEvents = {TranEvent::Begin};
    commit.tranEvents = {TranEvent::Commit};
    use.newDatabase = "tempdb";
    fake.engine.answer("begin tran", batchOf({begin}));
    fake.engine.answer("commit", batchOf({commit}));
    fake.engine.answer("use tempdb", batchOf({use}));
    // set nocount on is answered with one empty outcome and the comment with no outcome at all, so
    // both shapes are covered below.
    fake.engine.answer("set nocount on", batchOf({StatementOutcome{}}));
    fake.engine.answer("/* nothing */", batchOf({}));

    OdbcConnection raw;
    ASSERT_TRUE(raw.connect(fake.odbcText("Secret#1")));
    std::vector<std::string> values;
    // queryColumn has to succeed on statements that return no result set.
    for (const char* sql : {"begin tran", "commit", "use tempdb"})
        EXPECT_TRUE(raw.queryColumn(sql, values)) << sql << ": " << raw.lastError().message;
    SQLWCHAR catalog[128] = {};
    SQLINTEGER length = 0;
    // The buffer size is given in bytes, 128 SQLWCHARs, and the length comes back in bytes too,
    // hence the division below. For example, "tempdb" in 2-byte units gives a length of 12, which
    // is 6 characters.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLGetConnectAttrW(raw.dbc(), SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &length)));
    EXPECT_EQ(fromSqlWide(catalog, static_cast<std::size_t>(length) / sizeof(SQLWCHAR)), "tempdb");

    // batches without any count or rows: success (SQL_NO_DATA) for the wrapper
    qk::db::DbError error;
    EXPECT_TRUE(connection.execute("set nocount on", error)) << error.description();
    EXPECT_TRUE(connection.execute("/* nothing */", error)) << error.description();
}
