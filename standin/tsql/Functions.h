#pragma once
// The SQLite side of T-SQL semantics: the functions and the collation that the
// translator's SQL calls (see Translate.h for the list), registered on a connection.
#include <optional>
#include <string>

#include "common/ServerTypes.h"

struct sqlite3;

namespace standin::tsql {

// Engine state that some functions read. Called on the thread that runs the statement.
class FunctionHost {
public:
    virtual ~FunctionHost() = default;
    // DATABASEPROPERTY(db, prop): 1/0, or NULL (nullopt) for an unknown database or property.
    virtual std::optional<long long> databaseProperty(const std::string& db,
                                                      const std::string& property) const = 0;
    // DATABASEPROPERTYEX(db, prop): text or number, NULL for an unknown database.
    virtual Value databasePropertyEx(const std::string& db, const std::string& property) const = 0;
    // SERVERPROPERTY(prop).
    virtual Value serverProperty(const std::string& property) const = 0;
    // @@VERSION, @@TRANCOUNT, @@SPID, @@ROWCOUNT … by lower-case name with "@@".
    virtual Value globalVariable(const std::string& name) const = 0;
};

// Registers every tsql_* function and the TSQL_CI collation. host must outlive the connection.
// Returns false (with SQLite's error text) when registration fails.
bool registerFunctions(sqlite3* db, const FunctionHost* host, std::string& error);

// The comparison TSQL_CI uses (case-insensitive for ASCII and full-width Latin,
// trailing blanks ignored); exposed for the engine's own name comparisons.
int compareCaseInsensitive(const std::string& a, const std::string& b);

}  // namespace standin::tsql
