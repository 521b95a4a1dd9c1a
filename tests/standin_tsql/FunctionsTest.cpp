// The SQLite side: tsql_* functions and TSQL_CI called directly, as the engine's SQL does.
#include <gtest/gtest.h>

#include "TsqlHarness.h"
#include "tsql/SqliteErrors.h"

namespace standin::tsql::testing {
namespace {

class FunctionsTest : public ::testing::Test {
protected:
    // The single value of a SQLite expression, "NULL", or "error <number>".
    std::string eval(const std::string& expression) {
        // A prepare failure returns a "prepare failed" message that no expectation equals, so
        // check shows the SQLite message. A SQL NULL and the text 'NULL' give the same string.
        sqlite3_stmt* stmt = nullptr;
        std::string sql = "SELECT " + expression;
        if (sqlite3_prepare_v2(h.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            return std::string("prepare failed: ") + sqlite3_errmsg(h.db);
        }
        std::string result;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char*>(text) : "NULL";
        } else {
            // A step that yields no row is taken as an error. Its SQLite message is mapped back to
            // a server message number, or -1 when it cannot be mapped.
            auto message = messageFromSqliteError(sqlite3_errmsg(h.db));
            result = "error " + std::to_string(message ? message->number : -1);
        }
        sqlite3_finalize(stmt);
        return result;
    }

    // Each pair is an expression and its expected text, and a mismatch reports the expression.
    void check(const std::vector<std::pair<const char*, const char*>>& cases) {
        for (const auto& [expression, expected] : cases) {
            EXPECT_EQ(eval(expression), expected) << expression;
        }
    }

    Harness h;
};

// Covers literal brackets such as [_], case folding including full-width letters, and trailing
// blanks, which are ignored in the value but not in the pattern. Also covered: one _ per multibyte
// character, numbers matched as text, and NULL giving NULL. An escape longer than one character
// raises 506.
TEST_F(FunctionsTest, LikeFollowsSqlServerPatterns) {
    check({
        {"tsql_like('qxdataX001X2010', 'qxdata[_]001[_]%')", "0"},
        {"tsql_like('QXDATA_001_2010', 'qxdata[_]001[_]%')", "1"},
        {"tsql_like('qxdata_001_2010', 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]')", "1"},
        {"tsql_like('qxdata_001_3010', 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]')", "0"},
        {"tsql_like('qxdata_01_2010', 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]')", "0"},
        {"tsql_like('abc  ', 'abc')", "1"},
        {"tsql_like('abc', 'abc ')", "0"},
        {"tsql_like('a%b', 'a[%]b')", "1"},
        {"tsql_like('axb', 'a[%]b')", "0"},
        {"tsql_like('[x', '[[]x')", "1"},
        {"tsql_like('C', '[a-f]')", "1"},
        {"tsql_like('g', '[a-f]')", "0"},
        {"tsql_like('x', '[^a-f]')", "1"},
        {"tsql_like('b', '[^abc]')", "0"},
        {"tsql_like('', '%')", "1"},
        {"tsql_like('', '_')", "0"},
        {"tsql_like('中文数据', '中_数%')", "1"},
        {"tsql_like('abcabc', '%b%c')", "1"},
        {"tsql_like('aaa', 'a%a%a%a')", "0"},
        {"tsql_like('Ａbc', 'ａ%')", "1"},
        {"tsql_like(12, '1_')", "1"},
        {"tsql_like(NULL, '%')", "NULL"},
        {"tsql_like_escape('10%', '10!%', '!')", "1"},
        {"tsql_like_escape('100', '10!%', '!')", "0"},
        {"tsql_like_escape('a_b', 'a\\_b', '\\')", "1"},
        {"tsql_like_escape('a', 'a', 'xy')", "error 506"},
    });
}

TEST_F(FunctionsTest, CollationIgnoresCaseAndTrailingBlanks) {
    // Trailing blanks are ignored before comparing, so "ab" sorts before "ab c" because it is a
    // proper prefix.
    EXPECT_EQ(compareCaseInsensitive("ABC", "abc  "), 0);
    EXPECT_EQ(compareCaseInsensitive("Ａ", "ａ"), 0);
    EXPECT_EQ(compareCaseInsensitive("中", "中 "), 0);
    EXPECT_LT(compareCaseInsensitive("a", "B"), 0);
    EXPECT_GT(compareCaseInsensitive("abc", "AB"), 0);
    EXPECT_LT(compareCaseInsensitive("ab", "ab c"), 0);
    // 'b' and 'B ' compare equal under TSQL_CI, so length(v) breaks the tie and puts 'b' before 'B
    // '.
    check({
        {"'ABC' = 'abc ' COLLATE TSQL_CI", "1"},
        {"'ABC' = 'abd' COLLATE TSQL_CI", "0"},
        {"(SELECT group_concat(v, ',') FROM (SELECT v FROM (SELECT 'b' AS v UNION ALL "
         "SELECT 'A' UNION ALL SELECT 'c' UNION ALL SELECT 'B ') ORDER BY v COLLATE TSQL_CI, "
         "length(v)))",
         "A,b,B ,c"},
    });
}

// Two strings concatenate, while a string with a number converts the trimmed string, with ''
// giving 0. A non-number string fails with 245 against an integer and 8114 against a decimal, and
// int64 overflow gives 8115. cast_int truncates 1.9 to 1. varchar gives "*" for a number too long,
// but nvarchar raises 8115 for one. A character is never split: length 3 keeps only 中.
TEST_F(FunctionsTest, AdditionAndConversions) {
    check({
        {"tsql_add('a', 'b')", "ab"},
        {"tsql_add('1', 1)", "2"},
        {"tsql_add(1, ' 2 ')", "3"},
        {"tsql_add('', 1)", "1"},
        {"tsql_add(1.5, '1')", "2.5"},
        {"tsql_add('a', 1)", "error 245"},
        {"tsql_add('a', 1.0)", "error 8114"},
        {"tsql_add(NULL, 'x')", "NULL"},
        {"tsql_add(9223372036854775807, 1)", "error 8115"},
        {"tsql_cast_int('')", "0"},
        {"tsql_cast_int(' -7 ')", "-7"},
        {"tsql_cast_int('1.5')", "error 245"},
        {"tsql_cast_int(1.9)", "1"},
        {"tsql_cast_int(3e10)", "error 8115"},
        {"tsql_cast_int('2147483648')", "error 248"},
        {"tsql_cast_varchar(-12, 2)", "*"},
        {"tsql_cast_varchar(-12, 3)", "-12"},
        {"tsql_cast_varchar('abcdef', 3)", "abc"},
        {"tsql_cast_varchar('中文', 3)", "中"},
        {"tsql_cast_varchar('abc', -1)", "abc"},
        {"tsql_cast_nvarchar('中文字', 2)", "中文"},
        {"tsql_cast_nvarchar(123, 2)", "error 8115"},
    });
}

// len ignores trailing but not leading blanks, so ' ab  ' gives 3. substring('abc', -1, 3) covers
// positions -1, 0 and 1 and so yields 'a'. A start past the end gives '', and a negative length
// for right raises 536.
TEST_F(FunctionsTest, StringFunctions) {
    check({
        {"tsql_len(' ab  ')", "3"},
        {"tsql_len('中文 ')", "2"},
        {"tsql_len(12345)", "5"},
        {"tsql_len('')", "0"},
        {"tsql_left('中文字', 2)", "中文"},
        {"tsql_left('ab', 5)", "ab"},
        {"tsql_left(12345, 2)", "12"},
        {"tsql_right('ab', 5)", "ab"},
        {"tsql_right('正常\\', 1)", "\\"},
        {"tsql_right('abc', 0)", ""},
        {"tsql_right('abc', -1)", "error 536"},
        {"tsql_substring('qxdata_001_2010', 8, 3)", "001"},
        {"tsql_substring('abc', 3, 5)", "c"},
        {"tsql_substring('abc', 5, 1)", ""},
        {"tsql_substring('abc', -1, 3)", "a"},
        {"tsql_substring('abc', 2, NULL)", "NULL"},
        {"tsql_upper('aéｚ')", "AÉＺ"},
        {"tsql_lower('ÀB')", "àb"},
        {"tsql_charindex('B', 'abcb', 3)", "4"},
        {"tsql_charindex('', 'a')", "0"},
        {"tsql_charindex('x', 'abc')", "0"},
    });
}

// Database names and property names match without regard to case. An unset property of a known
// database gives 0, while an unknown database or unset global gives NULL.
TEST_F(FunctionsTest, HostFunctionsAnswerFromTheEngine) {
    h.host.properties["QXSystem"]["IsReadOnly"] = 1;
    h.host.server["productversion"] = std::string("8.00.2039");
    h.host.globals["@@spid"] = std::int64_t{51};
    check({
        {"tsql_databaseproperty('qxsystem', 'IsReadOnly')", "1"},
        {"tsql_databaseproperty('qxsystem', 'IsOffline')", "0"},
        {"tsql_databaseproperty('nosuch', 'IsOffline')", "NULL"},
        {"tsql_databasepropertyex('QXSYSTEM', 'isreadonly')", "1"},
        {"tsql_serverproperty('ProductVersion')", "8.00.2039"},
        {"tsql_global('@@SPID')", "51"},
        {"tsql_global('@@version')", "NULL"},
    });
}

// With a null host, registration still succeeds: host functions return NULL and the pure functions
// such as tsql_len still work.
TEST(FunctionsWithoutHost, HostFunctionsGiveNull) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string error;
    ASSERT_TRUE(registerFunctions(db, nullptr, error)) << error;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tsql_serverproperty('edition'), tsql_len('ab')", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(stmt, 0), SQLITE_NULL);
    EXPECT_EQ(sqlite3_column_int(stmt, 1), 2);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

}  // namespace
}  // namespace standin::tsql::testing
