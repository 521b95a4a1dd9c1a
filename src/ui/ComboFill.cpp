/*
 * Fills a combo box from a query. FillComboFromQuery runs the SQL and collects the field's
 * non-NULL values, and FillComboFromValues rebuilds the list with the mode's leading item.
 * SetListIndex then picks an item behind a signal blocker.
 */
#include "ui/ComboFill.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

namespace qk::ui {
namespace {

constexpr int kMaxComboItems = 32767;

}  // namespace

int SetListIndex(QComboBox& combo, int index) {
    // The blocker lasts until return, so every signal of the combo stays quiet, not only
    // activated.
    const QSignalBlocker quiet(combo);
    combo.setCurrentIndex(index);
    return combo.currentIndex();
}

void FillComboFromValues(QComboBox& combo, bool anyRow, const QStringList& values, qint16 mode) {
    combo.clear();
    if (mode == ComboFillAllFirst)
        combo.addItem(QStringLiteral("全部"));
    else if (mode == ComboFillBlankFirst)
        combo.addItem(QStringLiteral(" "));

    if (!anyRow) {
        // An empty result removes even the mode's leading item.
        combo.clear();
    } else {
        // Values are added while the list has room.
        const qsizetype room = std::max<qsizetype>(0, kMaxComboItems + 1 - combo.count());
        combo.addItems(values.mid(0, room));
        combo.setCurrentIndex(SetListIndex(combo, 0));
    }
    // Runs after item 0 was chosen, leaving the list with no current item.
    if (mode == ComboFillNoText) SetListIndex(combo, -1);
}

bool FillComboFromQuery(QComboBox& combo, const std::string& sql, const std::string& field,
                        db::Connection& conn, qint16 mode, db::DbError& error) {
    // Cleared first so that a failing query leaves an empty list.
    combo.clear();
    db::Recordset result;
    if (!conn.query(sql, result, error)) return false;
    QStringList values;
    const int column = result.columnIndex(field);
    if (column >= 0) {
        for (const auto& row : result.rows) {
            if (const db::Value& value = row[static_cast<size_t>(column)])
                values << QString::fromStdString(*value);
        }
    }
    FillComboFromValues(combo, !result.empty(), values, mode);
    return true;
}

}  // namespace qk::ui
