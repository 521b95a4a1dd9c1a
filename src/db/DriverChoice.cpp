#include <string>
#include <vector>

#include "db/OdbcHandles.h"

namespace qk::db::odbc {
namespace {

std::vector<std::string> installedDrivers() {
    std::vector<std::string> names;
    SQLHENV env = environment();
    if (env == SQL_NULL_HANDLE) return names;
    SQLWCHAR description[512];
    SQLWCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (succeeded(SQLDriversW(env, direction, description, 512, &descriptionLength, attributes,
                                 2048, &attributesLength))) {
        names.push_back(fromWide(description, descriptionLength));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

bool has(const std::vector<std::string>& names, const std::string& wanted) {
    for (const auto& name : names)
        if (name == wanted) return true;
    return false;
}

}  // namespace

std::string chooseDriver() {
    const std::vector<std::string> drivers = installedDrivers();
#ifdef _WIN32
    static const char* const preferred[] = {"ODBC Driver 18 for SQL Server",
                                            "ODBC Driver 17 for SQL Server",
                                            "SQL Server Native Client 11.0", "SQL Server"};
    for (const char* name : preferred)
        if (has(drivers, name)) return std::string("{") + name + "}";
#endif
    if (has(drivers, "FreeTDS")) return "{FreeTDS}";
    for (const auto& name : drivers)
        if (name.find("FreeTDS") != std::string::npos) return "{" + name + "}";
#ifdef _WIN32
    return "{SQL Server}";
#else
    // Debian's tdsodbc library, when the driver is not registered with the driver manager.
    return "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
#endif
}

}  // namespace qk::db::odbc
