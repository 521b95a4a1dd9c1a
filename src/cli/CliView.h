#pragma once
// The main window's view that a command names: the type item, the account filter and
// the catalogue they choose, checked against what the window would offer on this
// server (its type list and its account filter). Needs the shared state of the run
// (CliSession.h: Connect).
#include <string>

#include "catalogue/Catalogue.h"
#include "cli/CliOptions.h"
#include "cli/ExitCode.h"

namespace qk::cli {

struct CatalogueView {
    std::string type;           // cType: "SQL", "P3|P6|V9" or "P+"
    std::string accountFilter;  // the account filter's text: "全部" or "[001]name"
    catalogue::CatalogueKind kind = catalogue::CatalogueKind::None;
    catalogue::CatalogueContext context;  // as the window loads it; account = cCurAcc
};

// BadUsage when the server's type list does not offer the type or the account filter
// does not list the account; Failed when the server refuses the lists' statements.
ExitCode ResolveView(const CliOptions& options, CatalogueView& view, std::string& msg);

// Loads the view's catalogue on gConnMaster as the window does.
ExitCode LoadView(const CatalogueView& view, catalogue::Grid& grid, std::string& msg);

// Everything a command does before its own work: the login (CliSession.h), the view
// and its catalogue. The first failure's exit code and message.
ExitCode OpenView(const CliOptions& options, CatalogueView& view, catalogue::Grid& grid,
                  std::string& msg);

}  // namespace qk::cli
