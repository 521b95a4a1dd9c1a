#pragma once
// The T-SQL subset of the stand-in: parsing a batch and translating each statement
// to SQLite. Pure functions: the engine supplies names and state through Catalog.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/ServerTypes.h"

namespace standin::tsql {

// db.schema.name as written; empty database = current database, empty schema = dbo.
struct ObjectName {
    std::string database;
    std::string schema;
    std::string name;
};

// What the translator asks the engine while translating one statement.
class Catalog {
public:
    virtual ~Catalog() = default;
    virtual int majorVersion() const = 0;  // 8 = 2000, 9 = 2005 …
    virtual std::string currentDatabase() const = 0;
    // The SQLite table (or view) that holds a T-SQL table, or nullopt when it does
    // not exist (the translator then reports 208 with the name as written).
    virtual std::optional<std::string> resolveTable(const ObjectName& name) const = 0;
};

struct ColumnDef {
    std::string name;
    std::string type;  // lower case: "varchar", "nvarchar", "int", "bit", "datetime" …
    int length = 0;    // for char types (decimal: the precision); 0 when not given
    int scale = 0;     // decimal/numeric
    bool nullable = true;
    bool primaryKey = false;  // column-level PRIMARY KEY
    bool identity = false;
    std::optional<std::string> defaultSql;  // already translated to SQLite
};

struct ForeignKeyDef {
    std::string name;  // constraint name; empty when not given
    std::vector<std::string> columns;
    ObjectName refTable;
    std::vector<std::string> refColumns;  // empty = the referenced table's primary key
};

struct CreateTable {
    ObjectName table;
    std::vector<ColumnDef> columns;
    std::vector<std::string> primaryKey;  // table-level or column-level
    std::string primaryKeyName;
    std::vector<ForeignKeyDef> foreignKeys;  // column-level and table-level
};

struct DropTable {
    ObjectName table;
};

struct DatabaseFile {
    std::string logicalName;
    std::string fileName;
};
struct CreateDatabase {
    std::string name;
    std::optional<DatabaseFile> data;
    std::optional<DatabaseFile> log;
};
struct DropDatabase {
    std::vector<std::string> names;
};
// option: "SINGLE_USER", "MULTI_USER", "RESTRICTED_USER", "OFFLINE", "ONLINE",
//         "READ_ONLY", "READ_WRITE"; termination: "", "ROLLBACK IMMEDIATE", "NO_WAIT"
struct AlterDatabase {
    std::string name;
    std::string option;
    std::string termination;
};
struct UseDatabase {
    std::string name;
};
struct BeginTran {};
struct CommitTran {};
struct RollbackTran {};
struct WaitForDelay {
    int milliseconds = 0;
};
// RAISERROR (message, severity, state [, argument]…) [WITH LOG | NOWAIT | SETERROR, …]:
// message is a text with printf-style %s/%d/%i/%u/%x/%o or a message number.
struct RaiseError {
    Value message;
    int severity = 16;
    int state = 1;
    std::vector<Value> arguments;
    bool withLog = false;
    bool setError = false;
};
// EXEC proc args, or a bare procedure call at the start of a batch (sp_dboption …).
struct ExecProcedure {
    std::string procedure;
    std::vector<Value> arguments;
};
// SET options (ignored by the engine except where it cares).
struct SetOption {
    std::string option;
    std::string value;
};

// One WITH option of BACKUP or RESTORE: its name in upper case and its value when it
// has one (STATS = 10, NAME = N'…', FILE = 2). MOVE is kept apart (FileMove).
struct MediaOption {
    std::string name;
    std::optional<Value> value;
};
struct FileMove {
    std::string logicalName;
    std::string path;
};
// BACKUP DATABASE name TO DISK = 'path' [, DISK = …] [WITH option, …]
struct BackupDatabase {
    std::string database;
    std::vector<std::string> devices;
    std::vector<MediaOption> options;
};
// RESTORE DATABASE name | VERIFYONLY | HEADERONLY | FILELISTONLY FROM DISK = 'path' [WITH …]
enum class RestoreKind { Database, VerifyOnly, HeaderOnly, FileListOnly };
struct RestoreDatabase {
    RestoreKind kind = RestoreKind::Database;
    std::string database;  // RestoreKind::Database only
    std::vector<std::string> devices;
    std::vector<MediaOption> options;
    std::vector<FileMove> moves;
};

// A SELECT/INSERT/UPDATE/DELETE in SQLite's dialect. Text values in the SQL are
// UTF-8. Functions the engine registers on its SQLite connection (the translator
// emits only these, besides SQLite's own coalesce/ifnull/abs…):
//   tsql_like(value, pattern)              SQL Server LIKE, case-insensitive,
//   tsql_like_escape(value, pattern, esc)  trailing blanks of the value ignored
//   tsql_add(a, b)                         '+': text concatenation or addition
//   tsql_divide(a, b), tsql_modulo(a, b)   '/' and '%': error 8134 for a zero divisor
//   tsql_cast_varchar(v, n), tsql_cast_nvarchar(v, n), tsql_cast_int(v)
//   tsql_len(s), tsql_left(s, n), tsql_right(s, n), tsql_substring(s, start, len),
//   tsql_upper(s), tsql_lower(s), tsql_ltrim(s), tsql_rtrim(s), tsql_charindex(a, b)
//   tsql_databaseproperty(db, prop), tsql_databasepropertyex(db, prop),
//   tsql_serverproperty(prop), tsql_global(name)   -- '@@version', '@@trancount', '@@spid' …
// and the collation TSQL_CI (case-insensitive, trailing blanks ignored), which the
// translator puts on text comparisons, ORDER BY, GROUP BY and DISTINCT where SQLite
// would otherwise use BINARY. A function raises a SQL Server error by calling
// sqlite3_result_error with the text "tsql:<number>:<severity>:<message>".
struct DataStatement {
    enum class Kind { Select, Insert, Update, Delete } kind = Kind::Select;
    std::string sqlite;
    ObjectName target;  // the table written by INSERT/UPDATE/DELETE
    // SELECT: the T-SQL type of each result column where the expression fixes it and
    // SQLite declares none ("datetime", "money", "decimal(10,2)", "bit" …; "" where
    // unknown); empty when the select list holds a *.
    std::vector<std::string> columnTypes;
};

using Translated =
    std::variant<DataStatement, CreateTable, DropTable, CreateDatabase, DropDatabase, AlterDatabase,
                 UseDatabase, BeginTran, CommitTran, RollbackTran, WaitForDelay, ExecProcedure,
                 SetOption, RaiseError, BackupDatabase, RestoreDatabase>;

class ParsedStatement;  // opaque
using StatementPtr = std::shared_ptr<const ParsedStatement>;

struct ParsedBatch {
    std::vector<StatementPtr> statements;
    // A syntax error stops the whole batch before anything runs (102, 156 …).
    std::optional<ServerMessage> syntaxError;
};

ParsedBatch parseBatch(const std::string& sqlUtf8);

// Translates one parsed statement against the catalogue as it is now
// (208 for a missing table, 145 for DISTINCT/ORDER BY, 195 for a function that the
// server version lacks …).
std::variant<Translated, ServerMessage> translate(const ParsedStatement& statement,
                                                  const Catalog& catalog);

// The statement's source text, for messages and fault injection matching.
std::string statementText(const ParsedStatement& statement);

}  // namespace standin::tsql
