// qingku-cli's text output and command line, without a server: display widths of
// East Asian text, the aligned table, CSV and JSON read back by independent readers,
// and the command line's errors and help.
#include <gtest/gtest.h>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/OutputReaders.h"

namespace qk::cli {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Cells that writers get wrong: separators, quotes, escapes, line breaks, wide text.
const Listing kAwkward{{"数据库", "状态", "路径"},
                       {{"a,b", "只读\\只读", "C:\\data\\a.mdf"},
                        {"say \"hi\"", "正常", ""},
                        {"two\nlines\r\n", "tab\there", "ctl\x01\x1f"},
                        {"财务数据", "单用户\\脱机", "/srv/财务 数据.mdf"}}};

// Wide and fullwidth characters count 2, as do the emoji and the supplementary-plane ideograph. A
// combining accent and a zero-width space count 0, and ½ counts 1. For example, "P+示范账套" is 2 +
// 4×2 = 10.
TEST(CliFormat, DisplayWidthCountsWideCharactersTwice) {
    const struct {
        const char* text;
        int width;
    } cases[] = {
        {"", 0},     {"abc", 3},        {"测试公司", 8}, {"P+示范账套", 10},
        {"ＡＢ", 4}, {"한국", 4},       {"e\u0301", 1},  {"\U0001F600", 2},
        {"、。", 4}, {"\U00020000", 2}, {"½", 1},        {"a\u200Bb", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(CliFormat, TableColumnsLineUpByDisplayWidth) {
    const Listing listing{{"账套号", "账套名称", "状态"},
                          {{"001", "示范账套一", "正常"},
                           {"002", "Demo Trading Ltd", "正常"},
                           {"005", "", "系统管理控制之外"}}};
    // Each column is as wide as its widest cell in display width, and columns are separated by two
    // spaces. The rule repeats dashes to that width, for example 16 for "系统管理控制之外". The last
    // column carries no trailing padding, and an empty cell is padded like any other.
    EXPECT_EQ(FormatTable(listing),
              "账套号  账套名称          状态\n"
              "------  ----------------  ----------------\n"
              "001     示范账套一        正常\n"
              "002     Demo Trading Ltd  正常\n"
              "005                       系统管理控制之外\n");
    // Control characters never break a row over two lines.
    const std::string table = FormatTable(kAwkward);
    // A header, a rule and four rows make six line breaks. The line breaks, tabs and control bytes
    // inside cells are written as \n, \r, \t and \xNN escapes.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2 + 4);
    EXPECT_NE(table.find("two\\nlines\\r\\n  tab\\there"), std::string::npos) << table;
    EXPECT_NE(table.find("ctl\\x01\\x1f"), std::string::npos) << table;
    // An empty listing is its header and rule.
    EXPECT_EQ(FormatTable({{"数据库", "状态"}, {}}), "数据库  状态\n------  ----\n");
}

TEST(CliFormat, CsvReadsBackToTheSameCells) {
    const std::string csv = FormatCsv(kAwkward);
    Rows rows;
    std::string error;
    // An independent CSV reader must get the header and every cell back unchanged.
    ASSERT_TRUE(test::ParseCsv(csv, rows, error)) << error << "\n" << csv;
    Rows expected{kAwkward.columns};
    expected.insert(expected.end(), kAwkward.rows.begin(), kAwkward.rows.end());
    EXPECT_EQ(rows, expected);
    // Lines end with CRLF. A cell is quoted only when it needs it, and inner quotes are doubled.
    EXPECT_EQ(FormatCsv({{"a", "b"}, {{"x", "say \"hi\""}}}), "a,b\r\nx,\"say \"\"hi\"\"\"\r\n");
}

TEST(CliFormat, JsonReadsBackToTheSameCells) {
    const std::string account = "0\"1";
    // The account contains a quote, so that escaping of the account field is checked too.
    const std::string json = FormatListJson(kAwkward, "P3|P6|V9", &account);
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(json, doc, error)) << error << "\n" << json;
    EXPECT_EQ(doc.at("type").text(), "P3|P6|V9");
    EXPECT_EQ(doc.at("account").text(), account);
    std::vector<std::string> columns;
    for (const auto& c : doc.at("columns").array()) columns.push_back(c.text());
    EXPECT_EQ(columns, kAwkward.columns);
    Rows rows;
    for (const auto& row : doc.at("rows").array()) {
        rows.emplace_back();
        // Each row is an object keyed by column name, so cells are read back by the header's
        // names.
        for (const auto& column : columns) rows.back().push_back(row.at(column).text());
    }
    EXPECT_EQ(rows, kAwkward.rows);

    // With no account, the account field is JSON null, and no rows give an empty array.
    ASSERT_TRUE(test::ParseJson(FormatListJson({{"数据库"}, {}}, "SQL", nullptr), doc, error))
        << error;
    EXPECT_TRUE(doc.at("account").isNull());
    EXPECT_TRUE(doc.at("rows").array().empty());
}

TEST(CliFormat, JsonStringEscapesAndRepairsBytes) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\n\r\t\x01\x7f", "\"\\b\\f\\n\\r\\t\\u0001\x7f\""},
        {"测试", "\"测试\""},
        {std::string("x\xff"
                     "y\xe6\xb5",
                     5),
         "\"x\xef\xbf\xbdy\xef\xbf\xbd\""},  // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.in), c.out);
        test::JsonValue value;
        std::string error;
        EXPECT_TRUE(test::ParseJson(JsonString(c.in), value, error)) << error;
    }
}

TEST(CliFormat, GridBecomesListingWithoutTickColumnOrPlaceholder) {
    catalogue::Grid grid;
    grid.rows = {{"选择", "数据库", "状态"}, {"", "a", "正常"}, {"Y", "b", "只读"}};
    // The first grid row is the header and the first column is the tick column, which is dropped
    // from both header and rows.
    const Listing listing = ListingFromGrid(grid);
    EXPECT_EQ(listing.columns, (std::vector<std::string>{"数据库", "状态"}));
    EXPECT_EQ(listing.rows, (Rows{{"a", "正常"}, {"b", "只读"}}));
    // A single all-empty row after the header gives no rows at all.
    grid.rows = {{"选择", "数据库", "状态"}, {"", "", ""}};  // what an empty result leaves
    EXPECT_TRUE(ListingFromGrid(grid).rows.empty());
}

TEST(CliOptions, ListArgumentsAndTheirNormalForms) {
    // Both "--opt value" and "--opt=value" forms are read. The type "p" normalizes to "P3|P6|V9"
    // and the format name is matched regardless of case.
    ParsedArguments parsed =
        ParseArguments({"list", "--type", "p", "--account=001", "--format", "JSON", "--server",
                        "host,1433", "--user", "sa", "--password-env", "QK_PWD"});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const CliOptions& o = parsed.options;
    EXPECT_EQ(o.command, Command::List);
    EXPECT_EQ(o.type, "P3|P6|V9");
    EXPECT_EQ(o.account.value_or(""), "001");
    EXPECT_EQ(o.format, OutputFormat::Json);
    EXPECT_EQ(o.connection.server.value_or(""), "host,1433");
    EXPECT_EQ(o.connection.user.value_or(""), "sa");
    EXPECT_EQ(o.connection.passwordEnv.value_or(""), "QK_PWD");
    EXPECT_FALSE(o.help);
    EXPECT_EQ(ParseArguments({"list", "--type=P+"}).options.type, "P+");
    EXPECT_EQ(ParseArguments({"list", "--type", "sql"}).options.type, "SQL");
    // Without --format the table format is used.
    EXPECT_EQ(ParseArguments({"list", "--type", "SQL"}).options.format, OutputFormat::Table);
}

TEST(CliOptions, WrongCommandLinesAreRefusedWithAReason) {
    // Each line must be refused: no command, an unknown command, a missing or unknown type, an
    // account with SQL or an empty account, an unknown format, a repeated --type, an extra word,
    // --password itself, and an empty --password-env name or one holding "=".
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"lists"},
        {"list"},
        {"list", "--type"},
        {"list", "--type", "P9"},
        {"list", "--type", "SQL", "--account", "001"},
        {"list", "--type", "P", "--account", ""},
        {"list", "--type", "P", "--format", "xml"},
        {"list", "--type", "P", "--type", "SQL"},
        {"list", "--type", "P", "extra"},
        {"list", "--type", "P", "--password", "secret"},
        {"list", "--type", "P", "--password-env", ""},
        {"list", "--type", "P", "--password-env", "A=b"},
        {"help", "nothing"},
    };
    for (const auto& args : wrong) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(ParseArguments(args).ok()) << joined;
    }
    EXPECT_EQ(ParseArguments({"list", "--type", "P9"}).error, "--type 只能是 SQL、P 或 P+：P9");
}

TEST(CliOptions, HelpWinsAndNeverShowsAPasswordOnTheCommandLine) {
    // Help is reported as success and wins even after an invalid type, in every position.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-h"},
                                               {"help"},
                                               {"help", "list"},
                                               {"list", "--help"},
                                               {"list", "--type", "wrong", "-h"}}) {
        const ParsedArguments parsed = ParseArguments(args);
        EXPECT_TRUE(parsed.ok() && parsed.options.help) << args.front();
    }
    EXPECT_EQ(ParseArguments({"help", "list"}).options.command, Command::List);
    for (Command command : {Command::Overview, Command::List}) {
        const std::string help = HelpText(command);
        EXPECT_NE(help.find("--password-env"), std::string::npos);
        size_t at = 0;
        // Every "--password" in the help text must be the start of "--password-env", which is 14
        // characters long. Advancing by one finds the next occurrence.
        while ((at = help.find("--password", at)) != std::string::npos) {
            EXPECT_EQ(help.compare(at, 14, "--password-env"), 0) << help;
            ++at;
        }
        for (const char* secret : {"Pwd=", "PWD=", "StandIn", "-P "})
            EXPECT_EQ(help.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(HelpText(Command::List).find("qingku-cli list --type"), std::string::npos);
}

}  // namespace
}  // namespace qk::cli
