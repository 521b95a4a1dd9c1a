#pragma once
// RAII wrappers of ODBC handles and the reading of diagnostic records.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "db/Connection.h"

namespace qk::db::odbc {

class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE parent);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    bool valid() const { return handle_ != SQL_NULL_HANDLE; }
    void reset();

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// The process-wide environment handle (ODBC 3).
SQLHENV environment();

// Appends every diagnostic record of the handle to error.
void readDiagnostics(SQLSMALLINT type, SQLHANDLE handle, DbError& error);

inline bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// SQLWCHAR text from UTF-8 and back.
std::basic_string<SQLWCHAR> toWide(const std::string& utf8);
std::string fromWide(const SQLWCHAR* text, size_t length);

// The drivers a login tries on this platform, in order (LoginDrivers of the installed
// ones), and the first of them, as they go after "Driver=".
std::vector<std::string> loginDrivers();
std::string chooseDriver();

}  // namespace qk::db::odbc
