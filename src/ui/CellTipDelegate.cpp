/*
 * Replaces a grid cell's standard tool tip with the cell's own display text. The text is shown
 * only when isCutOff finds it wider than the room inside the cell's margins.
 */
#include "ui/CellTipDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace qk::ui {

bool CellTipDelegate::isCutOff(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return false;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The item view's text margin on each side of the cell.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // For example, a 100-pixel cell with a margin of 3 has room for 94 pixels of text.
    return option.fontMetrics.horizontalAdvance(text) > option.rect.width() - 2 * margin;
}

bool CellTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem cell = option;
    // initStyleOption fills in the index's own font, so the width is measured as the cell paints
    // it.
    initStyleOption(&cell, index);
    if (isCutOff(cell, index))
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                           option.rect);
    else
        QToolTip::hideText();
    // Tool-tip events are always consumed, so any tool tip from the model's tool-tip role never
    // shows.
    return true;
}

}  // namespace qk::ui
