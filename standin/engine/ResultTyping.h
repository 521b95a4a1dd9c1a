#pragma once
// Reading a SQLite SELECT into a ResultSet with SQL Server column types.
#include <sqlite3.h>

#include "engine/Engine.h"

namespace standin {

// Steps the prepared statement to its end. Returns SQLITE_DONE or the failing code.
int readResultSet(sqlite3_stmt* statement, ResultSet& result);

// The column type and width: Int/BigInt for integer values (or int/bit declarations),
// VarChar for text straight from a varchar/char column, else NVarChar.
// Converts the column's values to text when it is not an integer column.
void typeColumn(ResultColumn& column, const std::string& declaredType,
                std::vector<std::vector<Value>>& rows, std::size_t index);

}  // namespace standin
