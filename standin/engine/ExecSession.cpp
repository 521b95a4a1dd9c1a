// Name resolution for the translator and the statements that change only session state:
// USE, SET, WAITFOR and RAISERROR.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/Exec.h"
#include "engine/Messages.h"

namespace standin {

// Maps a T-SQL name to the SQLite table to read. An unqualified name uses the current database.
// Every database reached is added to touched_, even when the table is not found.
std::optional<std::string> SessionCatalog::resolveTable(const tsql::ObjectName& name) const {
    const std::string dbName = name.database.empty() ? session_.currentDatabase() : name.database;
    const DatabaseInfo* db = server_.databases().find(dbName);
    if (!db) return std::nullopt;
    touched_.insert(db->name);
    const std::string table = foldName(name.name);
    const std::string schema = foldName(name.schema);
    // Names in the sys schema exist only from major version 9. Before that, any sys name is
    // unknown.
    if (schema == "sys") {
        if (table == "databases" && server_.majorVersion() >= 9)
            return std::string("sys_databases");
        if (table == "sysdatabases" && server_.majorVersion() >= 9)
            return std::string("sysdatabases");
        if (table == "master_files" && server_.majorVersion() >= 9)
            return std::string("sys_master_files");
        if (table == "dm_exec_sessions" && server_.majorVersion() >= 9)
            return sessionTable(server_, table);
        // Other sys names go to the catalogue's system views of that database.
        if (server_.majorVersion() >= 9) return server_.catalogue().systemView(db->dbid, table);
        return std::nullopt;
    }
    if (table == "sysdatabases") {
        // Before version 9, unqualified sysdatabases exists only in master. From 9 on, it exists
        // in any database.
        if (server_.majorVersion() < 9 && foldName(db->name) != "master") return std::nullopt;
        return std::string("sysdatabases");
    }
    // These two exist only when the name resolves to master.
    if (table == "sysaltfiles" || table == "sysprocesses") {
        if (foldName(db->name) != "master") return std::nullopt;
        return table == "sysaltfiles" ? std::string("sysaltfiles") : sessionTable(server_, table);
    }
    if (table == "sysobjects" || table == "syscolumns" || table == "sysreferences") {
        return server_.catalogue().systemView(db->dbid, table);
    }
    // Looked up by the name as written. Only user tables are added to tables_.
    std::optional<TableRef> ref = server_.catalogue().findTable(db->dbid, name.name);
    if (!ref) return std::nullopt;
    tables_.insert(ref->sqliteName);
    return ref->sqliteName;
}

// An unqualified name uses the current database. Null when no such database exists.
DatabaseInfo* databaseOf(ExecContext& ctx, const tsql::ObjectName& name) {
    return ctx.server.databases().find(name.database.empty() ? ctx.session.currentDatabase()
                                                             : name.database);
}

std::optional<ServerMessage> accessError(Server& server, const DatabaseInfo& db,
                                         const SessionImpl& session) {
    // Offline gives 942. Single-user gives 924 only when another session is using the database.
    // RESTRICTED_USER is not checked here.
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
    // Folded names are compared, so a change of case alone does not report a new database. Message
    // 5701 is added in either case.
    if (foldName(ctx.session.currentDatabase()) != foldName(db->name)) {
        ctx.session.setCurrentDatabase(db->name);
        ctx.out.newDatabase = db->name;
    }
    ctx.out.messages.push_back(msg::make(5701, {db->name}));
}

// Only these two options change anything; all others are accepted and ignored. atoi turns a
// non-numeric timeout into 0.
void runSetOption(ExecContext& ctx, const tsql::SetOption& statement) {
    const std::string option = foldName(statement.option);
    const std::string value = foldName(statement.value);
    if (option == "implicit_transactions") {
        ctx.session.implicitTransactions = value == "on";
    } else if (option == "lock_timeout") {
        ctx.session.lockTimeoutMs = std::atoi(value.c_str());
    }
}

namespace {

std::string valueText(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    // Any value that is neither text nor integer prints as "(null)".
    return "(null)";
}

// RAISERROR's printf-style message: %[-+ 0#][width][.precision](d|i|u|o|x|X|s), %%.
std::string formatRaiseError(const std::string& pattern, const std::vector<Value>& args) {
    // next counts the arguments used, one per conversion. A lone '%' at the end is copied as is.
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // The spec is everything between '%' and the next conversion letter. A spec with any other
        // character, such as a length modifier in "%ld", makes the '%' print literally, and
        // scanning goes on after it.
        const std::size_t end = pattern.find_first_of("diuoxXs", i + 1);
        const std::string spec = end == std::string::npos ? "" : pattern.substr(i + 1, end - i - 1);
        if (end == std::string::npos ||
            spec.find_first_not_of("-+ 0#.0123456789") != std::string::npos) {
            out += pattern[i];
            continue;
        }
        // Missing arguments are taken as a default Value.
        const Value arg = next < args.size() ? args[next++] : Value{};
        const char conversion = pattern[end];
        char buffer[512];
        // %s, and any argument that is not an integer, prints as text with the same flags and
        // width. A result longer than the 511-character buffer is cut off.
        if (conversion == 's' || !std::holds_alternative<std::int64_t>(arg)) {
            std::snprintf(buffer, sizeof buffer, ("%" + spec + "s").c_str(),
                          valueText(arg).c_str());
        } else {
            // Integers print as long long, with i mapped to d. Example: "%5d" with 42 becomes
            // "%5lld", giving "   42".
            const std::string format = "%" + spec + "ll" + (conversion == 'i' ? 'd' : conversion);
            std::snprintf(buffer, sizeof buffer, format.c_str(),
                          static_cast<long long>(std::get<std::int64_t>(arg)));
        }
        out += buffer;
        i = end;
    }
    return out;
}

}  // namespace

void runRaiseError(ExecContext& ctx, const tsql::RaiseError& statement) {
    const int severity = std::clamp(statement.severity, 0, 25);
    // Severity above 18 needs WITH LOG, otherwise 2754 is raised instead.
    if (severity > 18 && !statement.withLog) {
        ctx.fail(
            msg::custom(2754, 16,
                        "Error severity levels greater than 18 can only be specified by members of "
                        "the sysadmin role, using the WITH LOG option."));
        return;
    }
    ServerMessage raised;
    if (const auto* number = std::get_if<std::int64_t>(&statement.message)) {
        // No message table is consulted: a numeric message always gives 18054 at severity 16,
        // whatever severity was asked.
        raised = msg::custom(
            18054, 16,
            "Error " + std::to_string(*number) + ", severity " + std::to_string(severity) +
                ", state " + std::to_string(statement.state) +
                " was raised, but no message with that error number was found in "
                "sys.messages. If error is larger than 50000, make sure the user-defined "
                "message is added using sp_addmessage.");
    } else {
        raised = msg::custom(50000, severity,
                             formatRaiseError(valueText(statement.message), statement.arguments));
        // Only the text form carries the state, clamped to 0–255.
        raised.state = std::clamp(statement.state, 0, 255);
    }
    // An error fails the statement. A lower severity becomes a message.
    if (raised.isError()) {
        ctx.fail(raised);
        return;
    }
    ctx.out.messages.push_back(raised);
    // SETERROR stores the message number for later reads of the last error; without it, the value
    // is reset to 0.
    ctx.session.lastError = statement.setError ? raised.number : 0;
}

void runWaitFor(ExecContext& ctx, const tsql::WaitForDelay& statement, bool& cancelled) {
    using Clock = std::chrono::steady_clock;
    // Drops the running mark and the lock, then polls every 5 ms until the delay passes or a stop
    // is asked. The lock is taken back before cancelled is set.
    const auto deadline = Clock::now() + std::chrono::milliseconds(statement.milliseconds);
    ctx.server.setRunning(nullptr);
    ctx.lock.unlock();
    while (Clock::now() < deadline && !ctx.session.stopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ctx.lock.lock();
    if (ctx.session.stopRequested()) cancelled = true;
}

bool holdStatement(Server& server, SessionImpl& session, Lock& lock, const InjectedPause& pause) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(pause.delayMs);
    // Read before unlocking, so a release that happens while unlocked is still seen as a change of
    // the counter.
    const std::uint64_t releases = server.stallReleases();
    lock.unlock();
    for (;;) {
        // A kill ends a stall or a delay.
        if (session.killed()) break;
        const auto now = Clock::now();
        // A stall waits only for the release counter to change; cancels do not end it. A delay
        // ends at its deadline or on a stop request.
        if (pause.stall ? server.stallReleases() != releases
                        : now >= deadline || session.stopRequested())
            break;
        const auto step = std::chrono::milliseconds(2);
        // Polls every 2 ms, and a delay never sleeps past its deadline.
        std::this_thread::sleep_for(pause.stall ? step
                                                : std::min<Clock::duration>(step, deadline - now));
    }
    lock.lock();
    // True means the statement goes on. Only a delay cut short by a stop request returns false; a
    // stall returns true even after a kill.
    return pause.stall || !session.stopRequested();
}

}  // namespace standin
