#pragma once
// The tool's server procedures replayed statement by statement on an engine session:
// the statements come from the tool's own builders (qk_statements) and are sent in the
// tool's order, discovered tables children first, so the fixtures are tested the way
// the tool uses them. What the replay leaves out is tested through the real client in
// tests/deletion: the messages of an unregistered account, the removal of emptied
// folders and the user access put back after a failed drop.
#include <string>

#include "EngineHarness.h"

namespace standin::testing {

class ToolProcedures {
public:
    ToolProcedures(Session& session, bool sqlServer2000) : s_(session), v2000_(sqlServer2000) {}

    // First column of the first row as text; "" when there is no row or it is NULL.
    std::string value(const std::string& sql);
    bool dropDatabase(const std::string& name);
    bool deleteAccount(const std::string& acc, bool dropDatabases);
    bool deleteAccountYear(const std::string& acc, const std::string& year, bool dropDatabases);
    bool deleteAccountPn(const std::string& dsname, bool dropDatabases);

    std::string message;  // the server's text of the first failure

private:
    bool execute(const std::string& sql);
    bool executeInTransaction(const std::string& sql);
    // Runs the statement (in the transaction) when the check finds something.
    bool executeIf(const std::string& check, const std::string& sql);
    bool executeIfTable(const std::string& table, const std::string& sql);
    Rows rows(const std::string& sql);
    bool cleanAccountTables(const std::string& acc);
    bool dropListed(const std::string& sql);

    Session& s_;
    bool v2000_;
};

}  // namespace standin::testing
