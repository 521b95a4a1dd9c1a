// Batches into statements, DDL/database/transaction statements into their structs,
// and syntax errors as SQL Server reports them.
#include <gtest/gtest.h>

#include "TsqlHarness.h"

namespace standin::tsql::testing {
namespace {

// Translates against a catalogue that knows only master.t. A statement that fails to translate is
// reported with its server message and left out of the result. gtest evaluates the streamed
// message only on failure, so syntaxError is dereferenced only when set.
std::vector<Translated> translateAll(const std::string& sql) {
    ParsedBatch batch = parseBatch(sql);
    EXPECT_FALSE(batch.syntaxError) << sql << " -> " << batch.syntaxError->text;
    FakeCatalog catalog;
    catalog.tables["master.t"] = "t";
    std::vector<Translated> out;
    for (const auto& statement : batch.statements) {
        auto result = translate(*statement, catalog);
        if (auto* translated = std::get_if<Translated>(&result)) {
            out.push_back(*translated);
        } else {
            ADD_FAILURE() << sql << " -> " << std::get<ServerMessage>(result).text;
        }
    }
    return out;
}

// Expects exactly one statement. It returns a default T on a wrong kind so the caller's checks
// fail rather than std::get throwing.
template <typename T>
T only(const std::string& sql) {
    std::vector<Translated> all = translateAll(sql);
    EXPECT_EQ(all.size(), 1u) << sql;
    if (all.empty() || !std::holds_alternative<T>(all[0])) {
        ADD_FAILURE() << sql << " gave another kind of statement";
        return T{};
    }
    return std::get<T>(all[0]);
}

TEST(ParseTest, BatchesSplitWithAndWithoutSemicolons) {
    // Empty statements from bare semicolons are dropped, leaving four. Statement text omits the
    // semicolon and the surrounding whitespace.
    ParsedBatch batch = parseBatch("select 1 select 2;\n;select 3\n  update t set a = 1");
    ASSERT_FALSE(batch.syntaxError);
    ASSERT_EQ(batch.statements.size(), 4u);
    EXPECT_EQ(statementText(*batch.statements[0]), "select 1");
    EXPECT_EQ(statementText(*batch.statements[2]), "select 3");
    EXPECT_EQ(statementText(*batch.statements[3]), "update t set a = 1");
    // Block comments nest, so a batch of only comments has no statements. Leading bytes before
    // 'use' are not kept in the text.
    EXPECT_TRUE(parseBatch("  -- nothing\n /* at /* all */ */ ").statements.empty());
    ParsedBatch withMark = parseBatch("\xEF\xBB\xBFuse master");
    ASSERT_EQ(withMark.statements.size(), 1u);
    EXPECT_EQ(statementText(*withMark.statements[0]), "use master");
}

// Constraints are not counted as columns, so six remain. nvarchar(max) has length -1, and defaults
// are stored in a normalised form. A column-level reference becomes the first of three foreign
// keys. A reference without columns keeps an empty list.
TEST(ParseTest, CreateTable) {
    auto create = only<CreateTable>(
        "create table dbo.Child (id int identity(1,1) not null, "
        "cAcc_Id varchar(3) NOT NULL constraint FK_c references UA_Account(cAcc_Id), "
        "name nvarchar(max) null default (N'x'), n int default -1, "
        "flag bit, note text, "
        "constraint PK_Child primary key clustered (id, cAcc_Id), "
        "foreign key (n) references QXSystem..Other, "
        "constraint FK_two foreign key (cAcc_Id, n) references Two (a, b) on delete cascade)");
    EXPECT_EQ(create.table.schema, "dbo");
    EXPECT_EQ(create.table.name, "Child");
    ASSERT_EQ(create.columns.size(), 6u);
    EXPECT_EQ(create.columns[0].type, "int");
    EXPECT_TRUE(create.columns[0].identity);
    EXPECT_FALSE(create.columns[0].nullable);
    EXPECT_EQ(create.columns[1].type, "varchar");
    EXPECT_EQ(create.columns[1].length, 3);
    EXPECT_EQ(create.columns[2].length, -1);
    EXPECT_TRUE(create.columns[2].nullable);
    EXPECT_EQ(create.columns[2].defaultSql, "('x')");
    EXPECT_EQ(create.columns[3].defaultSql, "((- 1))");
    EXPECT_FALSE(create.columns[4].defaultSql);
    EXPECT_EQ(create.primaryKey, (std::vector<std::string>{"id", "cAcc_Id"}));
    EXPECT_EQ(create.primaryKeyName, "PK_Child");
    ASSERT_EQ(create.foreignKeys.size(), 3u);
    EXPECT_EQ(create.foreignKeys[0].name, "FK_c");
    EXPECT_EQ(create.foreignKeys[0].columns, (std::vector<std::string>{"cAcc_Id"}));
    EXPECT_EQ(create.foreignKeys[0].refTable.name, "UA_Account");
    EXPECT_EQ(create.foreignKeys[0].refColumns, (std::vector<std::string>{"cAcc_Id"}));
    EXPECT_EQ(create.foreignKeys[1].refTable.database, "QXSystem");
    EXPECT_TRUE(create.foreignKeys[1].refColumns.empty());
    EXPECT_EQ(create.foreignKeys[2].refColumns, (std::vector<std::string>{"a", "b"}));

    // A column-level primary key makes the column not null and fills the table's primaryKey list.
    auto simple = only<CreateTable>("CREATE TABLE t2 (a char(10) PRIMARY KEY, b datetime)");
    EXPECT_TRUE(simple.columns[0].primaryKey);
    EXPECT_FALSE(simple.columns[0].nullable);
    EXPECT_EQ(simple.primaryKey, (std::vector<std::string>{"a"}));
}

// A database created without an ON clause has no data file. Dropping several names keeps their
// order and removes the brackets.
TEST(ParseTest, DatabaseStatements) {
    auto create = only<CreateDatabase>(
        "create database qxdata_001_2010 on primary (NAME=qxdata_001_2010, "
        "FILENAME='D:\\ZT001\\2010\\qxdata_001_2010.mdf', SIZE=10MB, FILEGROWTH=10%) "
        "log on (name='log1', filename='D:\\ZT001\\2010\\x_log.ldf')");
    EXPECT_EQ(create.name, "qxdata_001_2010");
    ASSERT_TRUE(create.data && create.log);
    EXPECT_EQ(create.data->logicalName, "qxdata_001_2010");
    EXPECT_EQ(create.data->fileName, "D:\\ZT001\\2010\\qxdata_001_2010.mdf");
    EXPECT_EQ(create.log->logicalName, "log1");
    EXPECT_FALSE(only<CreateDatabase>("create database [a b]").data);
    EXPECT_EQ(only<DropDatabase>("drop database a, [b-c]").names,
              (std::vector<std::string>{"a", "b-c"}));
    struct AlterCase {
        const char* sql;
        const char* option;
        const char* termination;
    };
    // 'rollback after 5' is recorded as ROLLBACK IMMEDIATE. Options without a WITH clause have an
    // empty termination.
    for (const AlterCase& c : std::vector<AlterCase>{
             {"alter database x set single_user with rollback immediate", "SINGLE_USER",
              "ROLLBACK IMMEDIATE"},
             {"ALTER DATABASE x SET SINGLE_USER WITH NO_WAIT", "SINGLE_USER", "NO_WAIT"},
             {"alter database x set multi_user", "MULTI_USER", ""},
             {"alter database x set restricted_user with rollback after 5", "RESTRICTED_USER",
              "ROLLBACK IMMEDIATE"},
             {"alter database x set offline", "OFFLINE", ""},
             {"alter database x set online", "ONLINE", ""},
             {"alter database x set read_only", "READ_ONLY", ""},
             {"alter database x set read_write", "READ_WRITE", ""},
         }) {
        auto alter = only<AlterDatabase>(c.sql);
        EXPECT_EQ(alter.name, "x") << c.sql;
        EXPECT_EQ(alter.option, c.option) << c.sql;
        EXPECT_EQ(alter.termination, c.termination) << c.sql;
    }
    EXPECT_EQ(only<UseDatabase>("USE [QXSystem]").name, "QXSystem");
    auto drops = translateAll("drop table t, dbo.u");
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(std::get<DropTable>(drops[1]).table.name, "u");
}

TEST(ParseTest, ProceduresTransactionsAndOptions) {
    // Arguments keep their literal type: NULL becomes monostate, and a named parameter keeps only
    // its value, with a bare word taken as a string.
    auto exec = only<ExecProcedure>("exec master..sp_x 'a', -12, N'中', NULL, @p = abc");
    EXPECT_EQ(exec.procedure, "master..sp_x");
    EXPECT_EQ(exec.arguments,
              (std::vector<Value>{std::string("a"), std::int64_t{-12}, std::string("中"),
                                  std::monostate{}, std::string("abc")}));
    EXPECT_EQ(only<ExecProcedure>("EXECUTE sp_who").arguments.size(), 0u);
    // The seven statements are, in order: begin tran, begin transaction t1, commit, commit tran,
    // rollback, rollback transaction and commit work.
    auto sequence = translateAll(
        "begin tran; begin transaction t1 commit commit tran "
        "rollback rollback transaction; commit work");
    ASSERT_EQ(sequence.size(), 7u);
    EXPECT_TRUE(std::holds_alternative<BeginTran>(sequence[1]));
    EXPECT_TRUE(std::holds_alternative<CommitTran>(sequence[3]));
    EXPECT_TRUE(std::holds_alternative<RollbackTran>(sequence[5]));
    EXPECT_TRUE(std::holds_alternative<CommitTran>(sequence[6]));
    auto set = only<SetOption>("SET IMPLICIT_TRANSACTIONS ON");
    EXPECT_EQ(set.option, "IMPLICIT_TRANSACTIONS");
    EXPECT_EQ(set.value, "ON");
    auto iso = only<SetOption>("set transaction isolation level read committed");
    EXPECT_EQ(iso.option, "TRANSACTION ISOLATION LEVEL");
    EXPECT_EQ(iso.value, "READ COMMITTED");
    EXPECT_EQ(only<SetOption>("set lock_timeout -1").value, "-1");
    // One SET naming two options yields one statement for each option.
    EXPECT_EQ(translateAll("set ansi_nulls, quoted_identifier off").size(), 2u);
    EXPECT_EQ(only<WaitForDelay>("waitfor delay '00:00:01.500'").milliseconds, 1500);
    // '01:02' is read as hours and minutes: 62 minutes × 60000 gives 3720000 ms.
    EXPECT_EQ(only<WaitForDelay>("WAITFOR DELAY '01:02'").milliseconds, 3720000);
}

// One expected syntax error. line is the 1-based batch line the error is reported on.
struct SyntaxCase {
    const char* sql;
    int number;
    const char* text;
    int line;
};

// Every error discards the whole batch, including earlier valid statements, and all errors carry
// severity 15. A bare procedure name after another statement is rejected.
TEST(ParseTest, SyntaxErrorsStopTheWholeBatch) {
    for (const SyntaxCase& c : std::vector<SyntaxCase>{
             {"select * from", 156, "Incorrect syntax near the keyword 'from'.", 1},
             {"select 1\nselect * from t where", 156, "Incorrect syntax near the keyword 'where'.",
              2},
             {"select 1 +", 102, "Incorrect syntax near '+'.", 1},
             {"select 1 foo bar", 102, "Incorrect syntax near 'bar'.", 1},
             {"select 1;\n\nsp_who", 102, "Incorrect syntax near 'sp_who'.", 3},
             {"select (1", 102, "Incorrect syntax near '1'.", 1},
             {"select 'abc", 105, "Unclosed quotation mark after the character string 'abc'.", 1},
             {"select 1 /* open", 113, "Missing end comment mark '*/'.", 1},
             {"update t set", 156, "Incorrect syntax near the keyword 'set'.", 1},
             {"create view v as select 1", 156, "Incorrect syntax near the keyword 'view'.", 1},
             {"select name from t order name", 102, "Incorrect syntax near 'name'.", 1},
             {"waitfor delay '1:2:3:4'", 148,
              "Incorrect time syntax in time string '1:2:3:4' used with WAITFOR.", 1},
             {"set @x = 1", 137, "Must declare the scalar variable \"@x\".", 1},
             {"select cast(1 as varchar(.4))", 102, "Incorrect syntax near '.4'.", 1},
             {"select cast(1 as decimal(9, 1e3))", 102, "Incorrect syntax near '1e3'.", 1},
         }) {
        ParsedBatch batch = parseBatch(c.sql);
        ASSERT_TRUE(batch.syntaxError) << c.sql;
        EXPECT_TRUE(batch.statements.empty()) << c.sql;
        EXPECT_EQ(batch.syntaxError->number, c.number) << c.sql;
        EXPECT_EQ(batch.syntaxError->severity, 15) << c.sql;
        EXPECT_EQ(batch.syntaxError->text, c.text) << c.sql;
        EXPECT_EQ(batch.syntaxError->line, c.line) << c.sql;
    }
}

}  // namespace
}  // namespace standin::tsql::testing
