#pragma once
// Drives the modal message dialog from inside its own event loop: a polling
// timer waits until the dialog is open, notes what it shows, then acts on it.
#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "ui/frmMsg.h"

namespace qk::test {

// What the dialog showed when it was open.
struct ShownMessage {
    bool seen = false;
    QString text;
    QStringList visibleItems;  // object names of the visible pictures and buttons
};

inline ShownMessage captureMessage(qk::ui::frmMsg& dialog) {
    ShownMessage shown;
    shown.seen = true;
    shown.text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtMessage"))->toPlainText();
    for (const char* name : {"picWarm", "picQuery", "picError", "cmdYes", "cmdConfirm", "cmdNo"}) {
        auto* item = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        if (item && item->isVisible()) shown.visibleItems << QString::fromLatin1(name);
    }
    return shown;
}

// Once the dialog is open: records it into *shown, runs `extra` (may be empty),
// then clicks the child named `clickName` with the left mouse button.
inline void whenMessageOpen(ShownMessage* shown, const QString& clickName,
                            std::function<void(qk::ui::frmMsg&)> extra = {}) {
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(20000);
    QObject::connect(timer, &QTimer::timeout, [=] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible() && !deadline->hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        if (!dialog.isVisible()) return;
        *shown = captureMessage(dialog);
        if (extra) extra(dialog);
        if (auto* target = dialog.findChild<QAbstractButton*>(clickName))
            QTest::mouseClick(target, Qt::LeftButton);
        else
            dialog.close();  // unknown control: do not leave the test hanging
    });
    timer->start(10);
}

// Answers every message dialog while `timer` runs: 是 to a question, 确定 to the others;
// each one shown is appended to *log.
inline void answerEveryMessage(QTimer& timer, QList<ShownMessage>* log) {
    timer.disconnect();
    QObject::connect(&timer, &QTimer::timeout, [log] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible()) return;
        const ShownMessage shown = captureMessage(dialog);
        *log << shown;
        const char* name =
            shown.visibleItems.contains(QStringLiteral("cmdYes")) ? "cmdYes" : "cmdConfirm";
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    });
    timer.start(10);
}

}  // namespace qk::test
