#pragma once
// The grid's cell painter that shows a cell's whole text as a tool tip when the cell
// is too narrow for it (a long path cut off with "…"); a cell that shows its whole
// text has no tool tip.
#include <QStyledItemDelegate>

namespace qk::ui {

class CellTipDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // True when the text of index does not fit into the cell described by option.
    static bool isCutOff(const QStyleOptionViewItem& option, const QModelIndex& index);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace qk::ui
