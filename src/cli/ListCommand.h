#pragma once
// qingku-cli list: the catalogue of one view of the main window on stdout.
#include "cli/CliOptions.h"
#include "cli/ExitCode.h"

namespace qk::cli {

// Logs on, resolves the view and writes its rows in the chosen format.
ExitCode RunList(const CliOptions& options);

}  // namespace qk::cli
