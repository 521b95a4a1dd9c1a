/*
 * Presents a catalogue::Grid as a flat Qt table whose first grid row supplies the column headers,
 * so view row r maps to grid row r + 1 through gridRow. Edits and tick changes go through the
 * grid's own setters and are followed by dataChanged on the cells they touched. setGrid and clear
 * swap everything in one model reset, which also drops any results. setResults appends a result
 * column after the grid's columns, and it exists exactly while results_ is non-empty, so
 * columnCount, resultColumn and data switch together.
 */
#include "ui/CatalogueModel.h"

#include <QColor>

namespace qk::ui {
namespace {

// Result text that resultData paints in red; any other result keeps the default colour.
const std::string kFailed = "失败";

}  // namespace

CatalogueModel::CatalogueModel(QObject* parent) : QAbstractTableModel(parent) {}

int CatalogueModel::rowCount(const QModelIndex& parent) const {
    // An empty grid has no header row, so it shows no rows rather than -1.
    if (parent.isValid() || grid_.rows.empty()) return 0;
    // The header row is not a view row: a grid of 4 rows shows 3.
    return grid_.rowCount() - 1;
}

int CatalogueModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return grid_.columnCount() + (showsResults() ? 1 : 0);
}

std::string CatalogueModel::cellText(int viewRow, int column) const {
    // viewRow is tested itself, not row, so that -1, which maps to grid row 0, never exposes the
    // header as data.
    const int row = gridRow(viewRow);
    if (viewRow < 0 || row >= grid_.rowCount() || column < 0) return {};
    const auto& cells = grid_.rows[static_cast<size_t>(row)];
    // Short rows read as empty in their missing columns instead of indexing past the end.
    return column < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column)]
                                                   : std::string();
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Tested first because the result column's index equals grid_.columnCount(), which cellText
    // would treat as out of range.
    if (index.column() == resultColumn()) return resultData(index.row(), role);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::fromStdString(cellText(index.row(), index.column()));
    if (role == Qt::AccessibleTextRole) return accessibleText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && index.column() == 0) return int(Qt::AlignCenter);
    // doneRows holds grid numbers, hence the gridRow conversion; a done row is greyed in every
    // grid column.
    if (role == Qt::ForegroundRole && grid_.doneRows.count(gridRow(index.row())) != 0)
        return QColor(Qt::gray);
    return {};
}

// A screen reader reads the tick column as words; a row marked done keeps its mark.
QString CatalogueModel::accessibleText(int viewRow, int column) const {
    const QString text = QString::fromStdString(cellText(viewRow, column));
    if (column != 0 || grid_.doneRows.count(gridRow(viewRow)) != 0) return text;
    return text == QLatin1String(catalogue::kTickMark) ? QStringLiteral("已选择")
                                                       : QStringLiteral("未选择");
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row labels count from 1: view row 0 is labelled 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section == resultColumn()) return QStringLiteral("结果");
    if (grid_.rows.empty() || section < 0 || section >= grid_.columnCount()) return {};
    return QString::fromStdString(grid_.rows.front()[static_cast<size_t>(section)]);
}

bool CatalogueModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // rowCount() is checked before gridRow so that rows[row] below stays in range.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount()) return false;
    const int row = gridRow(index.row());
    if (index.column() == resultColumn() ||
        index.column() >= static_cast<int>(grid_.rows[static_cast<size_t>(row)].size()))
        return false;
    if (index.column() == 0 && !grid_.canTick(row))
        return false;  // the tick column of the placeholder row and of deleted rows
    grid_.setCell(row, index.column(), value.toString().toStdString());
    // AccessibleTextRole is included because a change in column 0 alters its spoken words.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::AccessibleTextRole});
    return true;
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const {
    // Without ItemIsEditable, views open no editor; ticks change through toggleTick and
    // setAllTicks, and setData serves programmatic writes.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CatalogueModel::setGrid(catalogue::Grid grid) {
    beginResetModel();
    grid_ = std::move(grid);
    // Results belong to the old grid's rows, so they are dropped inside the same reset and the
    // result column disappears with it.
    results_.clear();
    endResetModel();
}

void CatalogueModel::clear() {
    setGrid({});
}

void CatalogueModel::toggleTick(int viewRow) {
    const int row = gridRow(viewRow);
    if (viewRow < 0 || !grid_.canTick(row))
        return;  // the placeholder of an empty result and rows already deleted
    // An empty column 0 becomes ticked; any other text becomes unticked.
    grid_.setTick(row, cellText(viewRow, 0).empty());
    emitTickChanged(viewRow, viewRow);
}

void CatalogueModel::setAllTicks(bool ticked) {
    grid_.setAllTicks(ticked);
    // With no rows the range is 0..-1, and emitTickChanged returns without a signal.
    emitTickChanged(0, rowCount() - 1);
}

void CatalogueModel::markDone(int gridRow) {
    grid_.markDone(gridRow);
    // The parameter hides the static gridRow, so the view row is derived by hand: grid row 5 is
    // view row 4, and grid row 0, the header, is skipped.
    const int viewRow = gridRow - 1;
    if (viewRow >= 0 && viewRow < rowCount())
        emit dataChanged(index(viewRow, 0), index(viewRow, columnCount() - 1));
}

void CatalogueModel::emitTickChanged(int firstViewRow, int lastViewRow) {
    if (lastViewRow < firstViewRow || columnCount() == 0) return;
    emit dataChanged(index(firstViewRow, 0), index(lastViewRow, 0),
                     {Qt::DisplayRole, Qt::EditRole, Qt::AccessibleTextRole});
}

int CatalogueModel::selectedCount() const {
    return catalogue::SelectedCount(grid_);
}

void CatalogueModel::setResults(std::vector<std::string> perGridRow) {
    if (grid_.rows.empty()) return;
    // One entry per grid row, header included: a short vector is padded with empty strings and a
    // long one is cut.
    perGridRow.resize(grid_.rows.size());
    // Read before results_ changes, since beginInsertColumns must run while columnCount still
    // excludes the new column.
    const bool inserted = !showsResults();
    const int column = grid_.columnCount();
    if (inserted) beginInsertColumns({}, column, column);
    results_ = std::move(perGridRow);
    // Otherwise the column already exists and only its cells change.
    if (inserted)
        endInsertColumns();
    else if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

QVariant CatalogueModel::resultData(int viewRow, int role) const {
    const size_t row = static_cast<size_t>(gridRow(viewRow));
    const std::string text = row < results_.size() ? results_[row] : std::string();
    if (role == Qt::DisplayRole) return QString::fromStdString(text);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role == Qt::ForegroundRole && text == kFailed) return QColor(0xc0, 0x20, 0x20);
    return {};
}

}  // namespace qk::ui
