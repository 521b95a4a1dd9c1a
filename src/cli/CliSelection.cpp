/*
 * Ticks grid rows for a command from a Selection: nameColumnOf says which cell names a row in each
 * catalogue kind, RowName reads that cell, and matches compares it with a requested name, using
 * deletion::SameDatabaseName for database names. ApplySelection first builds a separate list of
 * ticks. It writes column 0 only once every name has matched and at least one row is ticked, so a
 * failed call leaves the grid's ticks as they were. The loops start at 1, so row 0 is never ticked
 * or written.
 */
#include "cli/CliSelection.h"

#include "deletion/Plan.h"

namespace qk::cli {
namespace {

using catalogue::CatalogueKind;

// Column of the name, and whether it is a database name (the P+ view's rows match by
// their database or their account number, see matches).
struct NameColumn {
    int column;
    bool database;
};

// Both database views name a row by column 1. CatalogueKind::None gives column -1, which RowName
// turns into an empty name.
NameColumn nameColumnOf(CatalogueKind kind) {
    switch (kind) {
        case CatalogueKind::Databases: return {1, true};      // 数据库
        case CatalogueKind::PlusAccounts: return {1, true};   // 数据库 (账套号 when empty)
        case CatalogueKind::Accounts: return {1, false};      // 账套号
        case CatalogueKind::AccountYears: return {3, false};  // 年度
        case CatalogueKind::None: break;
    }
    return {-1, false};
}

bool isDataRow(const catalogue::Grid& grid, int row) {
    for (const std::string& cell : grid.rows[row])
        if (!cell.empty()) return true;
    return false;  // the empty row an empty result leaves
}

bool matches(const catalogue::Grid& grid, CatalogueKind kind, int row, const std::string& name) {
    // A P+ row matches on either cell, so a name can tick a row by its account number even when
    // that row has a database. An empty cell never matches.
    if (kind == CatalogueKind::PlusAccounts) {  // its database or its account number
        const std::string& database = grid.cell(row, 1);
        const std::string& account = grid.cell(row, 2);
        return (!database.empty() && deletion::SameDatabaseName(database, name)) ||
               (!account.empty() && account == name);
    }
    const std::string rowName = RowName(grid, kind, row);
    return nameColumnOf(kind).database ? deletion::SameDatabaseName(rowName, name)
                                       : rowName == name;
}

}  // namespace

std::string RowName(const catalogue::Grid& grid, CatalogueKind kind, int row) {
    const NameColumn name = nameColumnOf(kind);
    if (name.column < 0 || name.column >= grid.columnCount()) return {};
    const std::string& cell = grid.cell(row, name.column);
    if (kind == CatalogueKind::PlusAccounts && cell.empty()) return grid.cell(row, 2);
    return cell;
}

bool ApplySelection(catalogue::Grid& grid, CatalogueKind kind, const Selection& selection,
                    std::string& msg) {
    std::vector<bool> ticked(static_cast<size_t>(grid.rowCount()), false);
    // With --all, every non-blank row starts ticked, and names from --rows add to that set rather
    // than replacing it.
    for (int r = 1; r < grid.rowCount(); ++r) ticked[r] = selection.all && isDataRow(grid, r);
    for (const std::string& name : selection.names) {
        bool found = false;
        for (int r = 1; r < grid.rowCount(); ++r) {
            if (!isDataRow(grid, r) || !matches(grid, kind, r, name)) continue;
            ticked[r] = true;
            found = true;
        }
        if (!found) {
            msg = "列表中没有这一行：" + name;
            return false;
        }
    }
    int count = 0;
    for (int r = 1; r < grid.rowCount(); ++r) count += ticked[r] ? 1 : 0;
    if (count == 0) {
        msg = "请选择删除项目！";
        return false;
    }
    for (int r = 1; r < grid.rowCount(); ++r) grid.setCell(r, 0, ticked[r] ? "Y" : "");
    return true;
}

}  // namespace qk::cli
