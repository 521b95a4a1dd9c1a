#pragma once
// SQL Server's messages (number, severity, English text) as the engine raises them.
#include <initializer_list>
#include <string>

#include "engine/Engine.h"

namespace standin::msg {

// The message with that number, its "%s" placeholders filled in order.
ServerMessage make(int number, std::initializer_list<std::string> args = {});

// An error with our own text (number 50000 unless given), for faults without a SQL Server twin.
ServerMessage custom(int number, int severity, const std::string& text);

// "tsql:<number>:<severity>:<message>" raised by a SQLite function, or SQLite's own
// error text mapped to the SQL Server message that means the same.
ServerMessage fromSqlite(const std::string& sqliteText);

}  // namespace standin::msg
