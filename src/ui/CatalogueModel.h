#pragma once
// The catalogue grid of the main window as a table model: grid row 0 gives the
// column headers, view row r shows grid row r + 1. Column 0 "选择" holds the tick,
// which assistive technology reads as "已选择" or "未选择" (Qt::AccessibleTextRole).
// After a run that did not finish, a last column "结果" shows each row's result until
// the grid is replaced; it stands after the grid's columns and is not part of grid().
#include <QAbstractTableModel>

#include <string>
#include <vector>

#include "catalogue/Catalogue.h"

namespace qk::ui {

class CatalogueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CatalogueModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the whole grid in one reset (no per-row notifications).
    void setGrid(catalogue::Grid grid);
    void clear();
    const catalogue::Grid& grid() const { return grid_; }

    // Grid row of a view row (the header is grid row 0).
    static int gridRow(int viewRow) { return viewRow + 1; }

    // The text of a cell of a view row; "" outside the grid.
    std::string cellText(int viewRow, int column) const;
    // The tick toggle of one view row: "Y" when its column 0 is empty, "" otherwise.
    // The placeholder row of an empty result and rows already deleted never change.
    void toggleTick(int viewRow);
    // Column 0 of every row that can be ticked becomes "Y" or "".
    void setAllTicks(bool ticked);
    // A row (grid numbering) that a failed run already deleted: unticked, shown greyed.
    void markDone(int gridRow);
    // Rows whose column 0 is exactly "Y".
    int selectedCount() const;

    // Shows the column "结果" with one text per grid row (index 0, the header, unused;
    // "" for a row without a result). Gone at the next setGrid or clear.
    void setResults(std::vector<std::string> perGridRow);
    bool showsResults() const { return !results_.empty(); }
    // The view column of "结果", -1 while it is not shown.
    int resultColumn() const { return showsResults() ? grid_.columnCount() : -1; }

private:
    QString accessibleText(int viewRow, int column) const;
    void emitTickChanged(int firstViewRow, int lastViewRow);
    QVariant resultData(int viewRow, int role) const;

    catalogue::Grid grid_;
    std::vector<std::string> results_;
};

}  // namespace qk::ui
