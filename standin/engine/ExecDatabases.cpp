// CREATE, DROP and ALTER DATABASE.
#include <chrono>
#include <thread>

#include "engine/Exec.h"
#include "engine/Messages.h"
#include "engine/Sql.h"

namespace standin {
namespace {

// Uses the clause's file name when a clause exists and the name is non-empty, otherwise the
// fallback.
std::string filePath(const std::optional<tsql::DatabaseFile>& file, const std::string& fallback) {
    return file && !file->fileName.empty() ? file->fileName : fallback;
}

// Drops one database, or reports why not and returns false.
bool dropOne(ExecContext& ctx, const std::string& name) {
    DatabaseInfo* db = ctx.server.databases().find(name);
    if (!db) {
        ctx.fail(msg::make(3701, {"database", name}));
        return false;
    }
    if (db->isSystem()) {
        ctx.fail(msg::make(3708, {db->name}));
        return false;
    }
    // Any session reported as a user blocks the drop. usersOf gets nullptr here, where the ALTER
    // path passes this session.
    if (!ctx.server.usersOf(db->name, nullptr).empty()) {
        ctx.fail(msg::make(3702, {db->name}));
        return false;
    }
    // A copy is kept because the record is still used after erase, when db may no longer refer to
    // it.
    const DatabaseInfo dropped = *db;
    sqlite3* handle = ctx.server.db();
    std::string error, ignored;
    // The savepoint joins the catalogue removal and the database record removal, so a failure in
    // either undoes both. error keeps the first failure's text, and ignored takes the savepoint
    // commands' output.
    sql::exec(handle, "SAVEPOINT dropdb", error);
    if (!ctx.server.catalogue().dropAll(dropped.dbid, error) ||
        !ctx.server.databases().erase(dropped.dbid, error)) {
        sql::exec(handle, "ROLLBACK TO dropdb; RELEASE dropdb", ignored);
        ctx.fail(msg::fromSqlite(error));
        return false;
    }
    sql::exec(handle, "RELEASE dropdb", ignored);
    // Files are removed only after the catalogue change is released. An offline database's files
    // are left in place.
    if (dropped.state != Offline) removeDatabaseFiles(dropped);
    return true;
}

// Waits (mutex released) until no other session uses the database.
bool waitUntilUnused(ExecContext& ctx, const std::string& name) {
    using Clock = std::chrono::steady_clock;
    // A negative lockTimeoutMs waits without limit; the deadline is only checked when it is 0 or
    // more. Example: 0 fails on the first pass if any other user remains.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ctx.session.lockTimeoutMs);
    while (!ctx.server.usersOf(name, &ctx.session).empty()) {
        // A stop request ends the wait with no error of its own.
        if (ctx.session.stopRequested()) return false;
        if (ctx.session.lockTimeoutMs >= 0 && Clock::now() >= deadline) {
            ctx.fail(msg::make(5070, {name}));
            ctx.out.messages.push_back(msg::make(5069));
            return false;
        }
        // Drops the running mark and the server mutex so other sessions can run and leave. Both
        // are taken back before the next check, about every 20 ms.
        ctx.server.setRunning(nullptr);
        ctx.lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ctx.lock.lock();
        ctx.server.setRunning(&ctx.session);
    }
    return true;
}

// Other users must leave before an exclusive change: killed, refused or waited for.
bool gainExclusiveUse(ExecContext& ctx, const tsql::AlterDatabase& statement,
                      const std::string& name) {
    // With no other users, the termination clause does not matter.
    if (ctx.server.usersOf(name, &ctx.session).empty()) return true;
    if (statement.termination == "ROLLBACK IMMEDIATE") {
        // Kills the other users and goes on at once, without waiting for them to end.
        killUsersOf(ctx, name);
        return true;
    }
    if (statement.termination == "NO_WAIT") {
        ctx.fail(msg::make(5070, {name}));
        ctx.out.messages.push_back(msg::make(5069));
        return false;
    }
    // Any other termination, including none, waits, limited by the session's lock timeout.
    return waitUntilUnused(ctx, name);
}

}  // namespace

// Each handler that kill returns is queued on this session's pendingKills.
void killUsersOf(ExecContext& ctx, const std::string& db) {
    for (SessionImpl* other : ctx.server.usersOf(db, &ctx.session)) {
        if (auto handler = ctx.server.kill(*other)) ctx.session.pendingKills.push_back(handler);
    }
}

void runCreateDatabase(ExecContext& ctx, const tsql::CreateDatabase& statement) {
    // Database creation is refused inside a transaction with 226.
    if (ctx.session.tranCount() > 0) {
        ctx.fail(msg::make(226, {"CREATE DATABASE"}));
        return;
    }
    if (ctx.server.databases().find(statement.name)) {
        ctx.fail(msg::make(1801, {statement.name}));
        return;
    }
    const std::string dir = ctx.server.options().dataDir + "/";
    DatabaseInfo info;
    // The files are created before the record is inserted. If the insert fails, they are removed
    // again.
    info.dbid = ctx.server.databases().nextId();
    info.name = statement.name;
    info.dataFile = filePath(statement.data, dir + statement.name + ".mdf");
    info.logFile = filePath(statement.log, dir + statement.name + "_log.ldf");
    info.created = currentTimestamp();
    std::vector<ServerMessage> errors;
    if (!createDatabaseFiles(info, errors)) {
        for (const ServerMessage& error : errors) ctx.fail(error);
        return;
    }
    std::string error;
    if (!ctx.server.databases().insert(info, error)) {
        removeDatabaseFiles(info);
        ctx.fail(msg::fromSqlite(error));
    }
}

void runDropDatabase(ExecContext& ctx, const tsql::DropDatabase& statement) {
    if (ctx.session.tranCount() > 0) {
        // Dropping a database inside a transaction fails with 574.
        ctx.fail(msg::make(574));
        return;
    }
    // Each name is handled on its own: a failure is reported and the remaining names are still
    // dropped.
    for (const std::string& name : statement.names) dropOne(ctx, name);
}

void runAlterDatabase(ExecContext& ctx, const tsql::AlterDatabase& statement) {
    if (ctx.session.tranCount() > 0) {
        ctx.fail(msg::make(226, {"ALTER DATABASE"}));
        return;
    }
    DatabaseInfo* db = ctx.server.databases().find(statement.name);
    if (!db) {
        ctx.fail(msg::make(5011, {statement.name}));
        ctx.out.messages.push_back(msg::make(5069));
        return;
    }
    const std::string option = statement.option;
    // Only these four options need the other users gone. RESTRICTED_USER, MULTI_USER and ONLINE
    // apply at once.
    const bool exclusive = option == "SINGLE_USER" || option == "OFFLINE" ||
                           option == "READ_ONLY" || option == "READ_WRITE";
    const std::string name = db->name;
    if (exclusive && !gainExclusiveUse(ctx, statement, name)) return;
    // Looked up again because waiting released the lock. If the database is gone, the statement
    // ends quietly.
    db = ctx.server.databases().find(name);
    if (!db) return;
    if (option == "SINGLE_USER")
        db->userAccess = SingleUser;
    else if (option == "RESTRICTED_USER")
        db->userAccess = RestrictedUser;
    else if (option == "MULTI_USER")
        db->userAccess = MultiUser;
    else if (option == "OFFLINE")
        db->state = Offline;
    else if (option == "ONLINE")
        db->state = Online;
    else if (option == "READ_ONLY")
        db->readOnly = true;
    else if (option == "READ_WRITE")
        db->readOnly = false;
    // The record is saved even when the option matched no branch and nothing changed.
    std::string error;
    if (!ctx.server.databases().save(*db, error)) ctx.fail(msg::fromSqlite(error));
}

}  // namespace standin
