#include "ui/CatalogueModel.h"

namespace qk::ui {
namespace {

const std::string kTicked = "Y";

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CatalogueModel::CatalogueModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int CatalogueModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || grid_.rows.empty())
        return 0;
    return grid_.rowCount() - 1;
}

int CatalogueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_.columnCount();
}

std::string CatalogueModel::cellText(int viewRow, int column) const
{
    const int row = gridRow(viewRow);
    if (viewRow < 0 || row >= grid_.rowCount() || column < 0)
        return {};
    const auto& cells = grid_.rows[static_cast<size_t>(row)];
    return column < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column)] : std::string();
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return fromUtf8(cellText(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return int(Qt::AlignCenter);
    return {};
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (grid_.rows.empty() || section < 0 || section >= grid_.columnCount())
        return {};
    return fromUtf8(grid_.rows.front()[static_cast<size_t>(section)]);
}

bool CatalogueModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    const int row = gridRow(index.row());
    if (index.column() >= static_cast<int>(grid_.rows[static_cast<size_t>(row)].size()))
        return false;
    grid_.setCell(row, index.column(), value.toString().toStdString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CatalogueModel::setGrid(catalogue::Grid grid)
{
    beginResetModel();
    grid_ = std::move(grid);
    endResetModel();
}

void CatalogueModel::clear()
{
    setGrid({});
}

void CatalogueModel::setTickText(int viewRow, std::string text)
{
    setData(index(viewRow, 0), fromUtf8(text));
}

void CatalogueModel::toggleTick(int viewRow)
{
    setTickText(viewRow, cellText(viewRow, 0).empty() ? kTicked : std::string());
}

void CatalogueModel::setAllTicks(bool ticked)
{
    const int rows = rowCount();
    if (rows == 0 || columnCount() == 0)
        return;
    for (int r = 1; r < grid_.rowCount(); ++r) {
        auto& cells = grid_.rows[static_cast<size_t>(r)];
        if (!cells.empty())
            cells[0] = ticked ? kTicked : std::string();
    }
    emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::DisplayRole, Qt::EditRole});
}

int CatalogueModel::selectedCount() const
{
    return catalogue::SelectedCount(grid_);
}

}  // namespace qk::ui
