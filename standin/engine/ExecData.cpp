// SELECT/INSERT/UPDATE/DELETE: name resolution for the translator, statement-level
// atomicity, foreign-key enforcement with SQL Server's 547 and result typing.
#include "engine/Exec.h"
#include "engine/Messages.h"
#include "engine/ResultTyping.h"
#include "engine/Sql.h"

namespace standin {
namespace {

// Maps the statement kind to the verb that error 547 names and that picks 515's action; any kind
// other than Insert, Update or Delete gives "SELECT".
const char* verb(tsql::DataStatement::Kind kind) {
    switch (kind) {
        case tsql::DataStatement::Kind::Insert: return "INSERT";
        case tsql::DataStatement::Kind::Update: return "UPDATE";
        case tsql::DataStatement::Kind::Delete: return "DELETE";
        default: return "SELECT";
    }
}

// True when some child row has every key column non-null but no parent row with equal values. A
// row with a null in any key column is never counted. The whole child table is scanned, not only
// the rows just changed. parentColumns is read by the same index, so it must be at least as long
// as childColumns. Example: child (a, b) against parent (x, y) gives "c.a IS NOT NULL AND c.b IS
// NOT NULL" and "p.x = c.a AND p.y = c.b".
bool violated(sqlite3* db, const ForeignKey& fk) {
    std::string notNull, match;
    for (std::size_t i = 0; i < fk.childColumns.size(); ++i) {
        const std::string child = "c." + sql::quoteName(fk.childColumns[i]);
        notNull += (i ? " AND " : "") + child + " IS NOT NULL";
        match += (i ? " AND " : "") + std::string("p.") + sql::quoteName(fk.parentColumns[i]) +
                 " = " + child;
    }
    // An empty key would leave nothing after WHERE, so it counts as not violated. The loop above
    // does nothing in that case.
    if (fk.childColumns.empty()) return false;
    // A row comes back only when a violating row exists. LIMIT 1 stops at the first one, and
    // has_value turns that row into true.
    return sql::queryInt(db, "SELECT 1 FROM " + sql::quoteName(fk.child.sqliteName) +
                                 " AS c WHERE " + notNull + " AND NOT EXISTS (SELECT 1 FROM " +
                                 sql::quoteName(fk.parent.sqliteName) + " AS p WHERE " + match +
                                 ") LIMIT 1")
        .has_value();
}

// Runs after the write, inside its savepoint, so the tables already hold the change. Returns the
// first broken key as error 547, or nothing.
std::optional<ServerMessage> foreignKeyError(ExecContext& ctx, const tsql::DataStatement& statement,
                                             const DatabaseInfo& db) {
    std::optional<TableRef> table =
        ctx.server.catalogue().findTable(db.dbid, statement.target.name);
    // A target the catalogue does not know has no keys to check.
    if (!table) return std::nullopt;
    using Kind = tsql::DataStatement::Kind;
    // Inserts and updates can leave this table's rows without a parent, so the keys this table
    // holds are checked. A delete cannot.
    if (statement.kind != Kind::Delete) {
        for (const ForeignKey& fk : ctx.server.catalogue().foreignKeysOf(table->id)) {
            if (violated(ctx.server.db(), fk)) {
                return msg::make(547, {verb(statement.kind), "FOREIGN KEY", fk.name, db.name,
                                       "dbo." + fk.parent.name, fk.parentColumns.front()});
            }
        }
    }
    // Updates and deletes can remove parent values that rows in other tables refer to. An insert
    // only adds parent rows.
    if (statement.kind != Kind::Insert) {
        for (const ForeignKey& fk : ctx.server.catalogue().foreignKeysTo(table->id)) {
            if (violated(ctx.server.db(), fk)) {
                return msg::make(547, {verb(statement.kind), "REFERENCE", fk.name, db.name,
                                       "dbo." + fk.child.name, fk.childColumns.front()});
            }
        }
    }
    return std::nullopt;
}

// SQLite's constraint texts name "<dbid>.<table>.<column>"; SQL Server names the key or column.
ServerMessage constraintError(ExecContext& ctx, const tsql::DataStatement& statement,
                              const DatabaseInfo& db, const std::string& sqliteText) {
    // The catalogue's spelling of the table is used when found, otherwise the name as written.
    std::optional<TableRef> table =
        ctx.server.catalogue().findTable(db.dbid, statement.target.name);
    const std::string tableName = table ? table->name : statement.target.name;
    // rfind(prefix, 0) == 0 is a prefix test.
    if (sqliteText.rfind("UNIQUE constraint failed", 0) == 0 ||
        sqliteText.rfind("PRIMARY KEY", 0) == 0) {
        // Defaults to PK_<table> and is replaced by the key name recorded in _sysobjects when one
        // exists. Example: Orders gives PK_Orders unless another name is stored.
        std::string key = "PK_" + tableName;
        if (table) {
            sql::Statement st(ctx.server.db(),
                              "SELECT name FROM _sysobjects WHERE parent_obj=? AND xtype='PK'");
            st.bind(1, std::int64_t{table->id});
            if (st.step() == SQLITE_ROW) key = st.text(0);
        }
        return msg::make(2627, {"PRIMARY KEY", key, "dbo." + tableName});
    }
    const std::string notNull = "NOT NULL constraint failed: ";
    if (sqliteText.rfind(notNull, 0) == 0) {
        // The column is the text after the last dot, e.g. "<dbid>.Orders.Qty" yields "Qty".
        std::string column = sqliteText.substr(sqliteText.rfind('.') + 1);
        return msg::make(515,
                         {column, db.name + ".dbo." + tableName,
                          verb(statement.kind) == std::string("INSERT") ? "INSERT" : "UPDATE"});
    }
    // Any other SQLite text is passed to the generic translation.
    return msg::fromSqlite(sqliteText);
}

// Selects run without a savepoint. Rows are typed by the translator's columnTypes.
void runSelect(ExecContext& ctx, const tsql::DataStatement& statement) {
    sql::Statement st(ctx.server.db(), statement.sqlite);
    if (!st.ok()) {
        ctx.fail(msg::fromSqlite(st.error()));
        return;
    }
    ResultSet result;
    const int rc = readResultSet(st.handle(), result, statement.columnTypes);
    // An interrupted read leaves no error, rows or row count.
    if (rc == SQLITE_INTERRUPT) return;
    if (rc != SQLITE_DONE) {
        ctx.fail(msg::fromSqlite(sqlite3_errmsg(ctx.server.db())));
        return;
    }
    // For a select, the row count is the number of rows returned.
    ctx.session.lastRowCount = static_cast<std::int64_t>(result.rows.size());
    ctx.out.rows = std::move(result);
}

// Runs the write; returns the error text of SQLite, empty on success.
std::string runWrite(sqlite3* db, const std::string& sqliteText, bool& interrupted) {
    // interrupted is only set once the statement prepares, so the caller must initialise it. Any
    // rows the write yields are stepped past and discarded.
    sql::Statement st(db, sqliteText);
    if (!st.ok()) return st.error();
    int rc = st.step();
    while (rc == SQLITE_ROW) rc = st.step();
    interrupted = rc == SQLITE_INTERRUPT;
    return rc == SQLITE_DONE ? std::string() : st.error();
}

}  // namespace

// Selects skip the read-only check, ownership and the savepoint.
void runData(ExecContext& ctx, const tsql::DataStatement& statement) {
    if (statement.kind == tsql::DataStatement::Kind::Select) {
        runSelect(ctx, statement);
        return;
    }
    // A database that is not found does not stop the write. It runs without constraint translation
    // or foreign-key checks.
    DatabaseInfo* db = databaseOf(ctx, statement.target);
    if (db && db->readOnly) {
        ctx.fail(msg::make(3906, {db->name}));
        return;
    }
    std::string error;
    // Only inside an open transaction must the session own the shared connection before writing.
    if (ctx.session.tranCount() > 0 && !ctx.server.takeOwnership(ctx.session, error)) {
        ctx.fail(msg::fromSqlite(error));
        return;
    }
    ctx.server.recordWrites(ctx.session, ctx.tables);
    sqlite3* handle = ctx.server.db();
    // The savepoint makes the statement atomic: a failed or key-breaking statement is undone while
    // an enclosing transaction survives. Its result is not checked.
    sql::exec(handle, "SAVEPOINT statement", error);
    bool interrupted = false;
    error = runWrite(handle, statement.sqlite, interrupted);
    // Read before ROLLBACK TO, which would otherwise change what the handle reports.
    const std::int64_t changes = sqlite3_changes64(handle);
    std::optional<ServerMessage> failure;
    if (!error.empty()) {
        // An interrupted write gets no message but is still rolled back when runWrite returned
        // text.
        if (!interrupted)
            failure = db ? constraintError(ctx, statement, *db, error) : msg::fromSqlite(error);
    } else if (db) {
        // Keys are checked only after a successful write into a known database.
        failure = foreignKeyError(ctx, statement, *db);
    }
    if (!error.empty() || failure) {
        // ROLLBACK TO leaves the savepoint open, so RELEASE follows on every path.
        sql::exec(handle, "ROLLBACK TO statement", error);
    }
    sql::exec(handle, "RELEASE statement", error);
    if (failure) {
        ctx.fail(*failure);
        // For key, duplicate and NOT NULL errors, message 3621 follows the error.
        if (failure->number == 547 || failure->number == 2627 || failure->number == 515)
            ctx.out.messages.push_back(msg::make(3621));
        return;
    }
    // After an interrupt with no failure, neither row count is updated.
    if (interrupted) return;
    ctx.out.rowCount = changes;
    ctx.session.lastRowCount = changes;
}

}  // namespace standin
