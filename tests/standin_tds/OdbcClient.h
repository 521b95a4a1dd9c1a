#pragma once
// Raw ODBC (W functions) for the protocol tests that need calls the qk_db wrapper does
// not offer: SQLCancel, closing a statement half-read, walking several results.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace standin::testing {

struct OdbcDiag {
    std::string sqlState;
    int native = 0;
    std::string message;
};

std::basic_string<SQLWCHAR> toSqlWide(const std::string& utf8);
std::string fromSqlWide(const SQLWCHAR* text, std::size_t length);
OdbcDiag firstDiag(SQLSMALLINT type, SQLHANDLE handle);

class OdbcConnection {
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    bool connect(const std::string& connectionString);
    SQLHDBC dbc() const { return dbc_; }
    const OdbcDiag& lastError() const { return error_; }

    // A new statement handle with the given query time-out (0 = none); caller frees it.
    SQLHSTMT statement(int queryTimeoutSeconds = 0);
    // Runs a batch on a fresh statement and reads the first column of every row of the
    // first result; false with lastError() on failure.
    bool queryColumn(const std::string& sql, std::vector<std::string>& values, int timeout = 0);

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    OdbcDiag error_;
};

// Reads column `column` of the current row as UTF-8; nullopt-like "<NULL>" for NULL.
std::string readText(SQLHSTMT statement, SQLUSMALLINT column);

}  // namespace standin::testing
