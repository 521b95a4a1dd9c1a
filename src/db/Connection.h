#pragma once
// Connections to SQL Server over ODBC. Errors travel as results: every call
// that can fail returns false (or an empty optional) and fills a DbError.
//
// Time-outs: a statement (or transaction call) still running at the query time-out is
// ended there, once: it is cancelled, and where the connection's socket is known (Linux)
// the socket is cut when the server does not answer the cancel soon (a quarter of the
// time-out, at most two seconds),
// instead of waiting as long again (as FreeTDS would). The error then starts with
// kTimeoutState and the text of TimeoutText; a cut connection counts as broken. A link failure
// (08S01, 08S02, "Communication link failure", end of stream) breaks it too; reopen() opens it
// again with the same text and settings. A login runs on the calling thread; giveUpLogin() from any
// other thread ends it at once and for good (no later attempt of this object reaches the server).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/ConnectionText.h"

namespace qk::db {

class CallWatch;

// One diagnostic record of the driver manager / driver.
struct DiagRecord {
    std::string sqlState;
    int nativeError = 0;
    std::string message;  // as the driver reports it, prefixes included
};

struct DbError {
    std::vector<DiagRecord> records;
    // The driver reports the connection to the server as gone (whatever the records say:
    // the first failure after a broken link may read only "Unknown error").
    bool connectionLost = false;
    // The server's own text of the first record, without "[vendor][driver]" prefixes;
    // empty when there is no error.
    std::string description() const;
    int nativeError() const { return records.empty() ? 0 : records.front().nativeError; }
    std::string sqlState() const {
        return records.empty() ? std::string() : records.front().sqlState;
    }
    bool empty() const { return records.empty(); }
    // The server refused the login name or password (SQL Server error 18456).
    bool loginRefused() const;
    // The server's text of the first record whose number is not among `generic` (such as
    // 3013 "… is terminating abnormally."), else description().
    std::string descriptionBesides(const std::vector<int>& generic) const;
    // The link to the server broke: 08S01, 08S02, "Communication link failure", EOF, or
    // the driver reports the connection lost.
    bool linkLost() const;
    // The server did not answer within the query time-out (see Connection).
    bool timedOut() const;
};

// An informational message of the server (PRINT, RAISERROR up to severity 10, the STATS
// messages of BACKUP and RESTORE), handed over while the statement still runs.
using MessageHandler = std::function<void(const DiagRecord& message)>;

inline constexpr const char* kTimeoutState = "HYT00";
// "数据库服务器在<seconds>秒内没有响应"
std::string TimeoutText(int seconds);

using Value = std::optional<std::string>;  // NULL or UTF-8 text

// A result read completely into memory.
struct Recordset {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;

    // Index of a column by name (case-insensitive), or -1.
    int columnIndex(const std::string& name) const;
    bool empty() const { return rows.empty(); }
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens with the given connection text. Login time-out and query time-out
    // are those set before the call.
    bool open(const ConnectionText& text, DbError& error);
    void close();
    bool isOpen() const;
    // A link failure or a time-out was seen since the last open.
    bool isBroken() const { return broken_; }
    // Closes and opens again with the connection text and settings of the last open.
    bool reopen(DbError& error);
    // Any thread: ends a login in progress at once; later opens of this object fail.
    void giveUpLogin();

    // The drivers a login tries, in order (see DriverChoice.h); empty: the platform's own.
    void setDrivers(std::vector<std::string> drivers) { drivers_ = std::move(drivers); }
    void setLoginTimeout(int seconds) { loginTimeout_ = seconds; }
    void setQueryTimeout(int seconds) { queryTimeout_ = seconds; }
    int queryTimeout() const { return queryTimeout_; }
    const ConnectionText& connectionText() const { return text_; }

    // Runs a batch and reads its first result set completely.
    bool query(const std::string& sql, Recordset& out, DbError& error);
    // Runs a batch, discarding any results; rowCount receives the last count reported.
    bool execute(const std::string& sql, DbError& error, std::int64_t* rowCount = nullptr);
    // Runs a batch with its own query time-out (0 = none) instead of the connection's,
    // handing every informational message to onMessage as it arrives: each one the server
    // sends on its own (BACKUP … WITH STATS) ends a result, which is read at once.
    bool executeWatched(const std::string& sql, int timeoutSeconds, const MessageHandler& onMessage,
                        DbError& error);

    // Transactions through the driver's transaction calls (autocommit off/on).
    bool beginTransaction(DbError& error);
    bool commit(DbError& error);
    bool rollback(DbError& error);
    bool inTransaction() const { return inTransaction_; }

private:
    bool openWith(const std::string& driver, DbError& error);
    bool runBatch(int timeoutSeconds, const std::string& sql, Recordset* out, DbError& error,
                  std::int64_t* rowCount, const MessageHandler* onMessage = nullptr);
    bool endTransaction(short completion, DbError& error);
    // Arms the watch for one call; afterwards judges the call's error: time-out, link.
    // `handle` is the statement of the call (cancelled at the time-out) or the connection.
    void beginCall(void* handle, short handleType, int timeoutSeconds);
    void endCall(bool ok, DbError& callError, int timeoutSeconds);

    struct Handles;
    std::unique_ptr<Handles> h_;
    std::unique_ptr<CallWatch> watch_;
    ConnectionText text_;
    std::vector<std::string> drivers_;
    int loginTimeout_ = 15;
    int queryTimeout_ = 300;
    bool inTransaction_ = false;
    bool broken_ = false;
};

}  // namespace qk::db
