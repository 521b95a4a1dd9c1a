#pragma once
// The catalogue grid of the main window: which loader a type and account filter
// choose, the column layouts, and loading a catalogue from the server into a grid.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "db/Connection.h"

namespace qk::catalogue {

enum class CatalogueKind {
    None,          // a type text that matches no loader: the grid stays empty
    Databases,     // "SQL": LoadDB_SQL
    PlusAccounts,  // "P+": LoadDB_PN
    Accounts,      // ERP types, account filter "全部": LoadDB_QX
    AccountYears,  // ERP types, one account chosen: LoadDB_QX_Year
};

// "P3", "P6", "V9" and "P3|P6|V9".
bool IsErpType(const std::string& type);

// The loader for the type text and the account filter text. For AccountYears,
// account receives characters 2 to 4 of the filter text ("[001]name" → "001");
// otherwise it is left as it was.
CatalogueKind ChooseCatalogue(const std::string& type, const std::string& accountFilter,
                              std::string& account);

// Column widths of a layout in twips (600, 2000, 1600, 7000 for Databases …).
const std::vector<int>& ColumnWidthsTwips(CatalogueKind kind);
// Column names of a layout ("选择", "数据库", "状态", "路径" for Databases …).
const std::vector<std::string>& ColumnNames(CatalogueKind kind);

// The grid as the main window keeps it: row 0 is the header (the result's column
// names), rows 1..n the result rows with NULL shown as empty text; an empty result
// leaves one empty placeholder row 1, which stands for no row at all. Column 0 "选择"
// holds "Y" for a ticked row. Rows that a failed deletion run already deleted are
// marked done: column 0 shows kDoneMark and they cannot be ticked again.
inline constexpr const char* kTickMark = "Y";
inline constexpr const char* kDoneMark = "已删除";

struct Grid {
    std::vector<std::vector<std::string>> rows;
    std::vector<int> widthsTwips;
    bool placeholder = false;  // row 1 is the placeholder of an empty result
    std::set<int> doneRows;

    int rowCount() const { return static_cast<int>(rows.size()); }
    int columnCount() const { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }
    const std::string& cell(int row, int column) const { return rows[row][column]; }
    void setCell(int row, int column, std::string text) { rows[row][column] = std::move(text); }
    void clear() { *this = Grid{}; }

    // Rows 1..n that stand for a result row (none when only the placeholder is there).
    bool isDataRow(int row) const;
    int dataRowCount() const { return placeholder ? 0 : std::max(rowCount() - 1, 0); }
    // A data row not yet deleted: the only rows a tick can be put on.
    bool canTick(int row) const { return isDataRow(row) && doneRows.count(row) == 0; }
    // Column 0 is exactly "Y" on a row that can be ticked.
    bool isTicked(int row) const;
    // Ticks or unticks one row; rows that cannot be ticked are left as they are.
    void setTick(int row, bool ticked);
    // "全选" / "全清": every row that can be ticked.
    void setAllTicks(bool ticked);
    // The row was deleted by a run that then failed: unticked, shown as done.
    void markDone(int row);
};

// What the loaders need besides the connection.
struct CatalogueContext {
    int majorVersion = 0;  // of the SQL Server; 0 when unknown
    bool v9n = false;      // the system database has the V9N layout
    std::string account;   // the account of the AccountYears view
};

// The statement a kind sends ("" for None).
std::string CatalogueStatement(CatalogueKind kind, const CatalogueContext& context);

// Runs the kind's statement and fills the grid (an empty result gives the placeholder). On a
// failing statement the grid keeps only its header row (the layout's column names) and error holds
// the server's text. None leaves the grid empty and succeeds.
bool LoadCatalogue(CatalogueKind kind, const CatalogueContext& context, db::Connection& conn,
                   Grid& grid, db::DbError& error);

// Counting ticks: data rows that can be ticked and whose column 0 is exactly "Y".
int SelectedCount(const Grid& grid);

// The major version of a version text such as "SQL Server 2005 SP2 企业版" (9) or
// "11.0.2100.60. Enterprise Edition" (11); 0 when it cannot tell.
int MajorVersionFromText(const std::string& sqlVersion);

}  // namespace qk::catalogue
