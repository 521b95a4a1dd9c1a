/*
 * Implements the scripted engine and its sessions. login checks the sa password and the opening
 * database, then registers a session under the next spid. Each batch is recorded and answered from
 * the table filled by answer, while transaction calls are only recorded. The engine's mutex guards
 * the answers, the call log and the session map; each session has its own mutex for its running
 * and cancel flags, and removes itself from the map when destroyed.
 */
#include "standin_tds/FakeEngine.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace standin::testing {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

LoginResult FakeEngine::login(const std::string& user, const std::string& password,
                              const std::string& database) {
    // The call is recorded before any check, so failed logins appear in calls too.
    record("login:" + user + ":" + database);
    LoginResult result;
    // The user name is compared case-insensitively, the password exactly.
    if (lower(user) != "sa" || password != saPassword_) {
        result.error = ServerMessage{18456, 1, 14, "Login failed for user '" + user + "'.", 1};
        return result;
    }
    // An empty database name opens master, and only master and tempdb can be opened.
    const std::string current = database.empty() ? "master" : database;
    if (lower(current) != "master" && lower(current) != "tempdb") {
        result.error = ServerMessage{
            4060, 1, 11,
            "Cannot open database \"" + current + "\" requested by the login. The login failed.",
            1};
        return result;
    }
    std::lock_guard lock(mutex_);
    auto session = std::make_unique<FakeSession>(*this, nextSpid_++, current);
    // The map holds a plain pointer while the caller owns the session; ~FakeSession erases the
    // entry.
    sessions_[session->spid()] = session.get();
    result.session = std::move(session);
    return result;
}

void FakeEngine::answer(const std::string& sql, BatchOutcome outcome) {
    std::lock_guard lock(mutex_);
    // A second answer for the same text replaces the first.
    answers_[sql] = std::move(outcome);
}

std::vector<std::string> FakeEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool FakeEngine::sawCall(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

void FakeEngine::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool FakeEngine::kill(int spid) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(spid);
    if (found == sessions_.end()) return false;
    found->second->kill();
    return true;
}

int FakeEngine::lastSpid() const {
    std::lock_guard lock(mutex_);
    // Spids start at 51, so this returns 50 before any login.
    return nextSpid_ - 1;
}

int FakeEngine::liveSessions() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

void FakeEngine::record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

BatchOutcome FakeEngine::lookup(const std::string& sql) const {
    std::lock_guard lock(mutex_);
    auto found = answers_.find(sql);
    if (found != answers_.end()) return found->second;
    // Any text without an answer fails like a syntax error, number 102 with severity 15, and the
    // message quotes the whole batch.
    return batchOf({errorOutcome(102, 15, "Incorrect syntax near '" + sql + "'.")});
}

void FakeEngine::forget(int spid) {
    std::lock_guard lock(mutex_);
    sessions_.erase(spid);
}

FakeSession::~FakeSession() {
    engine_.forget(spid_);
}

BatchOutcome FakeSession::executeBatch(const std::string& sqlUtf8) {
    engine_.record("batch:" + sqlUtf8);
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    // Only the exact kSlowSql text blocks; every other batch returns at once.
    BatchOutcome outcome = sqlUtf8 == kSlowSql ? runSlow() : engine_.lookup(sqlUtf8);
    std::lock_guard lock(mutex_);
    running_ = false;
    // The cancel flag is cleared together with running, so a cancel that arrived during this batch
    // cannot stop the next one.
    cancelRequested_ = false;
    return outcome;
}

BatchOutcome FakeSession::runSlow() {
    std::unique_lock lock(mutex_);
    const bool cancelled =
        cancelled_.wait_for(lock, std::chrono::seconds(30), [&] { return cancelRequested_; });
    BatchOutcome outcome;
    outcome.cancelled = cancelled;
    if (!cancelled) outcome.statements.push_back(StatementOutcome{});
    return outcome;
}

StatementOutcome FakeSession::beginTransaction() {
    engine_.record("begin");
    return {};
}

StatementOutcome FakeSession::commitTransaction(bool beginNew) {
    engine_.record(std::string("commit:") + (beginNew ? "1" : "0"));
    return {};
}

StatementOutcome FakeSession::rollbackTransaction(bool beginNew) {
    engine_.record(std::string("rollback:") + (beginNew ? "1" : "0"));
    return {};
}

void FakeSession::cancel() {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // A cancel with no batch running is ignored. Only the first cancel of a batch is recorded,
        // and only after the session lock is released, since record takes the engine lock.
        if (!running_) return;
        first = !cancelRequested_;
        cancelRequested_ = true;
        cancelled_.notify_all();
    }
    if (first) engine_.record("cancel");
}

void FakeSession::setKillHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    killHandler_ = std::move(handler);
}

void FakeSession::disconnect() {
    engine_.record("disconnect:" + std::to_string(spid_));
}

void FakeSession::kill() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and called outside it.
        handler = killHandler_;
    }
    if (handler) handler();
}

ResultSet resultOf(std::vector<ResultColumn> columns, std::vector<std::vector<Value>> rows) {
    return ResultSet{std::move(columns), std::move(rows)};
}

StatementOutcome selectOutcome(ResultSet rows) {
    StatementOutcome outcome;
    outcome.rows = std::move(rows);
    return outcome;
}

StatementOutcome countOutcome(std::int64_t count) {
    StatementOutcome outcome;
    outcome.rowCount = count;
    return outcome;
}

StatementOutcome errorOutcome(int number, int severity, std::string text) {
    StatementOutcome outcome;
    outcome.failed = true;
    outcome.messages.push_back(ServerMessage{number, 1, severity, std::move(text), 1});
    return outcome;
}

BatchOutcome batchOf(std::vector<StatementOutcome> statements) {
    BatchOutcome outcome;
    outcome.statements = std::move(statements);
    return outcome;
}

}  // namespace standin::testing
