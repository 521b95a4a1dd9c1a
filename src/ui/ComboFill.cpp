#include "ui/ComboFill.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace qk::ui {
namespace {

constexpr int kMaxComboItems = 32767;

// Adds the non-NULL values of one column while the list has room.
void addColumnValues(QComboBox& combo, const db::Recordset& result, int column)
{
    int counter = combo.count();
    for (const auto& row : result.rows) {
        if (counter > kMaxComboItems)
            break;
        const db::Value& value = row[static_cast<size_t>(column)];
        if (!value)
            continue;
        combo.addItem(QString::fromStdString(*value));
        ++counter;
    }
}

}  // namespace

int SetListIndex(QComboBox& combo, int index)
{
    const QSignalBlocker quiet(combo);
    combo.setCurrentIndex(index);
    return combo.currentIndex();
}

bool FillComboFromQuery(QComboBox& combo, const std::string& sql, const std::string& field,
                        db::Connection& conn, qint16 mode, db::DbError& error)
{
    combo.clear();
    db::Recordset result;
    if (!conn.query(sql, result, error))
        return false;
    if (mode == ComboFillAllFirst)
        combo.addItem(QStringLiteral("全部"));
    else if (mode == ComboFillBlankFirst)
        combo.addItem(QStringLiteral(" "));

    if (result.empty()) {
        combo.clear();
    } else {
        const int column = result.columnIndex(field);
        if (column >= 0)
            addColumnValues(combo, result, column);
        combo.setCurrentIndex(SetListIndex(combo, 0));
    }
    if (mode == ComboFillNoText)
        SetListIndex(combo, -1);
    return true;
}

}  // namespace qk::ui
