#pragma once
// The SQL Server version and edition text that the main window shows and that
// steers version-dependent statements ("SQL Server 2005 SP2 企业版").
#include <string>

#include "detect/DetectionSql.h"  // kSqlVersionQuery

namespace qk::db {
class Connection;
}

namespace qk::detect {

// Version name, a blank and the service pack ("SQL Server 2008 " when there is
// none); for a major version other than 8, 9 and 10 the product version itself
// with a final ".".
std::string GetVersionName(const std::string& productVersion);

// The Chinese label of a known edition (compared trimmed, case-sensitively),
// otherwise the edition text as reported.
std::string GetEditionName(const std::string& edition);

// Asks the server for its version and edition: GetVersionName, a blank and
// GetEditionName. Empties `msg` first; on failure `msg` holds the error text and
// the result is empty.
std::string GetSqlServerVersion(std::string& msg, qk::db::Connection& conn);

}  // namespace qk::detect
