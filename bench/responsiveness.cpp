// How long the main window's event loop is blocked while the window works against a slow
// server: the stand-in delays every statement by 20 ms; a timer on the window's thread
// records the longest gap between its ticks during a catalogue load of many databases
// and during the deletion of 200 databases (question, run, notice, reload).
//
//   bench_responsiveness [catalogue databases=10000] [deleted databases=200] [delay ms=20]
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "BenchSupport.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"
#include "ui/frmPlan.h"

namespace {

// The longest time between two ticks of a 1 ms timer while `until` is false.
struct BlockMeter {
    double longestMs = 0;
    double totalMs = 0;

    template <typename Done>
    void measure(const std::function<void()>& start, Done until) {
        QElapsedTimer clock, total;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestMs = std::max(longestMs, clock.nsecsElapsed() / 1e6);
            clock.restart();
        });
        clock.start();
        total.start();
        tick.start();
        // The start itself runs from the event loop, as a click does.
        bool started = false;
        QTimer::singleShot(0, [&] {
            started = true;
            start();
        });
        while (!started || !until()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        longestMs = std::max(longestMs, clock.nsecsElapsed() / 1e6);
        totalMs = total.nsecsElapsed() / 1e6;
    }
};

struct Window {
    qk::db::Connection master, tempdb;
    std::unique_ptr<qk::ui::frmMain> frame;

    bool open(const qk::test::StandinProcess& server) {
        qk::db::DbError error;
        if (!master.open(qk::bench::saLogin(server, "master"), error) ||
            !tempdb.open(qk::bench::saLogin(server, "Tempdb"), error)) {
            std::fprintf(stderr, "connect: %s\n", error.description().c_str());
            return false;
        }
        qk::ui::MainContext context;
        context.master = &master;
        context.tempdb = &tempdb;
        context.sqlVersion = "SQL Server 2005 SP2 企业版";
        frame = std::make_unique<qk::ui::frmMain>(context);
        frame->show();
        auto* types = frame->findChild<QComboBox*>("cboType");
        types->setCurrentIndex(types->findText("SQL"));
        emit types->activated(types->currentIndex());
        return waitIdle([] { return true; });
    }
    QAbstractButton* button(const char* name) const {
        return frame->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    // The window is idle again: its buttons are enabled and `more` holds.
    template <typename More>
    bool idle(More more) const {
        return button("cmdBrush")->isEnabled() && button("cmdConfirm")->isEnabled() && more();
    }
    template <typename More>
    bool waitIdle(More more) const {
        while (!idle(more)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return true;
    }
};

bool delayEveryStatement(const qk::test::StandinProcess& server, int milliseconds) {
    qk::db::Connection control;
    qk::db::DbError error;
    return control.open(qk::bench::saLogin(server, "master"), error) &&
           control.execute("exec sp_standin_delay N'', " + std::to_string(milliseconds), error);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The run's report goes into a documents folder of its own.
    const qk::test::TempDir home("qk-bench-home");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path() + "/.config"));
    QApplication app(argc, argv);
    const int catalogueCount = qk::bench::intArg(argc, argv, 1, 10000);
    const int deleteCount = qk::bench::intArg(argc, argv, 2, 200);
    const int delayMs = qk::bench::intArg(argc, argv, 3, 20);

    // Every dialog is answered at once: 是 to the confirmation with the plan, 确定 to the notices.
    bool succeeded = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* plan = qobject_cast<qk::ui::frmPlan*>(window); plan && plan->isVisible()) {
                plan->findChild<QAbstractButton*>("cmdYes")->click();
                return;
            }
        }
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible()) return;
        auto* yes = dialog.findChild<QAbstractButton*>("cmdYes");
        if (dialog.text().startsWith(QStringLiteral("已成功删除！")))
            succeeded = true;
        else if (!yes->isVisible())
            std::fprintf(stderr, "message: %s\n", qPrintable(dialog.text()));
        (yes->isVisible() ? yes : dialog.findChild<QAbstractButton*>("cmdConfirm"))->click();
    });
    answer.start(5);

    qk::test::StandinProcess catalogueServer;
    if (!qk::bench::startStandin(catalogueServer,
                                 {"--fixture", "many:" + std::to_string(catalogueCount)}))
        return 1;
    Window catalogue;
    if (!catalogue.open(catalogueServer) || !delayEveryStatement(catalogueServer, delayMs))
        return 1;
    BlockMeter load;
    load.measure([&] { catalogue.button("cmdBrush")->click(); },
                 [&] {
                     return catalogue.idle(
                         [&] { return catalogue.frame->model()->rowCount() == catalogueCount; });
                 });
    std::printf(
        "catalogue load of %d databases, %d ms per statement: longest block %.1f ms "
        "(goal <= 50 ms), load %.0f ms\n",
        catalogueCount, delayMs, load.longestMs, load.totalMs);

    qk::test::StandinProcess deletionServer;
    if (!qk::bench::startStandin(deletionServer,
                                 {"--fixture", "many:" + std::to_string(deleteCount)}))
        return 1;
    Window deletion;
    if (!deletion.open(deletionServer)) return 1;
    deletion.button("cmdSelect")->click();
    if (!delayEveryStatement(deletionServer, delayMs)) return 1;
    BlockMeter run;
    run.measure([&] { deletion.button("cmdConfirm")->click(); },
                [&] { return succeeded && deletion.idle([] { return true; }); });
    std::printf(
        "deletion of %d databases, %d ms per statement: longest block %.1f ms "
        "(goal <= 50 ms), run %.0f ms\n",
        deleteCount, delayMs, run.longestMs, run.totalMs);
    return 0;
}
