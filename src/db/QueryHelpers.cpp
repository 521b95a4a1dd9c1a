/*
 * Opens connections with a fixed command time-out, and reads one field of the first row a
 * statement returns. The caller chooses what a result with no rows yields.
 */
#include "db/QueryHelpers.h"

#include "db/SqlText.h"

namespace qk::db {
namespace {

constexpr int kCommandTimeoutSeconds = 300;

// Runs the statement and takes the named field of its first row.
FieldValue firstRowField(const std::string& field, const std::string& sql, Connection& conn,
                         Value whenNoRow) {
    FieldValue result;
    Recordset rs;
    // On a failed query, query has filled result.error and the value stays empty.
    if (!conn.query(sql, rs, result.error)) return result;
    const int column = rs.columnIndex(field);
    // A missing column is reported as an error record with state 42S22, not as a NULL value.
    if (column < 0) {
        result.error.records.push_back(
            {"42S22", 0, "Item cannot be found in the collection: " + field});
        return result;
    }
    // Only the first row is read. With no rows, LookupFieldValue gets nullopt (NULL) and
    // QueryFieldValue gets "".
    result.value = rs.rows.empty() ? std::move(whenNoRow) : rs.rows.front()[column];
    return result;
}

}  // namespace

std::unique_ptr<Connection> OpenSqlConnection(const ConnectionText& text, std::string& msg) {
    auto conn = std::make_unique<Connection>();
    conn->setQueryTimeout(kCommandTimeoutSeconds);
    DbError error;
    if (!conn->open(text, error)) {
        const std::string description = error.description();
        // msg is left untouched when the description is empty; the connection is returned even
        // after a failure, so the caller must check that it is open.
        if (!description.empty()) msg = description;
    }
    return conn;
}

FieldValue LookupFieldValue(const std::string& field, const std::string& table,
                            const std::string& condition, Connection& conn) {
    return firstRowField(field, lookupStatement(field, table, condition), conn, std::nullopt);
}

FieldValue QueryFieldValue(const std::string& field, const std::string& sql, Connection& conn) {
    return firstRowField(field, sql, conn, std::string());
}

}  // namespace qk::db
