#pragma once
// The stand-in for the tests of qingku-cli: a server with fixtures, a connection to it
// as the window has one, the command line's login options, the statement log, and the
// list command's JSON read back. Linux only (StandinProcess).
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "cli/CliProcess.h"
#include "cli/OutputReaders.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"

namespace qk::test {

using Rows = std::vector<std::vector<std::string>>;

inline constexpr const char* kPassword = "Cli#Secret-7731";
inline constexpr const char* kWrongPassword = "Wrong#Secret-4419";

// The stand-in logs each statement without the blanks around it.
std::string Trimmed(const std::string& text);

class CliServer {
public:
    explicit CliServer(std::vector<std::string> fixtures);

    // --server, --user and --password-env QK_TEST_PWD.
    std::vector<std::string> login() const;
    // Runs qingku-cli with the args and the login options; env by default holds the password.
    CliRun run(std::vector<std::string> args, Environment env = {{"QK_TEST_PWD", kPassword}});
    void exec(const std::string& sql);
    // The statements the stand-in received since the last reset, oldest first.
    std::vector<std::string> statements();
    // The catalogue of a view as the main window loads it: its version and variant decide
    // the statement, which `statement` receives (trimmed as the log has it).
    catalogue::Grid windowGrid(catalogue::CatalogueKind kind, const std::string& account,
                               std::string* statement = nullptr);

    StandinProcess process;
    db::Connection conn;
    bool started = false;
};

struct ParsedList {
    std::vector<std::string> columns;
    Rows rows;
    JsonValue doc;
};

// The JSON of `list --format json`; a failed expectation when it does not parse.
ParsedList ParseListJson(const std::string& json);

}  // namespace qk::test
