#pragma once
// qingku-cli's entry: parses the command line and runs the subcommand.
#include <string>
#include <vector>

#include "cli/ExitCode.h"

namespace qk::cli {

// args: the command line after the program name, UTF-8.
ExitCode RunCli(const std::vector<std::string>& args);

}  // namespace qk::cli
