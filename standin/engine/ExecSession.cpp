// Name resolution for the translator and the statements that change only session state:
// USE, SET and WAITFOR.
#include <chrono>
#include <thread>

#include "engine/Exec.h"
#include "engine/Messages.h"

namespace standin {

std::optional<std::string> SessionCatalog::resolveTable(const tsql::ObjectName& name) const {
    const std::string dbName = name.database.empty() ? session_.currentDatabase() : name.database;
    const DatabaseInfo* db = server_.databases().find(dbName);
    if (!db) return std::nullopt;
    touched_.insert(db->name);
    const std::string table = foldName(name.name);
    const std::string schema = foldName(name.schema);
    if (schema == "sys") {
        if (table == "databases" && server_.majorVersion() >= 9) return std::string("sys_databases");
        if (table == "sysdatabases" && server_.majorVersion() >= 9) return std::string("sysdatabases");
        if (server_.majorVersion() >= 9) return server_.catalogue().systemView(db->dbid, table);
        return std::nullopt;
    }
    if (table == "sysdatabases") {
        if (server_.majorVersion() < 9 && foldName(db->name) != "master") return std::nullopt;
        return std::string("sysdatabases");
    }
    if (table == "sysobjects" || table == "syscolumns" || table == "sysreferences") {
        return server_.catalogue().systemView(db->dbid, table);
    }
    std::optional<TableRef> ref = server_.catalogue().findTable(db->dbid, name.name);
    if (!ref) return std::nullopt;
    return ref->sqliteName;
}

DatabaseInfo* databaseOf(ExecContext& ctx, const tsql::ObjectName& name) {
    return ctx.server.databases().find(name.database.empty() ? ctx.session.currentDatabase()
                                                             : name.database);
}

std::optional<ServerMessage> accessError(Server& server, const DatabaseInfo& db,
                                         const SessionImpl& session) {
    if (db.state == Offline) return msg::make(942, {db.name});
    if (db.userAccess == SingleUser && !server.usersOf(db.name, &session).empty()) {
        return msg::make(924, {db.name});
    }
    return std::nullopt;
}

void runUse(ExecContext& ctx, const tsql::UseDatabase& statement) {
    const DatabaseInfo* db = ctx.server.databases().find(statement.name);
    if (!db) {
        ctx.fail(msg::make(911, {statement.name}));
        return;
    }
    if (auto error = accessError(ctx.server, *db, ctx.session)) {
        ctx.fail(*error);
        return;
    }
    if (foldName(ctx.session.currentDatabase()) != foldName(db->name)) {
        ctx.session.setCurrentDatabase(db->name);
        ctx.out.newDatabase = db->name;
    }
    ctx.out.messages.push_back(msg::make(5701, {db->name}));
}

void runSetOption(ExecContext& ctx, const tsql::SetOption& statement) {
    const std::string option = foldName(statement.option);
    const std::string value = foldName(statement.value);
    if (option == "implicit_transactions") {
        ctx.session.implicitTransactions = value == "on";
    } else if (option == "lock_timeout") {
        ctx.session.lockTimeoutMs = std::atoi(value.c_str());
    }
}

void runWaitFor(ExecContext& ctx, const tsql::WaitForDelay& statement, bool& cancelled) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(statement.milliseconds);
    ctx.server.setRunning(nullptr);
    ctx.lock.unlock();
    while (Clock::now() < deadline && !ctx.session.stopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ctx.lock.lock();
    if (ctx.session.stopRequested()) cancelled = true;
}

}  // namespace standin
