#pragma once
// qingku-cli plan and delete: the rows a selection names in one view of the main window,
// handed to the window's deletion driver. `plan` stops at the driver's confirmation and
// shows the plan; `delete` answers the confirmation (a terminal's "yes", or --yes, and
// --confirm-name for the protected ERP system databases), shows the progress and ends
// with the path of the report the driver wrote.
#include "cli/CliOptions.h"
#include "cli/ExitCode.h"

namespace qk::cli {

ExitCode RunPlan(const CliOptions& options);
ExitCode RunDelete(const CliOptions& options);

}  // namespace qk::cli
