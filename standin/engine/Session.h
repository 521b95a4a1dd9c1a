#pragma once
// One client connection: its current database, its transaction and its cancel state.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Server.h"
#include "tsql/Translate.h"

namespace standin {

struct ExecContext;

class SessionImpl : public Session {
public:
    SessionImpl(Server& server, int spid, std::string database);
    ~SessionImpl() override;

    int spid() const override { return spid_; }
    std::string currentDatabase() const override;
    BatchOutcome executeBatch(const std::string& sqlUtf8) override;
    StatementOutcome beginTransaction() override;
    StatementOutcome commitTransaction(bool beginNew) override;
    StatementOutcome rollbackTransaction(bool beginNew) override;
    void cancel() override;
    void setKillHandler(std::function<void()> handler) override;
    void setProgressHandler(ProgressHandler handler) override;
    void disconnect() override;

    // State used by the server and the statement executors (mutex held).
    Server& server() { return server_; }
    void setCurrentDatabase(const std::string& name);
    int tranCount() const { return tranCount_; }
    void setTranCount(int count) { tranCount_ = count; }
    bool implicitTransactions = false;
    int lockTimeoutMs = -1;  // SET LOCK_TIMEOUT; -1 waits for ever, as SQL Server does
    std::int64_t lastRowCount = 0;
    int lastError = 0;      // the running statement's error
    int previousError = 0;  // @@ERROR: the error of the statement before it
    bool stopRequested() const { return cancelRequested_ || killed_; }
    bool killed() const { return killed_; }
    void markKilled() {
        killed_ = true;
        cancelRequested_ = true;
    }
    std::function<void()> killHandler();
    // Sends a message to the client while the statement still runs (mutex not held).
    void reportProgress(const ServerMessage& message);
    // Kill handlers of other sessions to run once the mutex is released.
    std::vector<std::function<void()>> pendingKills;

    // T-SQL transaction statements and the transaction-manager requests share these.
    void beginTran(StatementOutcome& out);
    void commitTran(StatementOutcome& out, bool all);
    void rollbackTran(StatementOutcome& out);

private:
    // Runs one statement; false when the rest of the batch must not run.
    bool runStatement(const tsql::ParsedStatement& statement, StatementOutcome& out,
                      bool& cancelled);
    void dispatch(ExecContext& ctx, const tsql::Translated& translated, bool& cancelled);
    StatementOutcome transactionRequest(const char* logText,
                                        const std::function<void(StatementOutcome&)>& action);
    void runPendingKills();

    Server& server_;
    const int spid_;
    mutable std::mutex nameMutex_;
    std::string database_;
    int tranCount_ = 0;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> killed_{false};
    bool disconnected_ = false;
    std::mutex handlerMutex_;
    std::function<void()> killHandler_;
    ProgressHandler progressHandler_;
    BatchOutcome* batch_ = nullptr;  // the batch executeBatch is running
};

}  // namespace standin
