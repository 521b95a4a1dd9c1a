/*
 * Chooses the ODBC drivers a login tries, from the names the driver manager enumerates.
 * loginDrivers() lists the installed drivers and passes them, with the platform of the build, to
 * LoginDrivers(). On Windows the first installed name from a fixed preference list leads, with
 * "{SQL Server}" appended after a newer driver; otherwise a FreeTDS driver or a fallback is taken.
 * Every branch of LoginDrivers() returns at least one name, so chooseDriver() always has a front()
 * to take. RetryWithNextDriver() decides whether open() goes on to the second name after a failed
 * login.
 */
#include "db/DriverChoice.h"

#include <algorithm>
#include <cctype>

#include "db/OdbcHandles.h"

namespace qk::db {
namespace {

// This is an exact, case-sensitive comparison of whole names.
bool has(const std::vector<std::string>& names, const std::string& wanted) {
    return std::find(names.begin(), names.end(), wanted) != names.end();
}

std::string braced(const std::string& name) {
    return "{" + name + "}";
}

// Braces are dropped, so "{ODBC Driver 17 for SQL Server}" and the bare name compare alike.
std::string lowerWithoutBraces(const std::string& driver) {
    std::string name;
    for (char c : driver)
        if (c != '{' && c != '}')
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// "ODBC Driver 17 for SQL Server", "SQL Server Native Client 11.0", "SQL Native Client".
bool isNewerMicrosoftDriver(const std::string& driver) {
    // An empty name, as windowsDriver() returns when nothing preferred is installed, gives false,
    // and so does "{SQL Server}".
    const std::string name = lowerWithoutBraces(driver);
    const bool odbcDriver =
        name.rfind("odbc driver ", 0) == 0 && name.find(" for sql server") != std::string::npos;
    return odbcDriver || name.rfind("sql server native client", 0) == 0 ||
           name == "sql native client";
}

const char* const kOldDriver = "SQL Server";

std::string windowsDriver(const std::vector<std::string>& installed) {
    static const char* const preferred[] = {"ODBC Driver 18 for SQL Server",
                                            "ODBC Driver 17 for SQL Server",
                                            "SQL Server Native Client 11.0", kOldDriver};
    // The first installed name in this order wins, for example version 17 when 18 is absent.
    for (const char* name : preferred)
        if (has(installed, name)) return braced(name);
    return {};
}

std::string freeTdsDriver(const std::vector<std::string>& installed) {
    if (has(installed, "FreeTDS")) return "{FreeTDS}";
    // Without an exact "FreeTDS" entry, the first name containing it is used, in the manager's
    // order.
    for (const auto& name : installed)
        if (name.find("FreeTDS") != std::string::npos) return braced(name);
    return {};
}

}  // namespace

std::vector<std::string> LoginDrivers(const std::vector<std::string>& installed,
                                      DriverPlatform platform) {
    if (platform == DriverPlatform::Windows) {
        const std::string first = windowsDriver(installed);
        // A newer driver is paired with the old one; the old driver itself, last in the list, goes
        // alone.
        if (isNewerMicrosoftDriver(first)) return {first, braced(kOldDriver)};
        if (!first.empty()) return {first};
    }
    const std::string freeTds = freeTdsDriver(installed);
    if (!freeTds.empty()) return {freeTds};
    if (platform == DriverPlatform::Windows) return {braced(kOldDriver)};
    // Debian's tdsodbc library, when the driver is not registered with the driver manager.
    return {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"};
}

bool RetryWithNextDriver(const std::string& driver, const DbError& error) {
    // Only a newer driver has a follow-up entry in LoginDrivers(), and a refused login ends the
    // attempts at once.
    return isNewerMicrosoftDriver(driver) && !error.loginRefused();
}

namespace odbc {
namespace {

std::vector<std::string> installedDrivers() {
    std::vector<std::string> names;
    SQLHENV env = environment();
    // Without an environment the list is empty, which still leads LoginDrivers() to a fallback
    // name.
    if (env == SQL_NULL_HANDLE) return names;
    SQLWCHAR description[512];
    SQLWCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // Enumeration starts with SQL_FETCH_FIRST and continues with SQL_FETCH_NEXT for as long as the
    // call succeeds.
    while (succeeded(SQLDriversW(env, direction, description, 512, &descriptionLength, attributes,
                                 2048, &attributesLength))) {
        names.push_back(fromWide(description, descriptionLength));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

}  // namespace

std::vector<std::string> loginDrivers() {
#ifdef _WIN32
    return LoginDrivers(installedDrivers(), DriverPlatform::Windows);
#else
    return LoginDrivers(installedDrivers(), DriverPlatform::Posix);
#endif
}

std::string chooseDriver() {
    return loginDrivers().front();
}

}  // namespace odbc
}  // namespace qk::db
