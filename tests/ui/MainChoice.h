#pragma once
// A user's choice in one of the main window's drop-down lists, for Qt Test cases: the
// choice as the list reports it, then the window's load it starts is waited for.
#include <QComboBox>
#include <QTest>

#include "MainWaiting.h"

namespace qk::test {

inline void choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    if (auto* window = qobject_cast<qk::ui::frmMain*>(combo->window())) QVERIFY(waitIdle(*window));
}

}  // namespace qk::test
