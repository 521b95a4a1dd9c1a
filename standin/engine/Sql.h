#pragma once
// Small RAII helpers over the SQLite C API, used by every part of the engine.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace standin::sql {

// Double-quoted SQLite identifier.
std::string quoteName(const std::string& name);
// Single-quoted SQLite text literal.
std::string quoteText(const std::string& text);

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    const std::string& error() const { return error_; }
    sqlite3_stmt* handle() const { return stmt_; }

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const std::string& value);
    Statement& bindNull(int index);
    Statement& bind(int index, const Value& value);

    // SQLITE_ROW, SQLITE_DONE or an error code (error() then holds the text).
    int step();
    bool run();  // steps to the end; false on error
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string error_;
};

// Runs one or more statements without results; false with SQLite's text on error.
bool exec(sqlite3* db, const std::string& sql, std::string& error);
// The first column of the first row as an integer, nullopt when there is no row.
std::optional<std::int64_t> queryInt(sqlite3* db, const std::string& sql);

}  // namespace standin::sql
