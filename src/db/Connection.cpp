#include "db/Connection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/DriverChoice.h"
#include "db/OdbcHandles.h"
#include "text/Ascii.h"

namespace qk::db {

using odbc::Handle;
using odbc::succeeded;

struct Connection::Handles {
    Handle dbc;
    bool connected = false;
};

namespace {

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
        if (rc == SQL_NO_DATA) break;
        if (!succeeded(rc)) {
            odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, error);
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            value.reset();
            return true;
        }
        const size_t capacity = sizeof(buffer) / sizeof(SQLWCHAR) - 1;
        size_t got = capacity;
        if (indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(SQLWCHAR) < capacity)
            got = static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
        text.append(buffer, got);
        if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO means more pieces follow
    }
    value = odbc::fromWide(text.data(), text.size());
    return true;
}

bool readColumns(SQLHSTMT stmt, SQLSMALLINT count, Recordset& out, DbError& error) {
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
        if (record.sqlState.rfind("01", 0) == 0) onMessage(record);
    }
}

// Walks every result of an executed batch. The first result set with columns is read
// into `out` when given; row counts are remembered; every error is collected; the
// informational messages go to onMessage when given.
bool consumeResults(SQLHSTMT stmt, SQLRETURN rc, Recordset* out, DbError& error,
                    std::int64_t* rowCount, const MessageHandler* onMessage) {
    bool ok = true;
    bool haveRows = false;
    while (rc != SQL_NO_DATA) {
        if (onMessage && rc == SQL_SUCCESS_WITH_INFO) passMessages(stmt, *onMessage);
        if (!succeeded(rc)) {
            odbc::readDiagnostics(SQL_HANDLE_STMT, stmt, error);
            ok = false;
            if (rc != SQL_ERROR) break;  // SQL_INVALID_HANDLE, SQL_STILL_EXECUTING …
        } else {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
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
    for (const DiagRecord& record : records) {
        if (std::find(generic.begin(), generic.end(), record.nativeError) != generic.end()) continue;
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

int Recordset::columnIndex(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (text::equalsIgnoreCaseAscii(columns[i], name)) return static_cast<int>(i);
    return -1;
}

Connection::Connection() : h_(std::make_unique<Handles>()) {}

Connection::~Connection() { close(); }

namespace {

// SQLDriverConnect runs on its own thread so that the login time-out holds even when the
// driver would wait forever for a server that accepts the connection and never answers.
// A login abandoned at the time-out is cleaned up by that thread whenever it returns.
struct PendingLogin {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    bool connected = false;
    Handle dbc;
    DbError error;
};

void runLogin(const std::shared_ptr<PendingLogin>& pending, std::basic_string<SQLWCHAR> text) {
    SQLHDBC dbc = pending->dbc.get();
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    std::lock_guard lock(pending->mutex);
    if (pending->abandoned) {
        if (succeeded(rc)) SQLDisconnect(dbc);
        pending->dbc.reset();
        return;
    }
    pending->connected = succeeded(rc);
    if (!pending->connected) odbc::readDiagnostics(SQL_HANDLE_DBC, dbc, pending->error);
    pending->done = true;
    pending->finished.notify_all();
}

}  // namespace

bool Connection::open(const ConnectionText& text, DbError& error) {
    close();
    text_ = text;
    const std::vector<std::string> drivers = drivers_.empty() ? odbc::loginDrivers() : drivers_;
    DbError attemptError;
    for (const std::string& driver : drivers) {
        attemptError = {};
        if (openWith(driver, attemptError)) return true;
        if (!RetryWithNextDriver(driver, attemptError)) break;
    }
    error.records.insert(error.records.end(), attemptError.records.begin(),
                         attemptError.records.end());
    return false;
}

bool Connection::openWith(const std::string& driver, DbError& error) {
    auto pending = std::make_shared<PendingLogin>();
    pending->dbc = Handle(SQL_HANDLE_DBC, odbc::environment());
    if (!pending->dbc.valid()) {
        addError(error, "HY001", "Cannot allocate an ODBC connection handle.");
        return false;
    }
    const auto timeout = reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout_));
    SQLSetConnectAttrW(pending->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0);
    std::thread(runLogin, pending, odbc::toWide(text_.odbcText(driver))).detach();

    std::unique_lock lock(pending->mutex);
    const auto deadline = std::chrono::seconds(loginTimeout_ > 0 ? loginTimeout_ + 1 : 3600);
    if (!pending->finished.wait_for(lock, deadline, [&] { return pending->done; })) {
        pending->abandoned = true;
        addError(error, "HYT00", "Login timeout expired");
        return false;
    }
    if (!pending->connected) {
        error.records.insert(error.records.end(), pending->error.records.begin(),
                             pending->error.records.end());
        if (error.empty()) addError(error, "08001", "The connection could not be opened.");
        return false;
    }
    h_->dbc = std::move(pending->dbc);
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
    h_->dbc.reset();
}

bool Connection::isOpen() const { return h_->connected; }

namespace {

// The driver's own judgement whether the link to the server is broken.
bool connectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return succeeded(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

// Allocates a statement with the query time-out and runs the batch on it.
bool runBatch(SQLHDBC dbc, int timeout, const std::string& sql, Recordset* out, DbError& error,
              std::int64_t* rowCount, const MessageHandler* onMessage = nullptr) {
    Handle stmt(SQL_HANDLE_STMT, dbc);
    if (!stmt.valid()) {
        odbc::readDiagnostics(SQL_HANDLE_DBC, dbc, error);
        if (error.empty()) addError(error, "HY001", "Cannot allocate an ODBC statement handle.");
        return false;
    }
    SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(timeout)), 0);
    auto wide = odbc::toWide(sql);
    const SQLRETURN rc =
        SQLExecDirectW(stmt.get(), wide.data(), static_cast<SQLINTEGER>(wide.size()));
    // Judge this batch by its own diagnostics, whatever the caller's error already holds.
    DbError batchError;
    const bool ok = consumeResults(stmt.get(), rc, out, batchError, rowCount, onMessage);
    error.records.insert(error.records.end(), batchError.records.begin(), batchError.records.end());
    if (!ok && connectionDead(dbc)) error.connectionLost = true;
    return ok;
}

}  // namespace

bool Connection::query(const std::string& sql, Recordset& out, DbError& error) {
    out = Recordset{};
    if (!isOpen()) {
        addError(error, "08003", "The connection is closed.");
        return false;
    }
    return runBatch(h_->dbc.get(), queryTimeout_, sql, &out, error, nullptr);
}

bool Connection::execute(const std::string& sql, DbError& error, std::int64_t* rowCount) {
    if (!isOpen()) {
        addError(error, "08003", "The connection is closed.");
        return false;
    }
    return runBatch(h_->dbc.get(), queryTimeout_, sql, nullptr, error, rowCount);
}

bool Connection::executeWatched(const std::string& sql, int timeoutSeconds,
                                const MessageHandler& onMessage, DbError& error) {
    if (!isOpen()) {
        addError(error, "08003", "The connection is closed.");
        return false;
    }
    return runBatch(h_->dbc.get(), std::max(timeoutSeconds, 0), sql, nullptr, error, nullptr,
                    onMessage ? &onMessage : nullptr);
}

bool Connection::beginTransaction(DbError& error) {
    if (!isOpen()) {
        addError(error, "08003", "The connection is closed.");
        return false;
    }
    const SQLRETURN rc = SQLSetConnectAttrW(
        h_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_AUTOCOMMIT_OFF)), 0);
    if (!succeeded(rc)) {
        odbc::readDiagnostics(SQL_HANDLE_DBC, h_->dbc.get(), error);
        if (connectionDead(h_->dbc.get())) error.connectionLost = true;
        return false;
    }
    inTransaction_ = true;
    return true;
}

namespace {

bool endTransaction(SQLHDBC dbc, SQLSMALLINT completion, DbError& error) {
    bool ok = succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc, completion));
    if (!ok) {
        odbc::readDiagnostics(SQL_HANDLE_DBC, dbc, error);
        if (connectionDead(dbc)) error.connectionLost = true;
    }
    // Back to autocommit; the driver then ends the (empty) transaction it began anew.
    const SQLRETURN rc = SQLSetConnectAttrW(
        dbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_AUTOCOMMIT_ON)), 0);
    if (!succeeded(rc)) {
        odbc::readDiagnostics(SQL_HANDLE_DBC, dbc, error);
        ok = false;
    }
    return ok;
}

}  // namespace

bool Connection::commit(DbError& error) {
    if (!isOpen() || !inTransaction_) {
        addError(error, "25000", "No transaction is open.");
        return false;
    }
    inTransaction_ = false;
    return endTransaction(h_->dbc.get(), SQL_COMMIT, error);
}

bool Connection::rollback(DbError& error) {
    if (!isOpen() || !inTransaction_) {
        addError(error, "25000", "No transaction is open.");
        return false;
    }
    inTransaction_ = false;
    return endTransaction(h_->dbc.get(), SQL_ROLLBACK, error);
}

}  // namespace qk::db
