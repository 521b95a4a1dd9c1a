// Random and mutated batches through parse, translate and SQLite: errors, never a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "ErpFixture.h"
#include "catalogue/CatalogueSql.h"
#include "deletion/DeletionSql.h"

namespace standin::tsql::testing {
namespace {

namespace catalogue = qk::catalogue;
namespace deletion = qk::deletion::sql;

// The only numbers a batch syntax error may carry. runMutant fails on any other number.
const std::set<int> kSyntaxNumbers = {102, 105, 113, 137, 148, 156, 191};

// Builder output plus hand-written batches covering DDL, database options, transactions, Chinese
// text and LIKE with escape. The account pattern mixes a wildcard, a bracket and a quote.
std::vector<std::string> seeds() {
    return {
        catalogue::SqlCatalogueStatement(9),
        catalogue::SqlCatalogueStatement(11),
        catalogue::PlusCatalogueStatement(),
        catalogue::AccountCatalogueStatement(),
        catalogue::AccountYearCatalogueStatement("001", false),
        catalogue::AccountYearCatalogueStatement("001", true),
        deletion::discoverAccountTables(),
        deletion::discoverYearColumns(),
        deletion::deleteOrphanBackupPlans(),
        deletion::markYearDeleted("001", "2010"),
        deletion::accountDatabases("0%_[1'"),
        "create table t (id int identity primary key, a varchar(3) default 'x' references u(b))",
        "create database d on (name=d, filename='c:\\d.mdf') log on (name=l, filename='l')",
        "alter database d set single_user with rollback immediate; drop database d",
        "sp_dboption 'x ','dbo use only','true'",
        "begin tran select @@trancount commit tran waitfor delay '00:00:00.010'",
        "select top 3 cast(name as nvarchar(5)) + N'中', len(x), substring('abc', 1, 2) "
        "from master..sysdatabases where name like '[a-c]%' escape '!' order by 1",
    };
}

// Applies one to four random edits at a position from 0 to the string's size. An edit either
// inserts a token, deletes up to 12 bytes, overwrites a byte with any value, or duplicates up to
// 40 following bytes. Only insertion can act at the end position.
std::string mutate(std::string s, std::mt19937& rng) {
    static const std::vector<std::string> pieces = {"(",
                                                    ")",
                                                    "'",
                                                    "[",
                                                    "]",
                                                    "\"",
                                                    ",",
                                                    ".",
                                                    "..",
                                                    "*",
                                                    "N'",
                                                    "--",
                                                    "/*",
                                                    "*/",
                                                    ";",
                                                    "+",
                                                    "select ",
                                                    " from ",
                                                    " where ",
                                                    " union ",
                                                    " order by ",
                                                    " case ",
                                                    " end ",
                                                    " in ",
                                                    " like ",
                                                    " join ",
                                                    " on ",
                                                    " is null",
                                                    "@@",
                                                    "@x",
                                                    "\xe4\xb8\xad",
                                                    "\xff",
                                                    "\x80",
                                                    "0x",
                                                    "1e",
                                                    "-",
                                                    "=",
                                                    "<>",
                                                    "!",
                                                    " top ",
                                                    " distinct ",
                                                    "exec ",
                                                    "go\n"};
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 4) {
            case 0: s.insert(at, pieces[rng() % pieces.size()]); break;
            case 1:
                if (at < s.size()) s.erase(at, 1 + rng() % 12);
                break;
            case 2:
                if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
                break;
            default:
                if (at < s.size()) s.insert(at, s.substr(at, rng() % 40));
                break;
        }
    }
    return s;
}

// A nonzero return interrupts the running SQLite statement. The handler is registered for every
// 1000 instructions, so a statement stops after roughly two million instructions.
int abortLongStatements(void* steps) {
    return ++*static_cast<long*>(steps) > 2000;
}

// A syntax error must come with no statements and a known number. Otherwise each statement is
// translated, and only data statements run in SQLite. Their rows and any prepare or step failure
// are ignored, and finalize on a null handle does nothing.
void runMutant(Harness& h, const std::string& sql) {
    ParsedBatch batch = parseBatch(sql);
    if (batch.syntaxError) {
        EXPECT_TRUE(batch.statements.empty());
        EXPECT_TRUE(kSyntaxNumbers.count(batch.syntaxError->number)) << sql;
        return;
    }
    for (const auto& statement : batch.statements) {
        auto result = translate(*statement, h.catalog);
        const auto* translated = std::get_if<Translated>(&result);
        if (!translated) continue;
        const auto* data = std::get_if<DataStatement>(translated);
        if (!data) continue;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(h.db, data->sqlite.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
            }
        }
        sqlite3_finalize(stmt);
    }
}

// The fixed seed makes every run repeat the same inputs. Every tenth input is up to 199 random
// bytes, and the rest mutate a seed. Steps reset before each input, so the budget is per input.
// The run count must pass 100 so a slow loop still proves it ran.
TEST(FuzzTest, MutatedStatementsNeverCrash) {
    Harness h;
    loadErpTables(h);
    long steps = 0;
    sqlite3_progress_handler(h.db, 1000, abortLongStatements, &steps);
    std::mt19937 rng(20240601);
    std::vector<std::string> corpus = seeds();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    while (runs < 30000 && std::chrono::steady_clock::now() < deadline) {
        std::string input;
        if (runs % 10 == 0) {
            input.resize(rng() % 200);
            for (char& c : input) c = static_cast<char>(rng() % 256);
        } else {
            input = mutate(corpus[rng() % corpus.size()], rng);
        }
        steps = 0;
        runMutant(h, input);
        ++runs;
    }
    EXPECT_GT(runs, 100);
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Each input nests or chains far past the parser's limit, some without ever closing. Every form
// must stop with 191 instead of recursing until the stack runs out.
TEST(FuzzTest, DeepNestingIsAnErrorNotAStackOverflow) {
    for (const std::string& sql : {
             "select " + repeat("(", 100000) + "1" + repeat(")", 100000),
             "select 1" + repeat("+1", 100000),
             "select 1 where 1=1" + repeat(" and 1=1", 100000),
             "select " + repeat("not ", 50000) + "1",
             "select * from " + repeat("(select * from ", 20000),
             "select " + repeat("case when 1=1 then ", 20000),
         }) {
        ParsedBatch batch = parseBatch(sql);
        ASSERT_TRUE(batch.syntaxError);
        EXPECT_EQ(batch.syntaxError->number, 191);
    }
    // Long but ordinary expressions stay within the limit.
    EXPECT_FALSE(parseBatch("select 1" + repeat("+1", 300)).syntaxError);
    EXPECT_FALSE(
        parseBatch("select 1 where " + repeat("(", 100) + "1=1" + repeat(")", 100)).syntaxError);
}

}  // namespace
}  // namespace standin::tsql::testing
