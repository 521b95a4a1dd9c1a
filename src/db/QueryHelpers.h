#pragma once
// The small query procedures the catalogue, detection and deletion code share.
// They trap nothing: a failed statement comes back as a filled DbError.
#include <memory>
#include <string>

#include "db/Connection.h"

namespace qk::db {

// Opens a connection with the 300-second command time-out. Returns the connection,
// open on success; on failure it is closed and msg receives the error description
// (when there is one).
std::unique_ptr<Connection> OpenSqlConnection(const ConnectionText& text, std::string& msg);

struct FieldValue {
    Value value;    // NULL (nullopt) or text
    DbError error;  // filled when the statement failed
    bool ok() const { return error.empty(); }
};

// "select <field> from <table> where 1=1 and <condition>": the field of the first row,
// or NULL when there is no row.
FieldValue LookupFieldValue(const std::string& field, const std::string& table,
                            const std::string& condition, Connection& conn);

// The field of the first row of a complete statement, or "" when there is no row.
FieldValue QueryFieldValue(const std::string& field, const std::string& sql, Connection& conn);

inline std::string NullToStr(const Value& value) {
    return value.value_or(std::string());
}

}  // namespace qk::db
