#pragma once
// Drives the modal confirmation with the plan (frmPlan) from inside its own event loop,
// as MessageDriver.h does for the message dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "ui/frmPlan.h"

namespace qk::test {

// What the confirmation showed when it opened.
struct ShownPlan {
    bool seen = false;
    QString question;
    QStringList lines;  // every item of the list, depth first, indented by two blanks a level
    QString totals;
    bool yesEnabled = false;
};

inline qk::ui::frmPlan* openPlanDialog() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* plan = qobject_cast<qk::ui::frmPlan*>(window); plan && plan->isVisible())
            return plan;
    return nullptr;
}

inline void appendLines(QStringList& lines, const QTreeWidgetItem* item, int depth) {
    lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) appendLines(lines, item->child(i), depth + 1);
}

inline ShownPlan capturePlan(const qk::ui::frmPlan& dialog) {
    ShownPlan shown;
    shown.seen = true;
    shown.question = dialog.findChild<QLabel*>(QStringLiteral("labQuestion"))->text();
    shown.totals = dialog.findChild<QLabel*>(QStringLiteral("labTotals"))->text();
    shown.yesEnabled = dialog.findChild<QAbstractButton*>(QStringLiteral("cmdYes"))->isEnabled();
    const auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("treePlan"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        appendLines(shown.lines, tree->topLevelItem(i), 0);
    return shown;
}

// Once the confirmation is open: records it into *shown, then runs `answer`, which
// answers it (a dialog still open afterwards is answered 否).
inline void whenPlanOpen(ShownPlan* shown, std::function<void(qk::ui::frmPlan&)> answer) {
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(20000);
    QObject::connect(timer, &QTimer::timeout, [=] {
        qk::ui::frmPlan* dialog = openPlanDialog();
        if (!dialog && !deadline->hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) return;
        *shown = capturePlan(*dialog);
        answer(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    timer->start(10);
}

}  // namespace qk::test
