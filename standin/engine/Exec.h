#pragma once
// Executors of translated statements. Each runs with the server mutex held and
// fills the statement's outcome (messages, rows, row count, failure).
#include <set>
#include <string>

#include "engine/Server.h"
#include "engine/Session.h"
#include "tsql/Translate.h"

namespace standin {

struct ExecContext {
    Server& server;
    SessionImpl& session;
    StatementOutcome& out;
    Lock& lock;
    std::set<std::string> tables;  // user tables the statement names (SQLite names)

    void fail(const ServerMessage& message) {
        out.messages.push_back(message);
        out.failed = true;
        session.lastError = message.number;
    }
};

// Catalog for the translator: resolves names against one session's view of the server
// and remembers which databases a statement touches.
class SessionCatalog : public tsql::Catalog {
public:
    SessionCatalog(Server& server, SessionImpl& session) : server_(server), session_(session) {}
    int majorVersion() const override { return server_.majorVersion(); }
    std::string currentDatabase() const override { return session_.currentDatabase(); }
    std::optional<std::string> resolveTable(const tsql::ObjectName& name) const override;
    const std::set<std::string>& touchedDatabases() const { return touched_; }
    // The user tables (SQLite names) the statement names; catalogue views are not listed.
    const std::set<std::string>& touchedTables() const { return tables_; }

private:
    Server& server_;
    SessionImpl& session_;
    mutable std::set<std::string> touched_;
    mutable std::set<std::string> tables_;
};

// The database a name refers to (its own or the session's current one), or null.
DatabaseInfo* databaseOf(ExecContext& ctx, const tsql::ObjectName& name);
// 942 for an offline database, 924 for a single-user one that another session uses.
std::optional<ServerMessage> accessError(Server& server, const DatabaseInfo& db,
                                         const SessionImpl& session);

void runData(ExecContext& ctx, const tsql::DataStatement& statement);
void runCreateTable(ExecContext& ctx, const tsql::CreateTable& statement);
void runDropTable(ExecContext& ctx, const tsql::DropTable& statement);
void runCreateDatabase(ExecContext& ctx, const tsql::CreateDatabase& statement);
void runDropDatabase(ExecContext& ctx, const tsql::DropDatabase& statement);
void runAlterDatabase(ExecContext& ctx, const tsql::AlterDatabase& statement);
void runUse(ExecContext& ctx, const tsql::UseDatabase& statement);
void runProcedure(ExecContext& ctx, const tsql::ExecProcedure& statement);
void runWaitFor(ExecContext& ctx, const tsql::WaitForDelay& statement, bool& cancelled);
void runSetOption(ExecContext& ctx, const tsql::SetOption& statement);
void runRaiseError(ExecContext& ctx, const tsql::RaiseError& statement);
void runBackup(ExecContext& ctx, const tsql::BackupDatabase& statement, bool& cancelled);
void runRestore(ExecContext& ctx, const tsql::RestoreDatabase& statement, bool& cancelled);
// xp_instance_regread and the stand-in's backup procedures (ExecBackup.cpp); false when
// the procedure is none of them.
bool runBackupProcedure(ExecContext& ctx, const std::string& name, const std::vector<Value>& args);

// EXEC arguments as text (a number as its digits; NULL or missing: "") or as a number.
std::string textArg(const std::vector<Value>& args, std::size_t index);
std::int64_t numberArg(const std::vector<Value>& args, std::size_t index, std::int64_t fallback);
// Holds a statement for an injected delay or stall, the mutex released meanwhile. False
// when a cancel ended a delay (a stall ignores cancels; a kill ends both).
bool holdStatement(Server& server, SessionImpl& session, Lock& lock, const InjectedPause& pause);

// Kills the other sessions using db (ALTER DATABASE … WITH ROLLBACK IMMEDIATE).
void killUsersOf(ExecContext& ctx, const std::string& db);
// True for our own control procedures, which neither wait nor get logged.
bool isControlProcedure(const std::string& procedure);

}  // namespace standin
