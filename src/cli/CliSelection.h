#pragma once
// Which rows of a view a command ticks: every row (--all) or the rows named by --rows.
// The name of a row is the cell a user reads it by: the database ("SQL"), the account
// number (accounts), the year or span (account-years), the database or, for a P+
// account without one, its account number ("P+"; there the account number also
// selects a row that has a database).
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"

namespace qk::cli {

struct Selection {
    bool all = false;
    std::vector<std::string> names;
};

// The name of grid row `row` (1..n) in a view of this kind.
std::string RowName(const catalogue::Grid& grid, catalogue::CatalogueKind kind, int row);

// Ticks ("Y" in column 0) exactly the selected rows and clears the others. False with a
// message, and no tick set, when a name matches no row or nothing would be ticked.
// Database names match as the server compares them (case and trailing blanks ignored);
// other names exactly.
bool ApplySelection(catalogue::Grid& grid, catalogue::CatalogueKind kind,
                    const Selection& selection, std::string& msg);

}  // namespace qk::cli
