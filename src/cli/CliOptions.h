#pragma once
// The command line of qingku-cli: the subcommands, their options and help texts.
// One table of options per subcommand feeds both the parser and the help, so the two
// cannot disagree. Parsing only checks the form; what the server lists is checked later.
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSelection.h"

namespace qk::cli {

enum class Command { Overview, List, Plan, Delete };
enum class OutputFormat { Table, Json, Csv, Text };

// Where the login comes from; unset values fall back to Config.ini (see CliSession.h).
struct ConnectionOptions {
    std::optional<std::string> server;
    std::optional<std::string> user;
    std::optional<std::string> passwordEnv;  // name of the variable holding the password
};

struct CliOptions {
    Command command = Command::Overview;
    bool help = false;  // --help: show the command's help and end
    ConnectionOptions connection;
    std::string type;                           // the window's type item: "SQL", "P3|P6|V9" or "P+"
    std::optional<std::string> account;         // --account: one account's years
    OutputFormat format = OutputFormat::Table;  // list: Table, Json, Csv; plan: Text, Json

    // plan and delete
    Selection selection;           // --all or --rows NAME…
    bool deleteDatabases = false;  // --delete-databases (always in "SQL", as the window)
    std::optional<std::string>
        backupFolder;                    // --backup FOLDER: back up each database before its drop
    std::optional<std::string> sqlFile;  // plan --sql FILE: the plan's T-SQL script
    bool yes = false;                    // delete --yes: no question
    std::vector<std::string> confirmNames;  // delete --confirm-name NAME, once per name
};

struct ParsedArguments {
    CliOptions options;
    std::string error;  // a Chinese message when the command line is wrong
    bool ok() const { return error.empty(); }
};

// args: the command line after the program name. "--name value" and "--name=value";
// "-h" and "--help" anywhere ask for help; "help [command]" too.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The help of a subcommand (Overview: the program's), ending in a line break.
std::string HelpText(Command command);

// "list" …; "" for the overview.
std::string CommandName(Command command);

}  // namespace qk::cli
