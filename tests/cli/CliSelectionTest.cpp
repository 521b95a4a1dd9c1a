// Which rows plan and delete tick: names per view, --all, names the view does not list,
// an empty selection; and the progress bar line.
#include <gtest/gtest.h>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliProgress.h"
#include "cli/CliSelection.h"

namespace qk::cli {
namespace {

using catalogue::CatalogueKind;
using catalogue::Grid;

// Row 0 holds the headers and column 0 is the tick column that ApplySelection writes "Y" into.
Grid grid(std::vector<std::vector<std::string>> rows) {
    Grid g;
    g.rows = std::move(rows);
    return g;
}

const Grid kDatabases = grid({{"选择", "数据库", "状态", "路径"},
                              {"", "Sales2010", "正常", "/d/s.mdf"},
                              {"", "my db", "正常", "/d/m.mdf"},
                              {"", "财务数据", "只读", "/d/c.mdf"}});
// Row 1 has a database but no account number, and row 3 has an account but no database; the cases
// show which cell each row answers to.
const Grid kPlus = grid({{"选择", "数据库", "账套号", "账套名称", "开始年度", "状态", "路径"},
                         {"", "qxtdata_009", "", "", "", "系统管理控制之外", "/d/9.mdf"},
                         {"", "qxtdata_001", "001", "P+示范账套", "2015", "正常", "/d/1.mdf"},
                         {"", "", "003", "缺库账套", "2017", "物理数据库丢失", ""}});
// Both rows share one account and differ only in the year, so names match the year column.
const Grid kYears = grid({{"选择", "账套号", "账套名称", "年度", "状态", "路径"},
                          {"", "001", "示范账套一", "2010-2011", "正常", "/d/a"},
                          {"", "001", "示范账套一", "2012-2013", "正常", "/d/b"}});
// A single blank data row has nothing to select, so --all fails here with the empty-selection
// message.
const Grid kEmpty = grid({{"选择", "账套号", "账套名称", "状态"}, {"", "", "", ""}});

// Data rows only: the header row 0 is skipped.
std::vector<int> ticked(const Grid& g) {
    std::vector<int> rows;
    for (int r = 1; r < g.rowCount(); ++r)
        if (g.cell(r, 0) == "Y") rows.push_back(r);
    return rows;
}

// The second case shows that names match regardless of case and trailing blanks; the last shows
// that a repeated name ticks its row once.
TEST(CliSelection, NamesTickTheirRowsInEachView) {
    const struct {
        const Grid* grid;
        CatalogueKind kind;
        Selection selection;
        std::vector<int> rows;
    } cases[] = {
        {&kDatabases, CatalogueKind::Databases, {false, {"my db"}}, {2}},
        {&kDatabases, CatalogueKind::Databases, {false, {"SALES2010 ", "财务数据"}}, {1, 3}},
        {&kDatabases, CatalogueKind::Databases, {true, {}}, {1, 2, 3}},
        {&kPlus, CatalogueKind::PlusAccounts, {false, {"003"}}, {3}},  // no database: its account
        {&kPlus, CatalogueKind::PlusAccounts, {false, {"001"}}, {2}},  // or the account of one
        {&kPlus, CatalogueKind::PlusAccounts, {false, {"QXTDATA_009"}}, {1}},
        {&kYears, CatalogueKind::AccountYears, {false, {"2012-2013"}}, {2}},
        {&kYears, CatalogueKind::AccountYears, {false, {"2012-2013", "2012-2013"}}, {2}},
    };
    for (const auto& c : cases) {
        Grid g = *c.grid;
        // Cases that do not expect row 1 prove this leftover tick is cleared.
        g.setCell(1, 0, "Y");  // a tick left from before is cleared unless selected
        std::string msg;
        ASSERT_TRUE(ApplySelection(g, c.kind, c.selection, msg)) << msg;
        EXPECT_EQ(ticked(g), c.rows)
            << (c.selection.names.empty() ? "--all" : c.selection.names[0]);
    }
    // RowName falls back to the account number when the database cell is empty, and gives the year
    // in the years view.
    EXPECT_EQ(RowName(kPlus, CatalogueKind::PlusAccounts, 3), "003");
    EXPECT_EQ(RowName(kYears, CatalogueKind::AccountYears, 1), "2010-2011");
}

// Names must match a whole cell ("Sales" and "2010" are not prefixes), and one unlisted name fails
// the call even when the others match; the message puts the offending name after the colon.
TEST(CliSelection, UnlistedNamesAndEmptySelectionsTickNothing) {
    const struct {
        const Grid* grid;
        CatalogueKind kind;
        Selection selection;
        std::string message;
    } cases[] = {
        {&kDatabases,
         CatalogueKind::Databases,
         {false, {"Sales2010", "master"}},
         "列表中没有这一行：master"},
        {&kDatabases, CatalogueKind::Databases, {false, {"Sales"}}, "列表中没有这一行：Sales"},
        {&kYears, CatalogueKind::AccountYears, {false, {"2010"}}, "列表中没有这一行：2010"},
        {&kPlus, CatalogueKind::PlusAccounts, {false, {""}}, "列表中没有这一行："},
        {&kEmpty, CatalogueKind::Accounts, {true, {}}, "请选择删除项目！"},
        {&kEmpty, CatalogueKind::Accounts, {false, {""}}, "列表中没有这一行："},
        {&kDatabases, CatalogueKind::Databases, {false, {}}, "请选择删除项目！"},
    };
    for (const auto& c : cases) {
        Grid g = *c.grid;
        std::string msg;
        EXPECT_FALSE(ApplySelection(g, c.kind, c.selection, msg));
        EXPECT_EQ(msg, c.message);
        // Nothing is ticked even for a listed name given next to an unlisted one.
        EXPECT_TRUE(ticked(g).empty());
    }
}

TEST(CliSelection, PlanAndDeleteArguments) {
    // --rows keeps taking values past a single-dash word (-y) until a word starting with --, its =
    // form adds one more value, and --confirm-name collects from both of its forms.
    ParsedArguments parsed = ParseArguments(
        {"delete", "--type", "P", "--rows", "001", "002", "-y", "--rows=--x", "--delete-databases",
         "--yes", "--confirm-name", "QXSystem", "--confirm-name=QXTSystem"});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.command, Command::Delete);
    EXPECT_EQ(parsed.options.selection.names,
              (std::vector<std::string>{"001", "002", "-y", "--x"}));
    EXPECT_FALSE(parsed.options.selection.all);
    EXPECT_TRUE(parsed.options.deleteDatabases && parsed.options.yes);
    EXPECT_EQ(parsed.options.confirmNames, (std::vector<std::string>{"QXSystem", "QXTSystem"}));

    // --sql sets sqlFile, and the format stays Text unless --format json is given.
    parsed = ParseArguments({"plan", "--type", "SQL", "--all", "--sql", "out.sql"});
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.format, OutputFormat::Text);
    EXPECT_EQ(parsed.options.sqlFile.value_or(""), "out.sql");
    EXPECT_EQ(ParseArguments({"plan", "--type", "SQL", "--all", "--format", "json"}).options.format,
              OutputFormat::Json);

    // A repeated or conflicting selection, an option for the other command, a value where none
    // belongs, a missing value or a missing --type all fail to parse; the last word is printed to
    // tell the cases apart.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"plan", "--type", "SQL"},                          // no selection
             {"plan", "--type", "SQL", "--all", "--rows", "a"},  // both
             {"plan", "--type", "SQL", "--rows"},                // no name
             {"plan", "--type", "SQL", "--rows", "--all"},
             {"plan", "--type", "SQL", "--all", "--all"},
             {"plan", "--type", "SQL", "--all", "--yes"},  // delete only
             {"plan", "--type", "SQL", "--all", "--format", "csv"},
             {"delete", "--type", "SQL", "--all", "--sql", "x.sql"},  // plan only
             {"delete", "--type", "SQL", "--all", "--yes=no"},
             {"delete", "--type", "SQL", "--all", "--confirm-name"},
             {"delete", "--type", "SQL", "--all", "--confirm-name", "--yes"},  // no name
             {"delete", "--rows", "a"},                                        // no type
         }) {
        EXPECT_FALSE(ParseArguments(wrong).ok()) << wrong.back();
    }
}

// The bar has 20 cells, filled as value * 20 / max: 2/4 fills 10, 1/3 fills 6 (20/3 cut down), and
// max 0 leaves it empty while still printing 1/0.
TEST(CliProgressBar, FillsWithTheValueAndCutsWideStatusText) {
    EXPECT_EQ(CliProgress::BarLine(0, 4, "正在删除数据库：a", 80),
              "[--------------------] 0/4 正在删除数据库：a");
    EXPECT_EQ(CliProgress::BarLine(2, 4, "x", 80), "[##########----------] 2/4 x");
    EXPECT_EQ(CliProgress::BarLine(4, 4, "", 80), "[####################] 4/4 ");
    EXPECT_EQ(CliProgress::BarLine(1, 0, "", 80), "[--------------------] 1/0 ");
    // Never wider than the terminal: a wide character that does not fit is left out.
    const std::string line =
        CliProgress::BarLine(1, 3, "正在删除账套:[001]示范账套一示范账套一示范账套一", 40);
    EXPECT_LE(DisplayWidth(line), 39);
    EXPECT_EQ(line, "[######--------------] 1/3 正在删除账套");
}

}  // namespace
}  // namespace qk::cli
