#pragma once
// Filling a drop-down list from a query and choosing an item without raising
// the list's user-choice notification.
#include <QString>
#include <QStringList>

#include <string>

#include "db/Connection.h"

class QComboBox;

namespace qk::ui {

// Modes of FillComboFromQuery: what comes before the query's values.
enum ComboFillMode : qint16 {
    ComboFillPlain = 0,
    ComboFillAllFirst = 1,    // "全部" first
    ComboFillBlankFirst = 2,  // one blank item first
    ComboFillNoText = 3,      // nothing chosen afterwards
};

// Selects item `index` of the list without any notification and returns the
// index the list holds afterwards (-1 when the index does not exist).
int SetListIndex(QComboBox& combo, int index);

// Empties the list and refills it: the item of the mode, then every non-NULL value of
// column `field` in query order (at most 32767 items in all), then chooses item 0.
// A query without rows leaves the list empty, without the mode's item. The choice is a
// programmatic one: it never raises activated, the signal of a user's choice. On a
// failing query the list stays empty and error receives the server's text.
bool FillComboFromQuery(QComboBox& combo, const std::string& sql, const std::string& field,
                        db::Connection& conn, qint16 mode, db::DbError& error);
// The filling alone, from a query already run: `anyRow` tells whether it had rows,
// `values` its non-NULL values of the column in order.
void FillComboFromValues(QComboBox& combo, bool anyRow, const QStringList& values, qint16 mode);

}  // namespace qk::ui
