// CREATE TABLE and DROP TABLE, each atomic and inside the session's transaction.
#include <functional>

#include "engine/Exec.h"
#include "engine/Messages.h"
#include "engine/Sql.h"

namespace standin {
namespace {

// The writable database a table statement works in, or null after reporting why not.
DatabaseInfo* writableDatabase(ExecContext& ctx, const tsql::ObjectName& name) {
    // A missing database is reported with the name as written, which is empty when it was
    // unqualified.
    DatabaseInfo* db = databaseOf(ctx, name);
    if (!db) {
        ctx.fail(msg::make(911, {name.database}));
        return nullptr;
    }
    if (db->readOnly) {
        ctx.fail(msg::make(3906, {db->name}));
        return nullptr;
    }
    std::string error;
    // Inside a transaction, as for data writes, the session must own the shared connection first.
    if (ctx.session.tranCount() > 0 && !ctx.server.takeOwnership(ctx.session, error)) {
        ctx.fail(msg::fromSqlite(error));
        return nullptr;
    }
    return db;
}

// Runs change inside its own savepoint. True releases the savepoint. False undoes whatever part
// was done and reports each collected error, while an enclosing transaction stays open.
void atomically(ExecContext& ctx, const std::function<bool(std::vector<ServerMessage>&)>& change) {
    sqlite3* handle = ctx.server.db();
    std::string ignored;
    sql::exec(handle, "SAVEPOINT ddl", ignored);
    std::vector<ServerMessage> errors;
    if (change(errors)) {
        sql::exec(handle, "RELEASE ddl", ignored);
        return;
    }
    sql::exec(handle, "ROLLBACK TO ddl; RELEASE ddl", ignored);
    for (const ServerMessage& error : errors) ctx.fail(error);
}

}  // namespace

void runCreateTable(ExecContext& ctx, const tsql::CreateTable& statement) {
    DatabaseInfo* db = writableDatabase(ctx, statement.table);
    if (!db) return;
    // A key that names another database is refused with 1763 and 1750 before anything changes.
    for (const tsql::ForeignKeyDef& fk : statement.foreignKeys) {
        if (!fk.refTable.database.empty() && foldName(fk.refTable.database) != foldName(db->name)) {
            ctx.fail(msg::make(1763, {fk.name}));
            ctx.fail(msg::make(1750));
            return;
        }
    }
    // The id is copied so the change needs only the number, not the db pointer.
    const int dbid = db->dbid;
    atomically(ctx, [&](std::vector<ServerMessage>& errors) {
        return ctx.server.catalogue().createTable(dbid, statement, errors);
    });
}

void runDropTable(ExecContext& ctx, const tsql::DropTable& statement) {
    DatabaseInfo* db = writableDatabase(ctx, statement.table);
    if (!db) return;
    const int dbid = db->dbid;
    atomically(ctx, [&](std::vector<ServerMessage>& errors) {
        return ctx.server.catalogue().dropTable(dbid, statement.table, errors);
    });
}

}  // namespace standin
