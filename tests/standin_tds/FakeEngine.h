#pragma once
// A scripted engine for testing the TDS front end without SQLite: batches are answered
// from a table (exact SQL text → outcome), every call is recorded, and a "slow"
// statement blocks until it is cancelled.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace standin::testing {

// A batch the fake runs for up to 30 seconds unless cancelled.
inline constexpr const char* kSlowSql = "waitfor delay '00:00:30'";

class FakeSession;

class FakeEngine : public Engine {
public:
    explicit FakeEngine(std::string saPassword) : saPassword_(std::move(saPassword)) {}

    LoginResult login(const std::string& user, const std::string& password,
                      const std::string& database) override;
    std::string productVersion() const override { return "9.00.3042.00"; }
    std::string serverName() const override { return "STANDIN"; }

    void answer(const std::string& sql, BatchOutcome outcome);
    // Calls recorded so far: "login:<user>:<db>", "batch:<sql>", "begin", "commit:<0|1>",
    // "rollback:<0|1>", "cancel", "disconnect:<spid>".
    std::vector<std::string> calls() const;
    bool sawCall(const std::string& call) const;
    void clearCalls();
    // Ends a session by force, as ALTER DATABASE … WITH ROLLBACK IMMEDIATE would.
    bool kill(int spid);
    int lastSpid() const;
    int liveSessions() const;

private:
    friend class FakeSession;
    void record(const std::string& call);
    BatchOutcome lookup(const std::string& sql) const;
    void forget(int spid);

    std::string saPassword_;
    mutable std::mutex mutex_;
    std::map<std::string, BatchOutcome> answers_;
    std::vector<std::string> calls_;
    std::map<int, FakeSession*> sessions_;
    int nextSpid_ = 51;
};

class FakeSession : public Session {
public:
    FakeSession(FakeEngine& engine, int spid, std::string database)
        : engine_(engine), spid_(spid), database_(std::move(database)) {}
    ~FakeSession() override;

    int spid() const override { return spid_; }
    std::string currentDatabase() const override { return database_; }
    BatchOutcome executeBatch(const std::string& sqlUtf8) override;
    StatementOutcome beginTransaction() override;
    StatementOutcome commitTransaction(bool beginNew) override;
    StatementOutcome rollbackTransaction(bool beginNew) override;
    void cancel() override;
    void setKillHandler(std::function<void()> handler) override;
    void disconnect() override;

    void kill();

private:
    BatchOutcome runSlow();

    FakeEngine& engine_;
    int spid_;
    std::string database_;
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool cancelRequested_ = false;
    bool running_ = false;
    std::function<void()> killHandler_;
};

// Outcome builders for scripted answers.
ResultSet resultOf(std::vector<ResultColumn> columns, std::vector<std::vector<Value>> rows);
StatementOutcome selectOutcome(ResultSet rows);
StatementOutcome countOutcome(std::int64_t count);
StatementOutcome errorOutcome(int number, int severity, std::string text);
BatchOutcome batchOf(std::vector<StatementOutcome> statements);

}  // namespace standin::testing
