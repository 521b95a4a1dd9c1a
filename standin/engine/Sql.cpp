/*
 * Wraps SQLite's C API with quoting helpers, a Statement that prepares on construction and
 * finalizes on destruction, and two one-shot helpers built on Statement. A Statement is used by
 * binding parameters, calling step() until it stops returning SQLITE_ROW (or run()), and reading
 * columns only after SQLITE_ROW. Call reset() before reusing it. A failed prepare leaves ok()
 * false with error() set.
 */
#include "engine/Sql.h"

#include "tsql/Text.h"

namespace standin::sql {

std::string quoteName(const std::string& name) {
    return tsql::text::quoted(name, '"');
}

std::string quoteText(const std::string& text) {
    return tsql::text::quoted(text, '\'');
}

// The message is read before finalizing so it describes this prepare. stmt_ is then null, which
// ok() reports and step() turns into SQLITE_MISUSE.
Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        error_ = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string need not outlive the
    // binding. The explicit length keeps embedded NUL bytes.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

// Binds by whichever alternative the variant holds. Anything other than an int64 or a string is
// bound as NULL.
Statement& Statement::bind(int index, const Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return bind(index, *number);
    if (const auto* text = std::get_if<std::string>(&value)) return bind(index, *text);
    return bindNull(index);
}

int Statement::step() {
    if (!stmt_) return SQLITE_MISUSE;
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    return rc;
}

// Discards every row and returns true only when the statement ended with SQLITE_DONE.
bool Statement::run() {
    int rc;
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps earlier bound values, so clearing them makes every parameter NULL again
    // until it is rebound.
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

// A NULL column gives an empty string, the same as empty text, so isNull() is needed to tell them
// apart. Reading the byte count after the text pointer keeps any embedded NULs.
std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(stmt_, column);
    if (!data) return {};
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    // Prefers the message sqlite3_exec allocated, which must be released with sqlite3_free.
    // Otherwise it uses the connection's last error.
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

std::optional<std::int64_t> queryInt(sqlite3* db, const std::string& sql) {
    Statement st(db, sql);
    // A failed prepare also yields nullopt, because step() then returns SQLITE_MISUSE. For
    // example, "SELECT NULL" gives nullopt and "SELECT 7" gives 7.
    if (st.step() != SQLITE_ROW || st.isNull(0)) return std::nullopt;
    return st.integer(0);
}

}  // namespace standin::sql
