#pragma once
// What the TDS front end needs from the stand-in's engine. The front end owns
// sockets and packets; the engine owns databases, sessions and transactions.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/ServerTypes.h"

namespace standin {

// DateTime, Money, Decimal and Float values travel as integers or text (a datetime as
// 'YYYY-MM-DD hh:mm:ss.fff', a number as its decimal text); the front end encodes them.
enum class ColumnType { Int, BigInt, Bit, NVarChar, VarChar, DateTime, Money, Decimal, Float };

struct ResultColumn {
    std::string name;  // UTF-8, may be Chinese
    ColumnType type = ColumnType::NVarChar;
    int maxChars = 4000;  // for text columns; never 0xFFFF bytes on the wire
    int precision = 18;   // Decimal only
    int scale = 0;        // Decimal only
};

struct ResultSet {
    std::vector<ResultColumn> columns;
    std::vector<std::vector<Value>> rows;
};

enum class TranEvent { Begin, Commit, Rollback };

// The outcome of one statement, in the order the front end reports it:
// messages, then rows (if any), then one DONE.
struct StatementOutcome {
    std::vector<ServerMessage> messages;
    std::optional<ResultSet> rows;           // a SELECT
    std::optional<std::int64_t> rowCount;    // INSERT/UPDATE/DELETE: DONE with count
    bool failed = false;                     // DONE carries the error bit
    std::vector<TranEvent> tranEvents;       // transaction changes, for ENVCHANGE 8/9/10
    std::optional<std::string> newDatabase;  // USE changed the current database
};

struct BatchOutcome {
    std::vector<StatementOutcome> statements;
    bool cancelled = false;     // stopped by cancel(): the front end acknowledges attention
    std::size_t sentEarly = 0;  // leading statements already handed to the progress handler
};

// A statement that reports progress while it runs (BACKUP … WITH STATS) hands the front end
// the statements of its batch that finished before it, then the message; the front end
// sends both at once, the message as an INFO token followed by a DONE with "more".
using ProgressHandler = std::function<void(const std::vector<StatementOutcome>& finished,
                                           const ServerMessage& message)>;

class Session {
public:
    virtual ~Session() = default;
    virtual int spid() const = 0;
    virtual std::string currentDatabase() const = 0;

    // A SQL batch (several statements possible). Blocks while it runs.
    virtual BatchOutcome executeBatch(const std::string& sqlUtf8) = 0;

    // Transaction-manager requests of the ODBC driver.
    virtual StatementOutcome beginTransaction() = 0;
    virtual StatementOutcome commitTransaction(bool beginNew) = 0;
    virtual StatementOutcome rollbackTransaction(bool beginNew) = 0;

    // Attention: may be called from another thread while executeBatch runs;
    // the running statement stops as soon as possible and the batch returns cancelled.
    virtual void cancel() = 0;

    // Called by the engine (from another session's thread) when this session is
    // ended by force, e.g. ALTER DATABASE … SET SINGLE_USER WITH ROLLBACK IMMEDIATE
    // or a fault injection; the front end then closes the socket.
    virtual void setKillHandler(std::function<void()> handler) = 0;
    // Without a handler, progress messages only arrive with the statement's outcome.
    virtual void setProgressHandler(ProgressHandler handler) { (void)handler; }

    // The connection is gone: roll back open work and release the session.
    virtual void disconnect() = 0;
};

struct LoginResult {
    std::unique_ptr<Session> session;    // set on success
    std::optional<ServerMessage> error;  // 18456, 4060 …
};

struct EngineOptions {
    std::string dataDir;
    std::string saPassword;  // login SA (any case)
    std::string productVersion = "9.00.3042.00";
    std::string edition = "Enterprise Edition";
};

class Engine {
public:
    virtual ~Engine() = default;
    // database: the one named in LOGIN7, empty for the login's default (master).
    virtual LoginResult login(const std::string& user, const std::string& password,
                              const std::string& database) = 0;
    virtual std::string productVersion() const = 0;
    virtual std::string serverName() const = 0;
    // Lets every statement held by an injected stall go on (used when the server stops).
    virtual void releaseStalls() {}
};

// Opens (or creates) the server kept in options.dataDir. Returns null and sets
// error when the data folder cannot be used.
std::unique_ptr<Engine> openEngine(const EngineOptions& options, std::string& error);

// Runs a T-SQL script whose batches are separated by lines "GO", as login SA.
bool runScript(Engine& engine, const std::string& scriptUtf8, std::string& error);
// Loads a built-in sample installation by name ("erp-p", "plain", "many:100" …).
bool loadFixture(Engine& engine, const std::string& name, std::string& error);

}  // namespace standin
