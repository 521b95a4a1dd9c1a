#pragma once
// The engine: one SQLite connection shared by every session under one mutex.
// A session inside a user transaction that has written owns the connection's
// transaction. Other sessions' writes wait until it ends; their reads wait only when
// they name a table the owner has written (as READ COMMITTED waits on changed rows), so
// reads of other tables, other databases and the catalogue go on.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Backup.h"
#include "engine/Catalogue.h"
#include "engine/Databases.h"
#include "engine/Engine.h"
#include "tsql/Functions.h"

namespace standin {

class SessionImpl;
using Lock = std::unique_lock<std::mutex>;

struct InjectedFault {
    std::string fragment;  // lower case
    ServerMessage error;
    int remaining = 1;
};

// A delay or a stall injected for tests: statements containing the fragment wait before
// they run. A delay ends after delayMs or at a cancel; a stall holds until released (or
// the session is killed), whatever the client sends meanwhile.
struct InjectedPause {
    std::string fragment;  // lower case; empty = every statement
    int delayMs = 0;
    bool stall = false;
    int remaining = 0;  // statements still to match; 0 = until reset
};

struct LoggedStatement {
    std::int64_t seq = 0;
    int spid = 0;
    std::string text;
};

class Server : public Engine, public tsql::FunctionHost {
public:
    static std::unique_ptr<Server> open(const EngineOptions& options, std::string& error);
    ~Server() override;

    LoginResult login(const std::string& user, const std::string& password,
                      const std::string& database) override;
    std::string productVersion() const override { return options_.productVersion; }
    std::string serverName() const override { return serverName_; }
    // A session of SA in master without a password check (scripts, fixtures).
    std::unique_ptr<SessionImpl> adminSession();

    // FunctionHost (called while a statement runs, with the mutex held).
    std::optional<long long> databaseProperty(const std::string& db,
                                              const std::string& property) const override;
    Value databasePropertyEx(const std::string& db, const std::string& property) const override;
    Value serverProperty(const std::string& property) const override;
    Value globalVariable(const std::string& name) const override;

    // Everything below requires the mutex (see lock()).
    Lock lock() { return Lock(mutex_); }
    void notifyAll() { changed_.notify_all(); }
    sqlite3* db() const { return db_; }
    DatabaseRegistry& databases() { return databases_; }
    Catalogue& catalogue() { return catalogue_; }
    int majorVersion() const { return majorVersion_; }
    const EngineOptions& options() const { return options_; }
    BackupSettings& backup() { return backup_; }

    // Waits (releasing the mutex) until no other session owns the transaction.
    // False when cancelled or killed; error set when the lock wait timed out.
    bool waitForOwnership(Lock& lock, SessionImpl& session, std::optional<ServerMessage>& error);
    bool ownedByOther(const SessionImpl& session) const { return owner_ && owner_ != &session; }
    // The owner's transaction has written one of these tables (SQLite names).
    bool ownerWroteAny(const std::set<std::string>& tables) const;
    // Remembers tables the owner's transaction writes (no-op for other sessions).
    void recordWrites(const SessionImpl& session, const std::set<std::string>& tables);
    bool isOwner(const SessionImpl& session) const { return owner_ == &session; }
    // Starts the SQLite transaction for a session's user transaction at its first write.
    bool takeOwnership(SessionImpl& session, std::string& error);
    // Ends the session's SQLite transaction (if it owns one).
    bool finishOwnership(SessionImpl& session, bool commit, std::string& error);
    // True when SQLite dropped the owner's transaction by itself (interrupt, I/O error).
    bool ownerTransactionLost(const SessionImpl& session) const;

    void setRunning(SessionImpl* session) { running_ = session; }
    SessionImpl* running() const { return running_; }

    // Sessions other than except whose current database is db.
    std::vector<SessionImpl*> usersOf(const std::string& db, const SessionImpl* except) const;
    SessionImpl* findSession(int spid) const;
    // Rolls back and marks the session killed; its kill handler is returned for the
    // caller to run after releasing the mutex.
    std::function<void()> kill(SessionImpl& session);
    void unregister(SessionImpl& session);

    // Fault injection and the statement log.
    void addFault(InjectedFault fault) { faults_.push_back(std::move(fault)); }
    std::optional<ServerMessage> takeFault(const std::string& statementText);
    // The log keeps the newest statements within kStatementLogBytes; a longer text is
    // kept as its first kLoggedTextBytes followed by "…".
    static constexpr std::size_t kStatementLogBytes = 4u << 20;
    static constexpr std::size_t kLoggedTextBytes = 64u << 10;
    void logStatement(int spid, const std::string& text);
    std::vector<LoggedStatement> statementLog() const { return {log_.begin(), log_.end()}; }
    // Forgets faults and the log, and hands the log's memory back to the system.
    void resetInjection();
    void addPause(InjectedPause pause) { pauses_.push_back(std::move(pause)); }
    std::optional<InjectedPause> takePause(const std::string& statementText);
    // Ends every stall taken before the call (any thread, mutex held or not).
    void releaseStalls() override { ++stallReleases_; }
    std::uint64_t stallReleases() const { return stallReleases_; }

private:
    explicit Server(const EngineOptions& options);
    bool initialise(std::string& error);
    bool createSystemDatabases(std::string& error);
    std::unique_ptr<SessionImpl> newSession(const std::string& database);
    std::string versionBanner() const;

    EngineOptions options_;
    int majorVersion_ = 9;
    std::string serverName_;
    sqlite3* db_ = nullptr;
    DatabaseRegistry databases_;
    Catalogue catalogue_;
    BackupSettings backup_;

    std::mutex mutex_;
    std::condition_variable changed_;
    SessionImpl* owner_ = nullptr;
    std::set<std::string> ownerTables_;  // tables the owner's transaction has written
    SessionImpl* running_ = nullptr;
    std::map<int, SessionImpl*> sessions_;
    std::vector<InjectedFault> faults_;
    std::vector<InjectedPause> pauses_;
    std::atomic<std::uint64_t> stallReleases_{0};
    std::deque<LoggedStatement> log_;
    std::size_t logBytes_ = 0;
    std::int64_t nextSeq_ = 1;
};

}  // namespace standin
