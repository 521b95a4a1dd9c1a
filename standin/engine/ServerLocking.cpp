// Who may use the shared SQLite connection, and ending sessions by force.
#include <chrono>

#include "engine/Messages.h"
#include "engine/Server.h"
#include "engine/Session.h"
#include "engine/Sql.h"

namespace standin {

// Waits on the condition variable but also wakes every 20 ms, so a cancel, kill or deadline is
// noticed even without a notify. A negative lockTimeoutMs waits without limit. With lockTimeoutMs
// 0 and another owner, the first pass already meets the deadline and sets error 1222. A stop
// requested just as the owner finishes still returns false.
bool Server::waitForOwnership(Lock& lock, SessionImpl& session,
                              std::optional<ServerMessage>& error) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = session.lockTimeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(session.lockTimeoutMs);
    while (ownedByOther(session)) {
        if (session.stopRequested()) return false;
        if (bounded && Clock::now() >= deadline) {
            error = msg::make(1222);
            return false;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return !session.stopRequested();
}

bool Server::ownerWroteAny(const std::set<std::string>& tables) const {
    for (const std::string& table : tables) {
        if (ownerTables_.count(table)) return true;
    }
    return false;
}

void Server::recordWrites(const SessionImpl& session, const std::set<std::string>& tables) {
    if (owner_ == &session) ownerTables_.insert(tables.begin(), tables.end());
}

// The owner is set only after BEGIN succeeds on the shared connection, so a failed BEGIN leaves no
// owner.
bool Server::takeOwnership(SessionImpl& session, std::string& error) {
    if (owner_ == &session) return true;
    if (owner_) {
        error = "the transaction is owned by another session";
        return false;
    }
    if (!sql::exec(db_, "BEGIN", error)) return false;
    owner_ = &session;
    return true;
}

// Returns true when the session owns nothing. When SQLite has already left the transaction, no
// COMMIT or ROLLBACK is sent. A failed COMMIT that leaves the transaction open is rolled back so
// the next owner starts from autocommit. Ownership, the written tables and waiters are released
// whatever the result.
bool Server::finishOwnership(SessionImpl& session, bool commit, std::string& error) {
    if (owner_ != &session) return true;
    bool ok = true;
    if (!sqlite3_get_autocommit(db_)) {
        ok = sql::exec(db_, commit ? "COMMIT" : "ROLLBACK", error);
        if (!ok && !sqlite3_get_autocommit(db_)) {
            std::string ignored;
            sql::exec(db_, "ROLLBACK", ignored);
        }
    }
    owner_ = nullptr;
    ownerTables_.clear();
    changed_.notify_all();
    return ok;
}

bool Server::ownerTransactionLost(const SessionImpl& session) const {
    return owner_ == &session && sqlite3_get_autocommit(db_);
}

std::vector<SessionImpl*> Server::usersOf(const std::string& db, const SessionImpl* except) const {
    std::vector<SessionImpl*> users;
    const std::string key = foldName(db);
    for (const auto& [spid, session] : sessions_) {
        // Killed sessions are skipped even while still registered.
        if (session == except || session->killed()) continue;
        if (foldName(session->currentDatabase()) == key) users.push_back(session);
    }
    return users;
}

SessionImpl* Server::findSession(int spid) const {
    auto it = sessions_.find(spid);
    return it == sessions_.end() ? nullptr : it->second;
}

// Runs only once per session; a second call returns an empty handler. The notify wakes sessions in
// waitForOwnership, including this one, which then sees stopRequested.
std::function<void()> Server::kill(SessionImpl& session) {
    if (session.killed()) return {};
    session.markKilled();
    std::string ignored;
    finishOwnership(session, false, ignored);
    session.setTranCount(0);
    changed_.notify_all();
    return session.killHandler();
}

// Rolls back any owned transaction before the session leaves the map.
void Server::unregister(SessionImpl& session) {
    std::string ignored;
    finishOwnership(session, false, ignored);
    if (running_ == &session) running_ = nullptr;
    sessions_.erase(session.spid());
    changed_.notify_all();
}

}  // namespace standin
