/*
 * Runs the list command: opens the chosen view and, on success, writes its grid as a listing to
 * stdout in the requested format; on failure it prints OpenView's message and returns its code.
 */
#include "cli/ListCommand.h"

#include "cli/CliOutput.h"
#include "cli/CliView.h"
#include "cli/Console.h"

namespace qk::cli {
namespace {

std::string formatListing(const Listing& listing, const CliOptions& options) {
    switch (options.format) {
        case OutputFormat::Json:
            // JSON also records the type and the account, passing null when no account option was
            // given.
            return FormatListJson(listing, options.type,
                                  options.account ? &*options.account : nullptr);
        case OutputFormat::Csv: return FormatCsv(listing);
        case OutputFormat::Table:
        // Table and Text share the table layout, as does any value outside the switch.
        case OutputFormat::Text: break;
    }
    return FormatTable(listing);
}

}  // namespace

ExitCode RunList(const CliOptions& options) {
    std::string msg;
    CatalogueView view;
    catalogue::Grid grid;
    const ExitCode code = OpenView(options, view, grid, msg);
    if (code != ExitCode::Success) {
        Message(msg);
        return code;
    }
    Write(Stream::Out, formatListing(ListingFromGrid(grid), options));
    return ExitCode::Success;
}

}  // namespace qk::cli
