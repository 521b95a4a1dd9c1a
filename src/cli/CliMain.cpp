/*
 * Turns the command line into options and runs the chosen subcommand. A parse or check error
 * prints its message and points to the matching help. A help request or a bare overview prints
 * help text. list, plan and delete each run their own command.
 */
#include "cli/CliMain.h"

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/DeletionCommands.h"
#include "cli/ListCommand.h"

namespace qk::cli {

ExitCode RunCli(const std::vector<std::string>& args) {
    const ParsedArguments parsed = ParseArguments(args);
    const CliOptions& options = parsed.options;
    if (!parsed.ok()) {
        Message(parsed.error);
        const std::string name = CommandName(options.command);
        Message("用法见 qingku-cli " + (name.empty() ? std::string("--help") : name + " --help"));
        return ExitCode::BadUsage;
    }
    if (options.help || options.command == Command::Overview) {
        Write(Stream::Out, HelpText(options.command));
        return ExitCode::Success;
    }
    switch (options.command) {
        case Command::List: return RunList(options);
        case Command::Plan: return RunPlan(options);
        case Command::Delete: return RunDelete(options);
        case Command::Overview: break;
    }
    // Reached only for a command value outside the enumeration, since Overview has already
    // returned above.
    return ExitCode::BadUsage;
}

}  // namespace qk::cli
