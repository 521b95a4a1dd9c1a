#pragma once
// Which ODBC driver a login goes through. On Windows the newest Microsoft driver present
// is tried first; the newer Microsoft drivers cannot log in to SQL Server 2000, so a login
// through one of them that fails for any reason but a refused name or password is tried
// once more through the old "SQL Server" driver. Elsewhere: FreeTDS.
#include <string>
#include <vector>

#include "db/Connection.h"

namespace qk::db {

enum class DriverPlatform { Windows, Posix };

// The drivers a login tries, in order, as they go after "Driver=", chosen from the names
// of the installed drivers.
std::vector<std::string> LoginDrivers(const std::vector<std::string>& installed,
                                      DriverPlatform platform);

// Whether a login through `driver` that failed with `error` is tried with the next driver:
// only after a Microsoft driver newer than "SQL Server", and never after error 18456.
bool RetryWithNextDriver(const std::string& driver, const DbError& error);

}  // namespace qk::db
