/*
 * Backs the T-SQL tests with an in-memory SQLite that has the T-SQL functions registered against a
 * FakeHost, whose maps the test fills. createTable must be used for every table so that both
 * SQLite and FakeCatalog know it; the catalog then maps T-SQL names onto those tables. run parses
 * a batch, translates each statement against the catalog and executes data statements in order. It
 * stops at the first syntax, translation or SQLite error, and the Outcome keeps only the last
 * SELECT's columns and rows.
 */
#include "TsqlHarness.h"

#include <stdexcept>

#include "tsql/SqliteErrors.h"
#include "tsql/Text.h"

namespace standin::tsql::testing {

// Parts are lowered, an empty database means the current one, and trailing blanks are cut from the
// name. For example, master..PEOPLE gives the key "master.people", which maps to master__people.
std::optional<std::string> FakeCatalog::resolveTable(const ObjectName& name) const {
    std::string schema = text::toLower(name.schema);
    std::string db = text::toLower(name.database.empty() ? current : name.database);
    std::string table = text::toLower(text::trimTrailingBlanks(name.name));
    // sys is accepted only for databases on version 9 or later, which is read from master's
    // sys_databases; any schema other than none or dbo is unknown.
    if (schema == "sys") {
        if (major < 9 || table != "databases") return std::nullopt;
        table = "sys_databases";
        db = "master";
    } else if (!schema.empty() && schema != "dbo") {
        return std::nullopt;
    }
    auto found = tables.find(db + "." + table);
    if (found == tables.end()) return std::nullopt;
    return found->second;
}

// The first database whose name compares equal decides the result. An unknown property of a known
// database gives 0, and an unknown database gives nullopt.
std::optional<long long> FakeHost::databaseProperty(const std::string& db,
                                                    const std::string& property) const {
    for (const auto& [name, props] : properties) {
        if (compareCaseInsensitive(name, db) != 0) continue;
        for (const auto& [prop, value] : props) {
            if (compareCaseInsensitive(prop, property) == 0) return value;
        }
        return 0;
    }
    return std::nullopt;
}

// nullopt becomes a SQL NULL, so databasepropertyex('nosuch', ...) reads NULL.
Value FakeHost::databasePropertyEx(const std::string& db, const std::string& property) const {
    auto value = databaseProperty(db, property);
    if (!value) return std::monostate{};
    return static_cast<std::int64_t>(*value);
}

Value FakeHost::serverProperty(const std::string& property) const {
    auto found = server.find(text::toLower(property));
    return found == server.end() ? Value{} : found->second;
}

// Looks the name up exactly as given; a missing name gives an empty Value.
Value FakeHost::globalVariable(const std::string& name) const {
    auto found = globals.find(name);
    return found == globals.end() ? Value{} : found->second;
}

// The host's address is handed to the registered functions; host is a member, so it lives as long
// as db.
Harness::Harness() {
    sqlite3_open(":memory:", &db);
    std::string error;
    if (!registerFunctions(db, &host, error)) throw std::runtime_error(error);
}

Harness::~Harness() {
    sqlite3_close(db);
}

// Both names are lowered, so later lookups through resolveTable match whatever case the T-SQL
// uses.
void Harness::createTable(const std::string& dbName, const std::string& table,
                          const std::string& columns) {
    std::string sqliteName = text::toLower(dbName) + "__" + text::toLower(table);
    execSqlite("CREATE TABLE \"" + sqliteName + "\" (" + columns + ")");
    catalog.tables[text::toLower(dbName) + "." + text::toLower(table)] = sqliteName;
}

void Harness::execSqlite(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql);
    }
}

// A syntax error fails the whole batch before anything runs; a later failure leaves earlier
// statements' effects in SQLite.
Outcome Harness::run(const std::string& tsql) {
    Outcome outcome;
    ParsedBatch batch = parseBatch(tsql);
    if (batch.syntaxError) {
        outcome.error = batch.syntaxError->number;
        outcome.errorText = batch.syntaxError->text;
        return outcome;
    }
    for (const StatementPtr& statement : batch.statements) {
        auto result = translate(*statement, catalog);
        if (auto* message = std::get_if<ServerMessage>(&result)) {
            outcome.error = message->number;
            outcome.errorText = message->text;
            return outcome;
        }
        const Translated& translated = std::get<Translated>(result);
        // Recorded before execution, so a failing data statement still appears in translated.
        outcome.translated.push_back(translated);
        if (const auto* data = std::get_if<DataStatement>(&translated)) {
            if (!runData(*data, outcome)) return outcome;
        }
    }
    return outcome;
}

bool Harness::runData(const DataStatement& statement, Outcome& outcome) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, statement.sqlite.c_str(), -1, &stmt, nullptr);
    bool isSelect = statement.kind == DataStatement::Kind::Select;
    // Columns and rows are reset only by a SELECT that prepared, so an INSERT or UPDATE after it
    // leaves its rows in place.
    if (rc == SQLITE_OK && isSelect) {
        outcome.columns.clear();
        outcome.rows.clear();
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            outcome.columns.push_back(sqlite3_column_name(stmt, i));
        }
    }
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            row.push_back(sqlite3_column_type(stmt, i) == SQLITE_NULL
                              ? "NULL"
                              : std::string(reinterpret_cast<const char*>(text)));
        }
        outcome.rows.push_back(std::move(row));
        // Resetting rc keeps the loop's SQLITE_OK test true for the next step.
        rc = SQLITE_OK;
    }
    // SQLite text matching a known server message gets that message's number; anything else
    // reports -1 with the raw text and the SQL.
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        auto mapped = messageFromSqliteError(message);
        outcome.error = mapped ? mapped->number : -1;
        outcome.errorText = mapped ? mapped->text : message + " in: " + statement.sqlite;
    }
    // Also reached when prepare failed; finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    return outcome.error == 0;
}

}  // namespace standin::tsql::testing
