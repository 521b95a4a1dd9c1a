/*
 * Maps a type text and an account filter to one of four catalogue kinds, and keeps each kind's
 * fixed column names and widths. It builds the kind's statement, runs it, and copies the result
 * into a Grid of strings whose row 0 is the header. All the tick helpers go through isDataRow and
 * canTick, so the header, the placeholder row and rows marked done are never ticked or counted.
 * MajorVersionFromText gives the version number that the Databases statement is built for.
 */
#include "catalogue/Catalogue.h"

#include <cctype>
#include <cstdlib>

#include "catalogue/CatalogueSql.h"

namespace qk::catalogue {
namespace {

struct Layout {
    std::vector<std::string> names;
    std::vector<int> widths;
};

// The layouts are statics built once, so the returned references stay valid. None gets empty names
// and widths.
const Layout& layoutOf(CatalogueKind kind) {
    static const Layout none;
    // In each layout the names and widths have the same count, and column 0 is the tick column.
    static const Layout databases{{"选择", "数据库", "状态", "路径"}, {600, 2000, 1600, 7000}};
    static const Layout plus{{"选择", "数据库", "账套号", "账套名称", "开始年度", "状态", "路径"},
                             {600, 2000, 800, 3000, 800, 1600, 8000}};
    static const Layout accounts{{"选择", "账套号", "账套名称", "状态"}, {600, 1000, 4000, 2000}};
    static const Layout years{{"选择", "账套号", "账套名称", "年度", "状态", "路径"},
                              {600, 800, 3800, 1000, 1600, 3000}};
    switch (kind) {
        case CatalogueKind::Databases: return databases;
        case CatalogueKind::PlusAccounts: return plus;
        case CatalogueKind::Accounts: return accounts;
        case CatalogueKind::AccountYears: return years;
        case CatalogueKind::None: break;
    }
    return none;
}

// Characters 2 to 4 of the filter text, counted in characters, not bytes.
std::string accountFromFilter(const std::string& filter) {
    size_t start = 0;
    int index = 0;
    std::string account;
    // start skips UTF-8 continuation bytes (10xxxxxx), so each step covers one whole character.
    // For example, "[001]name" gives characters 2 to 4, "001". A filter of one character gives "".
    for (size_t i = 0; i < filter.size(); i = start) {
        start = i + 1;
        while (start < filter.size() && (static_cast<unsigned char>(filter[start]) & 0xC0) == 0x80)
            ++start;
        ++index;
        if (index >= 2 && index <= 4) account += filter.substr(i, start - i);
    }
    return account;
}

}  // namespace

bool IsErpType(const std::string& type) {
    return type == "P3" || type == "P6" || type == "V9" || type == "P3|P6|V9";
}

CatalogueKind ChooseCatalogue(const std::string& type, const std::string& accountFilter,
                              std::string& account) {
    if (IsErpType(type)) {
        // Only the exact text "全部" lists the accounts; any other filter text is read as one
        // account.
        if (accountFilter == "全部") return CatalogueKind::Accounts;
        account = accountFromFilter(accountFilter);
        return CatalogueKind::AccountYears;
    }
    if (type == "P+") return CatalogueKind::PlusAccounts;
    if (type == "SQL") return CatalogueKind::Databases;
    return CatalogueKind::None;
}

const std::vector<int>& ColumnWidthsTwips(CatalogueKind kind) {
    return layoutOf(kind).widths;
}

const std::vector<std::string>& ColumnNames(CatalogueKind kind) {
    return layoutOf(kind).names;
}

std::string CatalogueStatement(CatalogueKind kind, const CatalogueContext& context) {
    switch (kind) {
        case CatalogueKind::Databases: return SqlCatalogueStatement(context.majorVersion);
        case CatalogueKind::PlusAccounts: return PlusCatalogueStatement();
        case CatalogueKind::Accounts: return AccountCatalogueStatement();
        case CatalogueKind::AccountYears:
            return AccountYearCatalogueStatement(context.account, context.v9n);
        case CatalogueKind::None: break;
    }
    return {};
}

bool LoadCatalogue(CatalogueKind kind, const CatalogueContext& context, db::Connection& conn,
                   Grid& grid, db::DbError& error) {
    grid.clear();
    if (kind == CatalogueKind::None) return true;
    grid.widthsTwips = ColumnWidthsTwips(kind);
    db::Recordset rs;
    // When the query fails, the result's column names are unknown, so the header uses the layout's
    // names. The widths were already set.
    if (!conn.query(CatalogueStatement(kind, context), rs, error)) {
        grid.rows.push_back(ColumnNames(kind));
        return false;
    }
    // One extra slot is reserved for the header row.
    grid.rows.reserve(rs.rows.size() + 1);
    grid.rows.push_back(rs.columns);
    for (auto& row : rs.rows) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        // Values are moved out of the local recordset, and a NULL becomes "".
        for (auto& value : row) cells.push_back(value ? std::move(*value) : std::string());
        grid.rows.push_back(std::move(cells));
    }
    if (grid.rows.size() == 1) {
        // The placeholder row has one empty cell per result column, so columnCount still matches
        // the header.
        grid.rows.emplace_back(rs.columns.size());
        grid.placeholder = true;
    }
    return true;
}

bool Grid::isDataRow(int row) const {
    // Rows that are out of range or have no cells are never data rows, even without a placeholder.
    return !placeholder && row >= 1 && row < rowCount() && !rows[row].empty();
}

bool Grid::isTicked(int row) const {
    return canTick(row) && rows[row][0] == kTickMark;
}

void Grid::setTick(int row, bool ticked) {
    // Unticking writes "" into column 0.
    if (canTick(row)) rows[row][0] = ticked ? kTickMark : "";
}

void Grid::setAllTicks(bool ticked) {
    for (int r = 1; r < rowCount(); ++r) setTick(r, ticked);
}

void Grid::markDone(int row) {
    // Once a row is in doneRows, canTick rejects it, so isTicked returns false and setTick leaves
    // its mark alone.
    if (!isDataRow(row)) return;
    doneRows.insert(row);
    rows[row][0] = kDoneMark;
}

int SelectedCount(const Grid& grid) {
    int count = 0;
    for (int r = 1; r < grid.rowCount(); ++r)
        if (grid.isTicked(r)) ++count;
    return count;
}

// Known names are matched as prefixes: "SQL Server 2005 SP2 企业版" gives 9. Other texts need a
// leading digit, and atoi stops at the first '.', so "11.0.2100.60" gives 11. "SQL Server 2012 …"
// gives 0.
int MajorVersionFromText(const std::string& sqlVersion) {
    static const struct {
        const char* name;
        int major;
    } known[] = {{"SQL Server 2000", 8}, {"SQL Server 2005", 9}, {"SQL Server 2008", 10}};
    for (const auto& k : known)
        if (sqlVersion.rfind(k.name, 0) == 0) return k.major;
    if (sqlVersion.empty() || !std::isdigit(static_cast<unsigned char>(sqlVersion[0]))) return 0;
    return std::atoi(sqlVersion.c_str());
}

}  // namespace qk::catalogue
