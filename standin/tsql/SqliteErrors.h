#pragma once
// Turns the error text of a failed SQLite statement that the translator produced
// into SQL Server's message: errors raised by tsql_* functions ("tsql:N:S:text")
// and the name errors SQLite reports itself (207, 209, 4104).
#include <optional>
#include <string>

#include "common/ServerTypes.h"

namespace standin::tsql {

std::optional<ServerMessage> messageFromSqliteError(const std::string& sqliteMessage);

}  // namespace standin::tsql
