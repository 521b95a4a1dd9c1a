// Stored procedures: sp_dboption (before SQL Server 2012) and the stand-in's own
// procedures for tests, callable from any session:
//
//   exec sp_standin_fail N'<fragment>', <number>, N'<message>' [, <severity> [, <times>]]
//       The next statement (of any session) whose text contains <fragment>, compared
//       case-insensitively, fails with that error (severity 16 unless given) without
//       running; <times> makes it apply to that many statements (default 1).
//       Transaction-manager requests match as "<tm: begin transaction>",
//       "<tm: commit transaction>" and "<tm: rollback transaction>".
//   exec sp_standin_kill <spid>
//       Ends that session as a forced disconnect does: its transaction is rolled back
//       and the front end closes its connection.
//   exec sp_standin_statements [N'<fragment>']
//       One row per statement received since start or the last reset (seq, spid,
//       statement), oldest first, optionally only those containing <fragment>. A batch
//       with a syntax error is listed as one text. Calls of sp_standin_* are not listed.
//   exec sp_standin_delay N'<fragment>', <milliseconds> [, <times>]
//       Every statement (of any session) whose text contains <fragment> (an empty
//       fragment: every statement) waits that long before it runs; a cancel ends the wait
//       as it ends a WAITFOR. <times> limits it to that many statements (default: until
//       reset). Transaction-manager requests match as for sp_standin_fail.
//   exec sp_standin_stall N'<fragment>' [, <times>]
//       The next statement containing <fragment> (default: that one only) is held before
//       it runs, its session's answer with it, until sp_standin_release or
//       sp_standin_reset: a server that stopped answering. Cancels do not end it (the
//       attention is answered after the release); killing the session does.
//   exec sp_standin_release
//       Lets every held statement go on.
//   exec sp_standin_reset
//       Forgets pending faults, delays and stalls (held statements go on) and the
//       statement list.
//   exec sp_standin_dbstate N'<database>', N'<state>'
//       Puts a database into a state that T-SQL cannot reach here: ONLINE, OFFLINE,
//       RESTORING, RECOVERING, RECOVERY_PENDING, SUSPECT, EMERGENCY, STANDBY, NOSTANDBY.
// The backup procedures (xp_instance_regread, sp_standin_backup_*) are in ExecBackup*.cpp.
#include "engine/Exec.h"
#include "engine/Messages.h"
#include "engine/ResultTyping.h"

namespace standin {

std::string textArg(const std::vector<Value>& args, std::size_t index) {
    if (index >= args.size()) return {};
    if (const auto* text = std::get_if<std::string>(&args[index])) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&args[index]))
        return std::to_string(*number);
    return {};
}

std::int64_t numberArg(const std::vector<Value>& args, std::size_t index, std::int64_t fallback) {
    if (index >= args.size()) return fallback;
    if (const auto* number = std::get_if<std::int64_t>(&args[index])) return *number;
    if (const auto* text = std::get_if<std::string>(&args[index])) {
        return text->empty() ? fallback : std::atoll(text->c_str());
    }
    return fallback;
}

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string baseName(const std::string& procedure) {
    std::size_t dot = procedure.rfind('.');
    return foldName(dot == std::string::npos ? procedure : procedure.substr(dot + 1));
}

bool saveDatabase(ExecContext& ctx, const DatabaseInfo& db) {
    std::string error;
    if (ctx.server.databases().save(db, error)) return true;
    ctx.fail(msg::fromSqlite(error));
    return false;
}

void spDboption(ExecContext& ctx, const std::vector<Value>& args) {
    if (args.empty()) return;
    DatabaseInfo* db = ctx.server.databases().find(textArg(args, 0));
    if (!db) {
        ctx.fail(msg::make(15010, {textArg(args, 0)}));
        return;
    }
    const std::string option = foldName(textArg(args, 1));
    const std::string value = foldName(textArg(args, 2));
    const bool on = value == "true" || value == "on";
    if (option == "dbo use only")
        db->userAccess = on ? RestrictedUser : MultiUser;
    else if (option == "single user")
        db->userAccess = on ? SingleUser : MultiUser;
    else if (option == "read only")
        db->readOnly = on;
    else if (option == "offline")
        db->state = on ? Offline : Online;
    else if (!option.empty()) {
        ctx.fail(msg::custom(15011, 16,
                             "Database option '" + textArg(args, 1) +
                                 "' does not exist. Specify a valid option name."));
        return;
    }
    saveDatabase(ctx, *db);
}

void spFail(ExecContext& ctx, const std::vector<Value>& args) {
    InjectedFault fault;
    fault.fragment = lowerAscii(textArg(args, 0));
    const int number = static_cast<int>(numberArg(args, 1, 50000));
    const int severity = static_cast<int>(numberArg(args, 3, 16));
    fault.error = msg::custom(number, severity, textArg(args, 2));
    fault.remaining = static_cast<int>(numberArg(args, 4, 1));
    if (fault.fragment.empty()) {
        ctx.fail(msg::custom(50000, 16, "sp_standin_fail needs a statement fragment."));
        return;
    }
    ctx.server.addFault(std::move(fault));
}

void spPause(ExecContext& ctx, const std::vector<Value>& args, bool stall) {
    InjectedPause pause;
    pause.fragment = lowerAscii(textArg(args, 0));
    pause.stall = stall;
    if (stall) {
        pause.remaining = static_cast<int>(numberArg(args, 1, 1));
    } else {
        pause.delayMs = static_cast<int>(numberArg(args, 1, 0));
        pause.remaining = static_cast<int>(numberArg(args, 2, 0));
    }
    if (pause.remaining < 0 || pause.delayMs < 0 || (stall && pause.fragment.empty())) {
        ctx.fail(msg::custom(50000, 16,
                             "sp_standin_stall needs a statement fragment; "
                             "counts and delays are not negative."));
        return;
    }
    ctx.server.addPause(std::move(pause));
}

void spKill(ExecContext& ctx, const std::vector<Value>& args) {
    SessionImpl* victim = ctx.server.findSession(static_cast<int>(numberArg(args, 0, 0)));
    if (!victim) {
        ctx.fail(msg::custom(6106, 16,
                             "Process ID " + textArg(args, 0) + " is not an active process ID."));
        return;
    }
    if (auto handler = ctx.server.kill(*victim)) ctx.session.pendingKills.push_back(handler);
}

void spStatements(ExecContext& ctx, const std::vector<Value>& args) {
    const std::string fragment = lowerAscii(textArg(args, 0));
    ResultSet result;
    result.columns = {{"seq", ColumnType::Int, 0},
                      {"spid", ColumnType::Int, 0},
                      {"statement", ColumnType::NVarChar, 1}};
    for (const LoggedStatement& entry : ctx.server.statementLog()) {
        if (!fragment.empty() && lowerAscii(entry.text).find(fragment) == std::string::npos)
            continue;
        result.rows.push_back({entry.seq, std::int64_t{entry.spid}, entry.text});
    }
    typeColumn(result.columns[2], "nvarchar", result.rows, 2);
    ctx.out.rows = std::move(result);
}

void spDbstate(ExecContext& ctx, const std::vector<Value>& args) {
    DatabaseInfo* db = ctx.server.databases().find(textArg(args, 0));
    if (!db) {
        ctx.fail(msg::make(911, {textArg(args, 0)}));
        return;
    }
    static const std::map<std::string, int> states = {{"online", Online},
                                                      {"offline", Offline},
                                                      {"restoring", Restoring},
                                                      {"recovering", Recovering},
                                                      {"recovery_pending", RecoveryPending},
                                                      {"suspect", Suspect},
                                                      {"emergency", Emergency}};
    const std::string state = foldName(textArg(args, 1));
    if (state == "standby" || state == "nostandby") {
        db->standby = state == "standby";
    } else if (auto it = states.find(state); it != states.end()) {
        db->state = it->second;
    } else {
        ctx.fail(msg::custom(50000, 16, "Unknown database state '" + textArg(args, 1) + "'."));
        return;
    }
    saveDatabase(ctx, *db);
}

}  // namespace

bool isControlProcedure(const std::string& procedure) {
    const std::string name = baseName(procedure);
    return name.rfind("sp_standin_", 0) == 0 && name != "sp_standin_dbstate";
}

void runProcedure(ExecContext& ctx, const tsql::ExecProcedure& statement) {
    const std::string name = baseName(statement.procedure);
    const auto& args = statement.arguments;
    if (runBackupProcedure(ctx, name, args)) return;
    if (name == "sp_dboption" && ctx.server.majorVersion() < 11)
        spDboption(ctx, args);
    else if (name == "sp_standin_fail")
        spFail(ctx, args);
    else if (name == "sp_standin_kill")
        spKill(ctx, args);
    else if (name == "sp_standin_statements")
        spStatements(ctx, args);
    else if (name == "sp_standin_delay")
        spPause(ctx, args, false);
    else if (name == "sp_standin_stall")
        spPause(ctx, args, true);
    else if (name == "sp_standin_release")
        ctx.server.releaseStalls();
    else if (name == "sp_standin_reset")
        ctx.server.resetInjection();
    else if (name == "sp_standin_dbstate")
        spDbstate(ctx, args);
    else
        ctx.fail(msg::make(2812, {statement.procedure}));
}

}  // namespace standin
