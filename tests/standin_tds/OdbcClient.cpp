/*
 * Lets the protocol tests call the ODBC wide-character API directly. Strings pass between UTF-8
 * and SQLWCHAR through the UTF-16 helpers. OdbcConnection owns an environment handle and a
 * connection handle for its whole life, and allocates a new statement handle for each call. A test
 * calls connect first; statement() and queryColumn() then work on the connection handle, and a
 * failure in connect or queryColumn keeps the first diagnostic record for lastError(). readText
 * pulls one column of the fetched row in chunks, so long values are not cut at the buffer size.
 */
#include "standin_tds/OdbcClient.h"

#include "tds/Bytes.h"

namespace standin::testing {

// Each UTF-16 code unit becomes one SQLWCHAR, element by element.
std::basic_string<SQLWCHAR> toSqlWide(const std::string& utf8) {
    const std::u16string units = tds::utf8ToUtf16(utf8);
    return std::basic_string<SQLWCHAR>(units.begin(), units.end());
}

std::string fromSqlWide(const SQLWCHAR* text, std::size_t length) {
    return tds::utf16ToUtf8(std::u16string(text, text + length));
}

OdbcDiag firstDiag(SQLSMALLINT type, SQLHANDLE handle) {
    // A SQLSTATE is five characters plus a terminator, so 6 units are reserved and only the first
    // 5 are converted below.
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    OdbcDiag diag;
    // Only record 1 is read; when there is none or the call fails, the result keeps an empty
    // state, native 0 and an empty message.
    if (SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length))) {
        diag.sqlState = fromSqlWide(state, 5);
        diag.native = native;
        diag.message = fromSqlWide(message, static_cast<std::size_t>(length));
    }
    return diag;
}

// The ODBC version must be set on the environment before a connection handle is allocated from it,
// so the order of these three calls matters.
OdbcConnection::OdbcConnection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
}

// Disconnects only after a successful connect, then frees the connection before the environment it
// came from.
OdbcConnection::~OdbcConnection() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

bool OdbcConnection::connect(const std::string& connectionString) {
    // A 10-second login time-out is set before connecting, so a server that never answers the
    // login fails the connect instead of blocking the test.
    SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    auto text = toSqlWide(connectionString);
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    // SQL_DRIVER_NOPROMPT never opens a dialog; the completed connection string is received but
    // not used.
    const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, text.data(), SQL_NTS, completed, 1024,
                                           &completedLength, SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(rc);
    if (!connected_) error_ = firstDiag(SQL_HANDLE_DBC, dbc_);
    return connected_;
}

// The handle comes from dbc_, so the connection must outlive it. The time-out travels by value
// inside the pointer argument, as ODBC integer attributes do.
SQLHSTMT OdbcConnection::statement(int queryTimeoutSeconds) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement);
    SQLSetStmtAttrW(statement, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(queryTimeoutSeconds)), 0);
    return statement;
}

bool OdbcConnection::queryColumn(const std::string& sql, std::vector<std::string>& values,
                                 int timeout) {
    values.clear();
    SQLHSTMT handle = statement(timeout);
    auto text = toSqlWide(sql);
    SQLRETURN rc = SQLExecDirectW(handle, text.data(), static_cast<SQLINTEGER>(text.size()));
    SQLSMALLINT columns = 0;
    // Moves past leading results that have no columns until one has columns, or until an error or
    // SQL_NO_DATA ends the walk.
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLNumResultCols(handle, &columns)) && columns == 0)
        rc = SQLMoreResults(handle);
    // Fetches until SQLFetch stops succeeding; rc then holds the fetch result that ended the loop.
    while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(handle)))
        values.push_back(readText(handle, 1));
    // Success requires SQL_NO_DATA, from the end of the rows or from running out of results. An
    // empty first result therefore returns true with no values.
    const bool ok = rc == SQL_NO_DATA;
    if (!ok) error_ = firstDiag(SQL_HANDLE_STMT, handle);
    // The statement is freed on both paths, so no cursor stays open on the connection.
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return ok;
}

std::string readText(SQLHSTMT statement, SQLUSMALLINT column) {
    std::basic_string<SQLWCHAR> text;
    SQLWCHAR buffer[1024];
    for (;;) {
        SQLLEN indicator = 0;
        // The buffer size is passed in bytes. The driver terminates the text, so each chunk holds
        // at most 1023 characters.
        const SQLRETURN rc =
            SQLGetData(statement, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        // NULL is tested before rc because the indicator carries it; the literal "<NULL>" is
        // returned in its place.
        if (indicator == SQL_NULL_DATA) return "<NULL>";
        if (!SQL_SUCCEEDED(rc)) break;
        // Characters delivered by this call: a full buffer minus the terminator when the driver
        // reports SQL_NO_TOTAL, otherwise the remaining bytes halved and capped at the buffer. For
        // example, 3000 bytes left gives min(1023, 1500) = 1023.
        const std::size_t capacity = sizeof buffer / sizeof(SQLWCHAR) - 1;
        const std::size_t got =
            indicator == SQL_NO_TOTAL
                ? capacity
                : std::min(capacity, static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
        text.append(buffer, got);
        // SQL_SUCCESS means the last part has been read; any other success, such as a truncation
        // notice, loops for the next part.
        if (rc == SQL_SUCCESS) break;
    }
    return fromSqlWide(text.data(), text.size());
}

}  // namespace standin::testing
