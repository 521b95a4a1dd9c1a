/*
 * Runs one client's batches against the shared Server, one statement at a time. executeBatch
 * parses, then each statement goes through runStatement, which takes the server mutex, logs,
 * applies injected faults and pauses, translates and waits in prepare, and dispatches to an
 * executor. tranCount_ counts nested BEGINs; the server transaction is ended only when the
 * outermost level commits or rolls back. Kill handlers other sessions' statements gathered in
 * pendingKills run between statements, after runStatement has released the mutex.
 * Transaction-manager requests pass through transactionRequest, which applies the same log, fault,
 * pause and kill checks.
 */
#include "engine/Session.h"

#include "engine/Exec.h"
#include "engine/Messages.h"

namespace standin {
namespace {

// Combines lambdas into one visitor for std::visit in dispatch.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Statements that read or write the shared data wait for another session's transaction.
bool needsData(const tsql::Translated& statement) {
    // A procedure call waits for the data unless it is a control procedure.
    if (const auto* proc = std::get_if<tsql::ExecProcedure>(&statement)) {
        return !isControlProcedure(proc->procedure);
    }
    return std::holds_alternative<tsql::DataStatement>(statement) ||
           std::holds_alternative<tsql::CreateTable>(statement) ||
           std::holds_alternative<tsql::DropTable>(statement) ||
           std::holds_alternative<tsql::CreateDatabase>(statement) ||
           std::holds_alternative<tsql::DropDatabase>(statement) ||
           std::holds_alternative<tsql::AlterDatabase>(statement) ||
           std::holds_alternative<tsql::BackupDatabase>(statement) ||
           std::holds_alternative<tsql::RestoreDatabase>(statement);
}

// A SELECT: it may run beside another session's transaction unless it reads what that
// transaction changed.
bool onlyReads(const tsql::Translated& statement) {
    const auto* data = std::get_if<tsql::DataStatement>(&statement);
    return data && data->kind == tsql::DataStatement::Kind::Select;
}

// Covers every DataStatement kind, SELECT included, plus CREATE TABLE and DROP TABLE.
bool startsImplicitTransaction(const tsql::Translated& statement) {
    return std::holds_alternative<tsql::DataStatement>(statement) ||
           std::holds_alternative<tsql::CreateTable>(statement) ||
           std::holds_alternative<tsql::DropTable>(statement);
}

// A case-folded substring test, so any text containing the name matches. Matching statements skip
// the log, injected faults and pauses.
bool mentionsControlProcedure(const std::string& text) {
    std::string folded = foldName(text);
    return folded.find("sp_standin_") != std::string::npos;
}

// The translator reports errors as results; anything it throws is still only this
// statement's failure, never the server's end.
std::variant<tsql::Translated, ServerMessage> translateSafely(
    const tsql::ParsedStatement& statement, const tsql::Catalog& catalog) {
    try {
        return tsql::translate(statement, catalog);
    } catch (const std::exception& e) {
        return msg::custom(
            50000, 16, std::string("SQL stand-in could not translate the statement: ") + e.what());
    }
}

tsql::ParsedBatch parseSafely(const std::string& sql) {
    try {
        return tsql::parseBatch(sql);
    } catch (const std::exception& e) {
        tsql::ParsedBatch failed;
        failed.syntaxError = msg::custom(
            50000, 16, std::string("SQL stand-in could not parse the batch: ") + e.what());
        return failed;
    }
}

// Translates the statement; waits for another session's transaction when the statement
// needs the data, then translates again against the settled catalogue.
std::optional<tsql::Translated> prepare(ExecContext& ctx, const tsql::ParsedStatement& statement,
                                        bool& cancelled) {
    // Each pass builds a fresh SessionCatalog, because after a wait the owner's commit or rollback
    // may have changed which tables exist.
    for (;;) {
        SessionCatalog catalog(ctx.server, ctx.session);
        auto result = translateSafely(statement, catalog);
        if (const auto* error = std::get_if<ServerMessage>(&result)) {
            ctx.fail(*error);
            return std::nullopt;
        }
        tsql::Translated translated = std::get<tsql::Translated>(std::move(result));
        const auto* alter = std::get_if<tsql::AlterDatabase>(&translated);
        if (alter && alter->termination == "ROLLBACK IMMEDIATE" && ctx.session.tranCount() == 0)
            killUsersOf(ctx, alter->name);
        // Example: the owner wrote table u. A SELECT touching only t runs; a SELECT touching u
        // waits; an INSERT into t waits, since it is not a pure read.
        const bool free =
            !needsData(translated) || !ctx.server.ownedByOther(ctx.session) ||
            (onlyReads(translated) && !ctx.server.ownerWroteAny(catalog.touchedTables()));
        if (free) {
            ctx.tables = catalog.touchedTables();
            for (const std::string& name : catalog.touchedDatabases()) {
                const DatabaseInfo* db = ctx.server.databases().find(name);
                // Databases the registry does not find get no access check here.
                auto error = db ? accessError(ctx.server, *db, ctx.session) : std::nullopt;
                if (error) {
                    ctx.fail(*error);
                    return std::nullopt;
                }
            }
            return translated;
        }
        std::optional<ServerMessage> error;
        // True means the owner is gone, and the loop translates again.
        if (!ctx.server.waitForOwnership(ctx.lock, ctx.session, error)) {
            if (error)
                ctx.fail(*error);
            else
                cancelled = true;
            return std::nullopt;
        }
    }
}

}  // namespace

SessionImpl::SessionImpl(Server& server, int spid, std::string database)
    : server_(server), spid_(spid), database_(std::move(database)) {}

// Safe to follow an explicit disconnect, which does nothing the second time.
SessionImpl::~SessionImpl() {
    disconnect();
}

// Guarded by its own mutex because other sessions read it through usersOf.
std::string SessionImpl::currentDatabase() const {
    std::lock_guard<std::mutex> guard(nameMutex_);
    return database_;
}

void SessionImpl::setCurrentDatabase(const std::string& name) {
    std::lock_guard<std::mutex> guard(nameMutex_);
    database_ = name;
}

BatchOutcome SessionImpl::executeBatch(const std::string& sqlUtf8) {
    BatchOutcome result;
    // Clears a cancel left from an earlier batch; a killed session keeps its flag so it stays
    // stopped.
    if (!killed_) cancelRequested_ = false;
    tsql::ParsedBatch parsed = parseSafely(sqlUtf8);
    // A syntax error runs nothing: the whole batch text is logged once and one failed outcome
    // returned.
    if (parsed.syntaxError) {
        StatementOutcome out;
        {
            Lock lock = server_.lock();
            server_.logStatement(spid_, sqlUtf8);
        }
        out.messages.push_back(*parsed.syntaxError);
        out.failed = true;
        lastError = parsed.syntaxError->number;
        result.statements.push_back(std::move(out));
        return result;
    }
    // Points at the local result only while the loop runs, so reportProgress can send finished
    // outcomes early.
    batch_ = &result;
    for (const tsql::StatementPtr& statement : parsed.statements) {
        StatementOutcome out;
        bool cancelled = false;
        const bool carryOn = runStatement(*statement, out, cancelled);
        // The lock taken in runStatement is released by now, so kill handlers run without the
        // server mutex.
        runPendingKills();
        // A cancelled statement's outcome is dropped and the batch ends.
        if (cancelled) {
            result.cancelled = true;
            break;
        }
        result.statements.push_back(std::move(out));
        if (!carryOn) break;
    }
    batch_ = nullptr;
    return result;
}

bool SessionImpl::runStatement(const tsql::ParsedStatement& statement, StatementOutcome& out,
                               bool& cancelled) {
    const std::string text = tsql::statementText(statement);
    Lock lock = server_.lock();
    ExecContext ctx{server_, *this, out, lock, {}};
    // A killed session gets message 596 and the rest of the batch is skipped.
    if (killed_) {
        ctx.fail(msg::make(596));
        return false;
    }
    if (!mentionsControlProcedure(text)) {
        server_.logStatement(spid_, text);
        // An injected fault fails only this statement; returning true lets the batch continue.
        if (auto fault = server_.takeFault(text)) {
            ctx.fail(*fault);
            return true;
        }
        if (auto pause = server_.takePause(text)) {
            if (!holdStatement(server_, *this, lock, *pause)) {
                cancelled = true;
                return false;
            }
            if (killed_) {
                ctx.fail(msg::make(596));
                return false;
            }
        }
    }
    std::optional<tsql::Translated> translated = prepare(ctx, statement, cancelled);
    if (!translated) return false;
    // With implicit transactions on, tranCount_ becomes 1 before the statement runs.
    if (implicitTransactions && tranCount_ == 0 && startsImplicitTransaction(*translated)) {
        beginTran(out);
    }
    // @@ERROR reports the previous statement's error, so it is saved before this statement's is
    // cleared.
    previousError = lastError;
    lastError = 0;
    server_.setRunning(this);
    dispatch(ctx, *translated, cancelled);
    server_.setRunning(nullptr);
    // SQLite may drop the transaction during the statement; ownership is then released and the
    // client told of a rollback at count 0.
    if (server_.ownerTransactionLost(*this)) {
        std::string ignored;
        server_.finishOwnership(*this, false, ignored);
        tranCount_ = 0;
        out.tranEvents.push_back(TranEvent::Rollback);
    }
    // A cancel during the statement ends the batch; a kill returns false instead.
    if (cancelRequested_ && !killed_) cancelled = true;
    return !killed_;
}

void SessionImpl::dispatch(ExecContext& ctx, const tsql::Translated& translated, bool& cancelled) {
    StatementOutcome& out = ctx.out;
    std::visit(Overloaded{
                   [&](const tsql::DataStatement& s) { runData(ctx, s); },
                   [&](const tsql::CreateTable& s) { runCreateTable(ctx, s); },
                   [&](const tsql::DropTable& s) { runDropTable(ctx, s); },
                   [&](const tsql::CreateDatabase& s) { runCreateDatabase(ctx, s); },
                   [&](const tsql::DropDatabase& s) { runDropDatabase(ctx, s); },
                   [&](const tsql::AlterDatabase& s) { runAlterDatabase(ctx, s); },
                   [&](const tsql::UseDatabase& s) { runUse(ctx, s); },
                   [&](const tsql::BeginTran&) { beginTran(out); },
                   [&](const tsql::CommitTran&) { commitTran(out, false); },
                   [&](const tsql::RollbackTran&) { rollbackTran(out); },
                   [&](const tsql::WaitForDelay& s) { runWaitFor(ctx, s, cancelled); },
                   [&](const tsql::ExecProcedure& s) { runProcedure(ctx, s); },
                   [&](const tsql::SetOption& s) { runSetOption(ctx, s); },
                   [&](const tsql::RaiseError& s) { runRaiseError(ctx, s); },
                   [&](const tsql::BackupDatabase& s) { runBackup(ctx, s, cancelled); },
                   [&](const tsql::RestoreDatabase& s) { runRestore(ctx, s, cancelled); },
               },
               translated);
}

// Only counts; no SQLite work. BEGIN, BEGIN gives count 2 and a single Begin event.
void SessionImpl::beginTran(StatementOutcome& out) {
    if (tranCount_ == 0) out.tranEvents.push_back(TranEvent::Begin);
    ++tranCount_;
}

// With no transaction, error 3902. A nested COMMIT at count 2 only lowers it to 1. With all set,
// every level is committed at once.
void SessionImpl::commitTran(StatementOutcome& out, bool all) {
    if (tranCount_ == 0) {
        out.messages.push_back(msg::make(3902));
        out.failed = true;
        return;
    }
    if (!all && tranCount_ > 1) {
        --tranCount_;
        return;
    }
    std::string error;
    // A transaction that never wrote owns nothing, so this returns true without touching SQLite.
    const bool ok = server_.finishOwnership(*this, true, error);
    tranCount_ = 0;
    // finishOwnership has already rolled back on failure, so the client is told of a rollback.
    if (!ok) {
        out.messages.push_back(msg::fromSqlite(error));
        out.failed = true;
        out.tranEvents.push_back(TranEvent::Rollback);
        return;
    }
    out.tranEvents.push_back(TranEvent::Commit);
}

// Rolls back every level: count 3 goes straight to 0. With no transaction, error 3903.
void SessionImpl::rollbackTran(StatementOutcome& out) {
    if (tranCount_ == 0) {
        out.messages.push_back(msg::make(3903));
        out.failed = true;
        return;
    }
    std::string ignored;
    server_.finishOwnership(*this, false, ignored);
    tranCount_ = 0;
    out.tranEvents.push_back(TranEvent::Rollback);
}

// The same gates as a statement. The result of holdStatement is not checked here; after the hold
// only a kill stops the action.
StatementOutcome SessionImpl::transactionRequest(
    const char* logText, const std::function<void(StatementOutcome&)>& action) {
    StatementOutcome out;
    Lock lock = server_.lock();
    if (killed_) {
        out.messages.push_back(msg::make(596));
        out.failed = true;
        return out;
    }
    server_.logStatement(spid_, logText);
    if (auto fault = server_.takeFault(logText)) {
        out.messages.push_back(*fault);
        out.failed = true;
        return out;
    }
    if (auto pause = server_.takePause(logText)) holdStatement(server_, *this, lock, *pause);
    if (killed_) {
        out.messages.push_back(msg::make(596));
        out.failed = true;
        return out;
    }
    action(out);
    return out;
}

StatementOutcome SessionImpl::beginTransaction() {
    return transactionRequest("<tm: begin transaction>",
                              [this](StatementOutcome& out) { beginTran(out); });
}

// Commits all levels if any are open. beginNew starts a new transaction only when the commit did
// not fail.
StatementOutcome SessionImpl::commitTransaction(bool beginNew) {
    return transactionRequest("<tm: commit transaction>", [this, beginNew](StatementOutcome& out) {
        if (tranCount_ > 0) commitTran(out, true);
        if (beginNew && !out.failed) beginTran(out);
    });
}

// beginNew begins a new transaction whatever the rollback reported.
StatementOutcome SessionImpl::rollbackTransaction(bool beginNew) {
    return transactionRequest("<tm: rollback transaction>",
                              [this, beginNew](StatementOutcome& out) {
                                  if (tranCount_ > 0) rollbackTran(out);
                                  if (beginNew) beginTran(out);
                              });
}

// Sets the atomic flag without the server mutex; the notify wakes waits in waitForOwnership at
// once.
void SessionImpl::cancel() {
    cancelRequested_ = true;
    server_.notifyAll();
}

void SessionImpl::setKillHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(handlerMutex_);
    killHandler_ = std::move(handler);
}

void SessionImpl::setProgressHandler(ProgressHandler handler) {
    std::lock_guard<std::mutex> guard(handlerMutex_);
    progressHandler_ = std::move(handler);
}

// The handler is copied under handlerMutex_ and called outside it. Only statements finished since
// the last report are sent: with three finished and sentEarly 1, statements 1 and 2 go out and
// sentEarly becomes 3.
void SessionImpl::reportProgress(const ServerMessage& message) {
    ProgressHandler handler;
    {
        std::lock_guard<std::mutex> guard(handlerMutex_);
        handler = progressHandler_;
    }
    if (!handler || !batch_) return;
    const auto first = batch_->statements.begin() + static_cast<std::ptrdiff_t>(batch_->sentEarly);
    const std::vector<StatementOutcome> finished(first, batch_->statements.end());
    batch_->sentEarly = batch_->statements.size();
    handler(finished, message);
}

// Returns a copy so the caller can run it after releasing the server mutex.
std::function<void()> SessionImpl::killHandler() {
    std::lock_guard<std::mutex> guard(handlerMutex_);
    return killHandler_;
}

// disconnected_ makes repeat calls, including from the destructor, do nothing.
void SessionImpl::disconnect() {
    Lock lock = server_.lock();
    if (disconnected_) return;
    disconnected_ = true;
    server_.unregister(*this);
    tranCount_ = 0;
}

// Swapping first lets handlers add new kills without disturbing this loop; empty handlers are
// skipped.
void SessionImpl::runPendingKills() {
    std::vector<std::function<void()>> handlers;
    handlers.swap(pendingKills);
    for (auto& handler : handlers) {
        if (handler) handler();
    }
}

}  // namespace standin
