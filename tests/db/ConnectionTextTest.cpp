/*
 * Fixes the exact connection strings that ConnectionText builds for ADO and for ODBC drivers, the
 * SQL quoting helpers from SqlText, and the UTF-8/UTF-16 conversions from text/Utf. The ODBC cases
 * run as one parameterized suite. Each pairs a ConnectionText and a driver name with the whole
 * expected string, so key order matters as much as the values.
 */
#include <gtest/gtest.h>

#include "db/ConnectionText.h"
#include "db/SqlText.h"
#include "text/Utf.h"

namespace qk::db {
namespace {

// The ADO text keeps Uid and Pwd even for an empty password, so it ends in "Pwd=;".
TEST(ConnectionText, AdoTextKeepsTheProgramsShape) {
    ConnectionText text{"srv", "master", "SA", ""};
    EXPECT_EQ(text.adoText(), "Provider=SQLOLEDB;Server=srv;Database=master;Uid=SA;Pwd=;");
}

// label only names the case in failure output, and driver is passed to odbcText exactly as
// written, braces included.
struct OdbcCase {
    const char* label;
    ConnectionText text;
    const char* driver;
    const char* expected;
};

class OdbcTextTest : public ::testing::TestWithParam<OdbcCase> {};

TEST_P(OdbcTextTest, MapsServerFormsAndQuotesValues) {
    const OdbcCase& c = GetParam();
    EXPECT_EQ(c.text.odbcText(c.driver), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OdbcTextTest,
    ::testing::Values(
        OdbcCase{"host",
                 {"db1", "master", "SA", "pw"},
                 "{FreeTDS}",
                 "Driver={FreeTDS};Server=db1;ClientCharset=UTF-8;TDS_Version=7.4;Database=master;"
                 "UID=SA;PWD=pw;"},
        OdbcCase{"host,port",
                 {"127.0.0.1,14333", "Tempdb", "sa", ""},
                 "{FreeTDS}",
                 "Driver={FreeTDS};Server=127.0.0.1;Port=14333;ClientCharset=UTF-8;TDS_Version=7.4;"
                 "Database=Tempdb;UID=sa;PWD=;"},
        OdbcCase{"host\\instance",
                 {"box\\SQL2005", "master", "SA", "x"},
                 "{FreeTDS}",
                 "Driver={FreeTDS};Server=box\\SQL2005;ClientCharset=UTF-8;TDS_Version=7.4;"
                 "Database=master;UID=SA;"
                 "PWD=x;"},
        OdbcCase{"(local)",
                 {"(local)", "master", "SA", "x"},
                 "{FreeTDS}",
                 "Driver={FreeTDS};Server=127.0.0.1;ClientCharset=UTF-8;TDS_Version=7.4;Database="
                 "master;UID=SA;"
                 "PWD=x;"},
        OdbcCase{"dot",
                 {".", "master", "SA", "x"},
                 "{FreeTDS}",
                 "Driver={FreeTDS};Server=127.0.0.1;ClientCharset=UTF-8;TDS_Version=7.4;Database="
                 "master;UID=SA;"
                 "PWD=x;"},
        OdbcCase{
            "dot\\instance",
            {".\\SQLEXPRESS", "master", "SA", "x"},
            "{FreeTDS}",
            "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS;ClientCharset=UTF-8;TDS_Version=7.4;"
            "Database=master;UID=SA;PWD=x;"},
        OdbcCase{
            "escaped password",
            {"h", "master", "SA", "a;b{c}d"},
            "{FreeTDS}",
            "Driver={FreeTDS};Server=h;ClientCharset=UTF-8;TDS_Version=7.4;Database=master;UID=SA;"
            "PWD={a;b{c}d};"},
        OdbcCase{"escaped user and blanks",
                 {"h", "my db", " u;", "p "},
                 "{FreeTDS}",
                 "Driver={FreeTDS};Server=h;ClientCharset=UTF-8;TDS_Version=7.4;Database=my "
                 "db;UID={ u;};"
                 "PWD={p };"},
        OdbcCase{"microsoft doubles closing braces",
                 {"h", "master", "SA", "a;b{c}d"},
                 "{ODBC Driver 17 for SQL Server}",
                 "Driver={ODBC Driver 17 for SQL Server};Server=h;Database=master;UID=SA;"
                 "PWD={a;b{c}}d};"},
        OdbcCase{"microsoft host,port",
                 {"h,1500", "master", "SA", "p"},
                 "{ODBC Driver 17 for SQL Server}",
                 "Driver={ODBC Driver 17 for SQL Server};Server=h,1500;Database=master;UID=SA;"
                 "PWD=p;"},
        OdbcCase{"driver 18 accepts untrusted certificates",
                 {"h", "master", "SA", "p"},
                 "{ODBC Driver 18 for SQL Server}",
                 "Driver={ODBC Driver 18 for SQL Server};Server=h;Encrypt=Optional;"
                 "Database=master;UID=SA;PWD=p;"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// quoteIdentifier brackets a name and doubles ']'. quoteLiteral wraps in single quotes and doubles
// only the quote. escapeLikeLiteral adds no outer quotes, doubles quotes and brackets each '_',
// '%' and '[' but leaves ']', so 100%[x] becomes 100[%][[]x].
TEST(SqlText, QuotesIdentifiersLiteralsAndLikePatterns) {
    struct Case {
        std::string in, identifier, literal, like;
    } cases[] = {
        {"qxdata_001_2010", "[qxdata_001_2010]", "'qxdata_001_2010'", "qxdata[_]001[_]2010"},
        {"a]b", "[a]]b]", "'a]b'", "a]b"},
        {"o'brien", "[o'brien]", "'o''brien'", "o''brien"},
        {"100%[x]", "[100%[x]]]", "'100%[x]'", "100[%][[]x]"},
        {"账套 一", "[账套 一]", "'账套 一'", "账套 一"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteIdentifier(c.in), c.identifier);
        EXPECT_EQ(quoteLiteral(c.in), c.literal);
        EXPECT_EQ(escapeLikeLiteral(c.in), c.like);
    }
}

// The round trip must give back the same bytes, and isValidUtf8 rejects the GBK bytes. utf16ToUtf8
// turns a lone high surrogate into the three bytes shown and keeps the x after it.
TEST(Utf, RoundTripsChineseAndAstralCharacters) {
    const std::string text = "清库助手 \xF0\x9F\x98\x80 abc";
    const std::u16string wide = text::utf8ToUtf16(text);
    EXPECT_EQ(wide.size(), 11u);  // 4 CJK + blank + surrogate pair + blank + 3 ASCII
    EXPECT_EQ(text::utf16ToUtf8(wide), text);
    EXPECT_TRUE(text::isValidUtf8(text));
    EXPECT_FALSE(text::isValidUtf8("\xC7\xE5\xBF\xE2"));  // "清库" in GBK
    EXPECT_EQ(text::utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace qk::db
