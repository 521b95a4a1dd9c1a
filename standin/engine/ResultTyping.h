#pragma once
// Reading a SQLite SELECT into a ResultSet with SQL Server column types.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/Engine.h"

namespace standin {

// Steps the prepared statement to its end. Returns SQLITE_DONE or the failing code.
// typeHints: T-SQL types of result columns that SQLite declares none for (may be short).
int readResultSet(sqlite3_stmt* statement, ResultSet& result,
                  const std::vector<std::string>& typeHints = {});

// The column type and width from the declared type and the values: DateTime, Money,
// Decimal (with precision and scale), Float and Bit for those declarations; Int/BigInt
// for integer values (or int declarations); VarChar for text straight from a
// varchar/char column, else NVarChar. Converts the column's values to text when it is a
// text column.
void typeColumn(ResultColumn& column, const std::string& declaredType,
                std::vector<std::vector<Value>>& rows, std::size_t index);

}  // namespace standin
