/*
 * Runs SQL Server batches over ODBC for one connection object and reports every failure as
 * DiagRecords in a DbError rather than by exceptions. open() tries the login drivers in turn
 * through openWith(), which serializes logins, arms the CallWatch with the TCP sockets seen before
 * the connect, and afterwards hands it the sockets the login added. Each later call follows the
 * order beginCall(), the ODBC call, then endCall(): the watch runs with the query time-out, and on
 * its ending or a link failure the error is rewritten and the connection marked broken. runBatch()
 * drives consumeResults(), which walks every result and feeds readColumns(), readRows() and
 * readCell().
 */
#include "db/Connection.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "db/CallWatch.h"
#include "db/DriverChoice.h"
#include "db/DriverSockets.h"
#include "db/OdbcHandles.h"
#include "text/Ascii.h"

namespace qk::db {

using odbc::Handle;
using odbc::succeeded;

// connected is true only between a successful openWith() and the next close(), and close()
// disconnects only while it is set.
struct Connection::Handles {
    Handle dbc;
    bool connected = false;
};

namespace {

// Records made by this file itself carry native error 0, so descriptionBesides() with 0 among its
// generic numbers skips them.
void addError(DbError& error, const std::string& state, const std::string& message) {
    error.records.push_back({state, 0, message});
}

// Reads one column value of the current row as UTF-16 text, in pieces.
bool readCell(SQLHSTMT stmt, SQLUSMALLINT column, Value& value, DbError& error) {
    std::basic_string<SQLWCHAR> text;
    SQLWCHAR buffer[2048];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof(buffer), &indicator);
        // SQL_NO_DATA before any piece leaves the text empty, so the value becomes an empty string
        // rather than NULL.
        if (rc == SQL_NO_DATA) break;
        if (!succeeded(rc)) {
            odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, error);
            return false;
        }
        // A NULL cell resets the optional and skips the text conversion.
        if (indicator == SQL_NULL_DATA) {
            value.reset();
            return true;
        }
        // The buffer holds 2048 wide characters, but a piece carries at most 2047 because the
        // driver ends each piece with a terminator. The indicator gives the bytes still left
        // before this call, or SQL_NO_TOTAL; a 5000-character value arrives as 2047, 2047 and then
        // 906 characters, and only the last call returns SQL_SUCCESS.
        const size_t capacity = sizeof(buffer) / sizeof(SQLWCHAR) - 1;
        size_t got = capacity;
        if (indicator != SQL_NO_TOTAL &&
            static_cast<size_t>(indicator) / sizeof(SQLWCHAR) < capacity)
            got = static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
        text.append(buffer, got);
        if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO means more pieces follow
    }
    value = odbc::fromWide(text.data(), text.size());
    return true;
}

bool readColumns(SQLHSTMT stmt, SQLSMALLINT count, Recordset& out, DbError& error) {
    // Column ordinals in ODBC start at 1; the names are kept in result order, so columns[i]
    // matches row[i].
    out.columns.clear();
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLWCHAR name[512];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!succeeded(SQLDescribeColW(stmt, i, name, 512, &nameLength, &type, &size, &digits,
                                       &nullable))) {
            odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, error);
            return false;
        }
        out.columns.push_back(odbc::fromWide(name, static_cast<size_t>(nameLength)));
    }
    return true;
}

bool readRows(SQLHSTMT stmt, Recordset& out, DbError& error) {
    const auto columnCount = static_cast<SQLUSMALLINT>(out.columns.size());
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) return true;
        if (!succeeded(rc)) {
            odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, error);
            return false;
        }
        // Cells are read in column order after the fetch; a failing cell ends the read, and the
        // partial row is not appended.
        std::vector<Value> row(columnCount);
        for (SQLUSMALLINT c = 0; c < columnCount; ++c)
            if (!readCell(stmt, c + 1, row[c], error)) return false;
        out.rows.push_back(std::move(row));
    }
}

// Hands the informational records of the current result (SQLSTATE class 01) over.
void passMessages(SQLHSTMT stmt, const MessageHandler& onMessage) {
    DbError info;
    odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, info);
    for (const DiagRecord& record : info.records) {
        // rfind at position 0 is a prefix test, so only states of class 01 reach the handler.
        if (record.sqlState.rfind("01", 0) == 0) onMessage(record);
    }
}

// Walks every result of an executed batch. The first result set with columns is read
// into `out` when given; row counts are remembered; every error is collected; the
// informational messages go to onMessage when given.
bool consumeResults(SQLHSTMT stmt, SQLRETURN rc, Recordset* out, DbError& error,
                    std::int64_t* rowCount, const MessageHandler* onMessage) {
    // Once any result has failed, ok stays false while the loop goes on to the next results.
    bool ok = true;
    bool haveRows = false;
    while (rc != SQL_NO_DATA) {
        if (onMessage && rc == SQL_SUCCESS_WITH_INFO) passMessages(stmt, *onMessage);
        if (!succeeded(rc)) {
            odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, error);
            ok = false;
            // After SQL_ERROR the loop still asks for the later results and collects their errors;
            // any other failure code stops it.
            if (rc != SQL_ERROR) break;  // SQL_INVALID_HANDLE, SQL_STILL_EXECUTING …
        } else {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            // Only the first result with columns is read, and SQLMoreResults drops any later ones
            // unread. With out null, every result set is skipped this way.
            if (columns > 0 && out && !haveRows) {
                haveRows = true;
                ok = readColumns(stmt, columns, *out, error) && readRows(stmt, *out, error) && ok;
            } else if (columns == 0 && rowCount) {
                SQLLEN count = -1;
                if (succeeded(SQLRowCount(stmt, &count)) && count >= 0) *rowCount = count;
            }
        }
        rc = SQLMoreResults(stmt);
    }
    return ok && error.empty();
}

}  // namespace

std::string DbError::description() const {
    if (records.empty()) return {};
    // For example, "[x][y][SQL Server]Invalid object name" loses its three bracketed prefixes;
    // text that opens with '[' but has no ']' is kept from there on.
    std::string text = records.front().message;
    // Drop the "[vendor][driver][SQL Server]" prefixes the driver puts before the server's text.
    while (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) break;
        text.erase(0, close + 1);
    }
    return text;
}

std::string DbError::descriptionBesides(const std::vector<int>& generic) const {
    // Records are checked in order, and the first whose native number is not listed is described
    // alone, so its prefixes are stripped the same way. When every record is listed, the first
    // record is described.
    for (const DiagRecord& record : records) {
        if (std::find(generic.begin(), generic.end(), record.nativeError) != generic.end())
            continue;
        DbError one;
        one.records.push_back(record);
        return one.description();
    }
    return description();
}

bool DbError::loginRefused() const {
    return std::any_of(records.begin(), records.end(),
                       [](const DiagRecord& record) { return record.nativeError == 18456; });
}

bool DbError::linkLost() const {
    // This is either the flag set by endCall() from the driver's verdict, or any record (not only
    // the first) that matches a link failure by state or by message text.
    return connectionLost ||
           std::any_of(records.begin(), records.end(), [](const DiagRecord& record) {
               return record.sqlState == "08S01" || record.sqlState == "08S02" ||
                      record.message.find("Communication link failure") != std::string::npos ||
                      record.message.find("EOF") != std::string::npos;
           });
}

bool DbError::timedOut() const {
    // Only the first record counts here; endCall() puts its time-out record in front, where this
    // check sees it.
    return sqlState() == kTimeoutState;
}

std::string TimeoutText(int seconds) {
    // The seconds are written as a plain decimal number inside the fixed text.
    return "数据库服务器在" + std::to_string(seconds) + "秒内没有响应";
}

int Recordset::columnIndex(const std::string& name) const {
    // When column names repeat, the first match wins.
    for (size_t i = 0; i < columns.size(); ++i)
        if (text::equalsIgnoreCaseAscii(columns[i], name)) return static_cast<int>(i);
    return -1;
}

// Both parts live as long as the object, so h_ and watch_ are never null in the methods below.
Connection::Connection() : h_(std::make_unique<Handles>()), watch_(std::make_unique<CallWatch>()) {}

Connection::~Connection() {
    // close() rolls back an open transaction before disconnecting.
    close();
}

namespace {

// Logins are one at a time in the process, so that the sockets a login opens are known.
std::mutex gLoginMutex;

constexpr auto kLoginGrace = std::chrono::seconds(2);

}  // namespace

bool Connection::open(const ConnectionText& text, DbError& error) {
    // Any earlier connection is closed first, and broken_ is reset because it describes only the
    // connection since this open.
    close();
    text_ = text;
    broken_ = false;
    // Drivers set through setDrivers() replace the platform's choice; loginDrivers() returns at
    // least one name.
    const std::vector<std::string> drivers = drivers_.empty() ? odbc::loginDrivers() : drivers_;
    DbError attemptError;
    for (const std::string& driver : drivers) {
        // Each attempt starts with empty records, so error receives only those of the last driver
        // tried, appended to whatever it held before.
        attemptError = {};
        if (openWith(driver, attemptError)) return true;
        // The loop stops early when the login was given up, or when RetryWithNextDriver() rules
        // out another try after this driver and error.
        if (watch_->givenUp() || !RetryWithNextDriver(driver, attemptError)) break;
    }
    error.records.insert(error.records.end(), attemptError.records.begin(),
                         attemptError.records.end());
    return false;
}

bool Connection::reopen(DbError& error) {
    // The copy is needed because open() calls close() and then assigns text_ from its argument,
    // which would otherwise be text_ itself.
    const ConnectionText text = text_;
    return open(text, error);
}

void Connection::giveUpLogin() {
    // This can be called from another thread while open() waits in the driver; the watch keeps the
    // given-up state, which openWith() checks both before and after the connect.
    watch_->giveUp();
}

bool Connection::openWith(const std::string& driver, DbError& error) {
    Handle dbc(SQL_HANDLE_DBC, odbc::environment());
    if (!dbc.valid()) {
        addError(error, "HY001", "Cannot allocate an ODBC connection handle.");
        return false;
    }
    // ODBC takes integer attributes in the pointer argument itself; a value of 0 asks the driver
    // for no login time-out.
    const auto timeout = reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout_));
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0);
    auto wide = odbc::toWide(text_.odbcText(driver));

    // The lock is held through the connect and through the socket snapshot after it, so
    // sockets::added() sees only the sockets of this login.
    std::lock_guard serial(gLoginMutex);
    if (watch_->givenUp()) {
        addError(error, "HY008", "The login was given up.");
        return false;
    }
    const sockets::Snapshot before = sockets::tcpSockets();
    // With the default 15 s the watch's deadline is 17 s, 2 s past the driver's own; 0 or less
    // gives a 24-hour deadline instead.
    const auto limit = loginTimeout_ > 0 ? std::chrono::seconds(loginTimeout_) + kLoginGrace
                                         : std::chrono::hours(24);
    watch_->armLogin(before, CallWatch::Clock::now() + limit);
    const SQLRETURN rc = SQLDriverConnectW(dbc.get(), nullptr, wide.data(), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    const bool cut = watch_->disarm() == CallWatch::Ending::Cut;
    if (watch_->givenUp()) {
        // A connect that succeeded just as the login was given up is disconnected again, so no
        // session stays open on the server.
        if (succeeded(rc)) SQLDisconnect(dbc.get());
        addError(error, "HY008", "The login was given up.");
        return false;
    }
    if (!succeeded(rc)) {
        // The time-out record goes first, so sqlState() and timedOut() report the time-out ahead
        // of the driver's records.
        if (cut) addError(error, kTimeoutState, "Login timeout expired");
        odbc::readDiagnostics(SQL_HANDLE_DBC, dbc.get(), error);
        // A failure without any diagnostic still yields one record, so every false return of
        // openWith() comes with at least one record.
        if (error.empty()) addError(error, "08001", "The connection could not be opened.");
        return false;
    }
    // Only sockets that appeared during the locked connect are given to the watch, which can cut
    // them at a statement's time-out.
    watch_->setSockets(sockets::added(before, sockets::tcpSockets()));
    // The handle moves into h_ only on success; on every failure the local Handle goes out of
    // scope instead.
    h_->dbc = std::move(dbc);
    h_->connected = true;
    return true;
}

void Connection::close() {
    if (h_->connected) {
        if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, h_->dbc.get(), SQL_ROLLBACK);
        SQLDisconnect(h_->dbc.get());
    }
    h_->connected = false;
    inTransaction_ = false;
    // The lines from here on run even when no connection was open, so close() can be called
    // repeatedly, as open() and the destructor do.
    h_->dbc.reset();
    // With the socket list cleared, the watch has nothing left to cut for this object.
    watch_->setSockets({});
}

bool Connection::isOpen() const {
    return h_->connected;
}

namespace {

// The driver's own judgement whether the link to the server is broken.
bool connectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    // If the attribute query fails, the connection counts as alive.
    return succeeded(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

}  // namespace

void Connection::beginCall(SQLHANDLE cancelHandle, short handleType, int timeoutSeconds) {
    // Without a positive time-out nothing is armed, so no cancel or cut happens for this call.
    if (timeoutSeconds <= 0) return;
    std::function<void()> cancel;
    // Only statements get a cancel function; for a connection handle the watch is armed with an
    // empty one.
    if (handleType == SQL_HANDLE_STMT) cancel = [cancelHandle] { SQLCancel(cancelHandle); };
    // The server's answer to the cancel is awaited briefly: a quarter of the time-out, at
    // most two seconds.
    const std::chrono::milliseconds timeout = std::chrono::seconds(timeoutSeconds);
    // A 300 s time-out gives min(75 s, 2 s) = 2 s; a 4 s time-out gives min(1 s, 2 s) = 1 s.
    const auto grace = std::min<std::chrono::milliseconds>(timeout / 4, std::chrono::seconds(2));
    watch_->armStatement(CallWatch::Clock::now() + timeout, grace, std::move(cancel));
}

void Connection::endCall(bool ok, DbError& callError, int timeoutSeconds) {
    const CallWatch::Ending ending = watch_->disarm();
    // The common case returns here without asking the driver about the connection.
    if (ok && ending == CallWatch::Ending::None) return;
    // Ended at the time-out (cancelled, or cut when the server did not answer the cancel),
    // or the driver's own time-out: said once, in the program's words.
    if (ending != CallWatch::Ending::None || callError.sqlState() == kTimeoutState)
        callError.records.insert(callError.records.begin(),
                                 {kTimeoutState, 0, TimeoutText(timeoutSeconds)});
    // A client-side failure ("Unknown error" on a socket the server closed) says nothing
    // about the link: ask the driver whether the connection is dead.
    if (!ok && connectionDead(h_->dbc.get())) callError.connectionLost = true;
    // A Cut ending always breaks the connection; any other ending breaks it only when the records
    // or the driver's verdict show a lost link.
    if (ending == CallWatch::Ending::Cut || callError.linkLost()) broken_ = true;
}

// Allocates a statement with the query time-out and runs the batch on it.
bool Connection::runBatch(int timeout, const std::string& sql, Recordset* out, DbError& error,
                          std::int64_t* rowCount, const MessageHandler* onMessage) {
    if (!isOpen()) {
        addError(error, "08003", "The connection is closed.");
        return false;
    }
    Handle stmt(SQL_HANDLE_STMT, h_->dbc.get());
    if (!stmt.valid()) {
        odbc::readDiagnostics(SQL_HANDLE_DBC, h_->dbc.get(), error);
        if (error.empty()) addError(error, "HY001", "Cannot allocate an ODBC statement handle.");
        return false;
    }
    // Where the watch can cut the socket at the time-out, the driver's own time-out only
    // backs it up (FreeTDS would wait for its cancel's answer as long again).
    const int driverTimeout = timeout > 0 && watch_->guarded() ? timeout + 30 : timeout;
    SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(driverTimeout)), 0);
    auto wide = odbc::toWide(sql);
    // The watch is armed right before the execution, so its deadline counts from the start of the
    // batch.
    beginCall(stmt.get(), SQL_HANDLE_STMT, timeout);
    const SQLRETURN rc =
        SQLExecDirectW(stmt.get(), wide.data(), static_cast<SQLINTEGER>(wide.size()));
    // Judge this batch by its own diagnostics, whatever the caller's error already holds.
    DbError batchError;
    bool ok = consumeResults(stmt.get(), rc, out, batchError, rowCount, onMessage);
    endCall(ok, batchError, timeout);
    // endCall() can add a time-out record to a batch that consumeResults() judged good, which
    // turns it into a failure here.
    ok = ok && batchError.empty();
    error.records.insert(error.records.end(), batchError.records.begin(), batchError.records.end());
    // In the caller's error this flag is only ever raised here, never cleared.
    error.connectionLost = error.connectionLost || batchError.connectionLost;
    return ok;
}

bool Connection::query(const std::string& sql, Recordset& out, DbError& error) {
    // out is reset first, so a failure leaves no rows of an earlier query in it.
    out = Recordset{};
    return runBatch(queryTimeout_, sql, &out, error, nullptr);
}

bool Connection::execute(const std::string& sql, DbError& error, std::int64_t* rowCount) {
    return runBatch(queryTimeout_, sql, nullptr, error, rowCount);
}

bool Connection::executeWatched(const std::string& sql, int timeoutSeconds,
                                const MessageHandler& onMessage, DbError& error) {
    // A negative time-out becomes 0, which arms no watch and sets no driver time-out. An empty
    // handler is passed as null, so no diagnostics are read for messages.
    return runBatch(std::max(timeoutSeconds, 0), sql, nullptr, error, nullptr,
                    onMessage ? &onMessage : nullptr);
}

bool Connection::beginTransaction(DbError& error) {
    if (!isOpen()) {
        addError(error, "08003", "The connection is closed.");
        return false;
    }
    DbError callError;
    // The autocommit switch runs under the watch with the query time-out, but with no cancel
    // function because the handle is the connection.
    beginCall(h_->dbc.get(), SQL_HANDLE_DBC, queryTimeout_);
    const SQLRETURN rc = SQLSetConnectAttrW(
        h_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_AUTOCOMMIT_OFF)), 0);
    const bool ok = succeeded(rc);
    if (!ok) odbc::readDiagnostics(SQL_HANDLE_DBC, h_->dbc.get(), callError);
    endCall(ok, callError, queryTimeout_);
    error.records.insert(error.records.end(), callError.records.begin(), callError.records.end());
    error.connectionLost = error.connectionLost || callError.connectionLost;
    // inTransaction_ is set only when the switch succeeded and left no record.
    if (!ok || !callError.empty()) return false;
    inTransaction_ = true;
    return true;
}

bool Connection::endTransaction(short completion, DbError& error) {
    // There is no isOpen() check here, because commit() and rollback() make it before calling.
    SQLHDBC dbc = h_->dbc.get();
    DbError callError;
    beginCall(dbc, SQL_HANDLE_DBC, queryTimeout_);
    bool ok = succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc, completion));
    if (!ok) odbc::readDiagnostics(SQL_HANDLE_DBC, dbc, callError);
    // Back to autocommit; the driver then ends the (empty) transaction it began anew.
    const SQLRETURN rc = SQLSetConnectAttrW(
        dbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_AUTOCOMMIT_ON)), 0);
    if (!succeeded(rc)) {
        odbc::readDiagnostics(SQL_HANDLE_DBC, dbc, callError);
        ok = false;
    }
    endCall(ok, callError, queryTimeout_);
    error.records.insert(error.records.end(), callError.records.begin(), callError.records.end());
    error.connectionLost = error.connectionLost || callError.connectionLost;
    return ok && callError.empty();
}

bool Connection::commit(DbError& error) {
    if (!isOpen() || !inTransaction_) {
        addError(error, "25000", "No transaction is open.");
        return false;
    }
    // The flag is cleared before the driver call, so a failed commit does not leave close() to
    // roll back later.
    inTransaction_ = false;
    return endTransaction(SQL_COMMIT, error);
}

bool Connection::rollback(DbError& error) {
    if (!isOpen() || !inTransaction_) {
        addError(error, "25000", "No transaction is open.");
        return false;
    }
    // The flag is cleared first, as in commit().
    inTransaction_ = false;
    return endTransaction(SQL_ROLLBACK, error);
}

}  // namespace qk::db
