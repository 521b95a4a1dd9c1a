#pragma once
// The statements of the product detection and the version query, built in one place.
#include <string>

namespace qk::detect {

// The exact statement sent by GetSqlServerVersion.
inline constexpr const char* kSqlVersionQuery =
    "SELECT  SERVERPROPERTY('productversion') as productversion,SERVERPROPERTY ('edition') as "
    "version";

namespace sql {

// The condition that finds one database by name in a catalogue ("name='qxsystem'"),
// looked up in "sys.databases", "sysdatabases" or "master..sysdatabases".
std::string databaseNameCondition(const std::string& name);
// The column iBeginYear of qxsystem's UA_Task (field "name"): the V9N layout.
std::string variantColumnQuery();

}  // namespace sql
}  // namespace qk::detect
