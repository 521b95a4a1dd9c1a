// Pictures of the main window against a stand-in holding the sample ERP accounts
// and plain databases: the account list, one account's years, the "SQL" mode, a slow
// deletion under way (the window and the whole screen: grid, status line, progress bar,
// no dialog left over) and the about box; the confirmation with the plan for accounts,
// for a year, for every year of an account (the whole account), for the year spans of a
// "V9N" server and for "SQL" mode with the ERP's system database.
// Usage: qk_ui_main_shots <output folder>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "db/QueryHelpers.h"
#include "detect/ProductDetection.h"
#include "detect/SqlVersion.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmPlan.h"
#include "ui/frmMsg.h"

#include "MainWaiting.h"
#include "ShotSupport.h"

namespace {

using qk::ui::shots::save;
using qk::ui::shots::settle;

void choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    if (auto* window = qobject_cast<qk::ui::frmMain*>(combo->window())) qk::test::waitIdle(*window);
    settle();
}

struct Session {
    qk::test::StandinProcess server;
    std::unique_ptr<qk::db::Connection> master, tempdb;
    qk::ui::MainContext context;
};

// Starts the stand-in with the fixtures and fills the context the way start-up does.
bool startSession(Session& session, const std::vector<std::string>& fixtures) {
    std::vector<std::string> args;
    for (const std::string& fixture : fixtures) {
        args.push_back("--fixture");
        args.push_back(fixture);
    }
    std::string error;
    if (!session.server.start(args, &error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return false;
    }
    auto text = [&](const char* database) {
        return qk::db::ConnectionText{session.server.server(), database, "SA",
                                      session.server.saPassword()};
    };
    std::string msg;
    session.tempdb = qk::db::OpenSqlConnection(text("Tempdb"), msg);
    session.master = qk::db::OpenSqlConnection(text("master"), msg);
    if (!session.master->isOpen() || !session.tempdb->isOpen()) {
        std::fprintf(stderr, "connection: %s\n", msg.c_str());
        return false;
    }
    qk::ui::MainContext& context = session.context;
    context.master = session.master.get();
    context.tempdb = session.tempdb.get();
    context.sqlVersion = qk::detect::GetSqlServerVersion(msg, *session.master);
    qk::db::DbError dbError;
    context.productType =
        qk::detect::DetectProductType("", context.sqlVersion, *session.master, dbError);
    context.productVariant = qk::detect::DetectProductVariant(*session.master, dbError);
    context.server = session.server.server();
    context.login = "SA";
    return true;
}

void showLoaded(qk::ui::frmMain& window) {
    window.Form_Load();
    window.show();
    qk::test::waitIdle(window);
    settle();
}

// The year view of one account with its first year ticked, databases to be dropped.
void tickFirstYear(qk::ui::frmMain& window, const QString& account) {
    choose(window.findChild<QComboBox*>(QStringLiteral("cboAcc")), account);
    window.findChild<QCheckBox*>(QStringLiteral("chkDeleteDB"))->setChecked(true);
    window.model()->toggleTick(0);
}

// Ticks the rows whose column 1 is one of `keys`.
void tickRows(qk::ui::frmMain& window, const QStringList& keys) {
    for (int r = 0; r < window.model()->rowCount(); ++r)
        if (keys.contains(window.model()->index(r, 1).data().toString()))
            window.model()->toggleTick(r);
}

// Presses the delete button, saves the picture of the confirmation once it is open,
// then answers 否 (after typing `typed` into the name boxes, for the picture).
bool shootConfirmation(qk::ui::frmMain& window, const QDir& folder, const QString& name,
                       const QString& typed = {}) {
    bool saved = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<qk::ui::frmPlan*>();
        if (!dialog || !dialog->isVisible()) return;
        timer.stop();
        if (auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("txtTypedName_QXSystem")))
            box->setText(typed);
        settle();
        saved = save(*dialog, folder, name);
        dialog->reject();
    });
    timer.start(20);
    window.findChild<QAbstractButton*>(QStringLiteral("cmdConfirm"))->click();
    qk::test::waitIdle(window);  // the plan is made on the worker; 否 ends the run
    timer.stop();
    if (!saved) std::fprintf(stderr, "no confirmation for %s\n", qPrintable(name));
    return saved;
}

bool shootConfirmations(const QDir& folder, const qk::ui::MainContext& context) {
    qk::ui::frmMain window(context);
    showLoaded(window);
    window.findChild<QCheckBox*>(QStringLiteral("chkDeleteDB"))->setChecked(true);
    tickRows(window, {QStringLiteral("001"), QStringLiteral("003")});
    bool ok = shootConfirmation(window, folder, QStringLiteral("plan-accounts.png"));
    tickFirstYear(window, QStringLiteral("[001]示范账套一"));
    ok &= shootConfirmation(window, folder, QStringLiteral("plan-account-years.png"));
    choose(window.findChild<QComboBox*>(QStringLiteral("cboAcc")),
           QStringLiteral("[002]Demo Trading Ltd"));
    window.model()->setAllTicks(true);
    ok &= shootConfirmation(window, folder, QStringLiteral("plan-whole-account.png"));
    choose(window.findChild<QComboBox*>(QStringLiteral("cboType")), QStringLiteral("SQL"));
    tickRows(window,
             {QStringLiteral("QXSystem"), QStringLiteral("Sales2010"), QStringLiteral("财务数据")});
    ok &=
        shootConfirmation(window, folder, QStringLiteral("plan-sql.png"), QStringLiteral("QXSys"));
    return ok;
}

// A "V9N" server: one account's spans of years.
bool shootSpanConfirmation(const QDir& folder, const qk::ui::MainContext& context) {
    qk::ui::frmMain window(context);
    showLoaded(window);
    tickFirstYear(window, QStringLiteral("[001]示范账套一"));
    return shootConfirmation(window, folder, QStringLiteral("plan-v9n-spans.png"));
}

// Every statement waits: the run is caught between its rows, after the question closed.
bool shootSlowDeletion(qk::ui::frmMain& window, const QDir& folder, qk::db::Connection& control) {
    qk::db::DbError error;
    if (!control.execute("exec sp_standin_delay N'', 400", error)) {
        std::fprintf(stderr, "delay: %s\n", error.description().c_str());
        return false;
    }
    for (int row : {3, 4, 5}) window.model()->toggleTick(row);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&window] {
        if (auto* plan = window.findChild<qk::ui::frmPlan*>(); plan && plan->isVisible()) {
            plan->findChild<QAbstractButton*>(QStringLiteral("cmdYes"))->click();
            return;
        }
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible()) return;
        auto* yes = dialog.findChild<QAbstractButton*>(QStringLiteral("cmdYes"));
        (yes->isVisible() ? yes : dialog.findChild<QAbstractButton*>(QStringLiteral("cmdConfirm")))
            ->click();
    });
    answer.start(20);
    window.findChild<QAbstractButton*>(QStringLiteral("cmdConfirm"))->click();
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("ProBar"));
    while (!(bar->isVisible() && bar->value() >= 1))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    settle();
    bool ok = save(window, folder, QStringLiteral("main-deleting.png"));
    const QString screenPath = folder.filePath(QStringLiteral("main-deleting-screen.png"));
    const bool screenSaved = window.screen()->grabWindow(0).save(screenPath, "PNG");
    std::printf("%s %s\n", screenSaved ? "wrote" : "could not write", qPrintable(screenPath));
    window.findChild<QAbstractButton*>(QStringLiteral("cmdStop"))->click();
    control.execute("exec sp_standin_reset", error);
    qk::test::waitIdle(window);
    return ok && screenSaved;
}

bool shootMainWindow(const QDir& folder, const qk::ui::MainContext& context) {
    qk::ui::frmMain window(context);
    showLoaded(window);
    bool ok = save(window, folder, QStringLiteral("main-accounts.png"));
    auto* accounts = window.findChild<QComboBox*>(QStringLiteral("cboAcc"));
    choose(accounts, QStringLiteral("[001]示范账套一"));
    ok &= save(window, folder, QStringLiteral("main-account-years.png"));
    choose(window.findChild<QComboBox*>(QStringLiteral("cboType")), QStringLiteral("SQL"));
    window.table()->setCurrentIndex(window.model()->index(2, 0));
    window.model()->toggleTick(2);
    settle();
    ok &= save(window, folder, QStringLiteral("main-sql.png"));
    ok &= shootSlowDeletion(window, folder, *context.master);

    qk::ui::frmAbout& about = qk::ui::frmAbout::instance();
    about.cToolName = QStringLiteral("清库助手");
    about.cToolVersion = QStringLiteral("V1.0");
    about.cCopyRight = qk::ui::frmAbout::defaultCopyRight();
    about.cMaker = qk::ui::frmAbout::defaultMaker();
    about.showModeless();
    settle();
    ok &= save(about, folder, QStringLiteral("about.png"));
    about.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<QDir> folder = qk::ui::shots::outputFolder();
    if (!folder) return 1;
    Session session;
    if (!startSession(session, {"erp-p", "plain"})) return 1;
    bool ok = shootMainWindow(*folder, session.context);
    ok &= shootConfirmations(*folder, session.context);
    Session v9n;
    if (!startSession(v9n, {"erp-v9n"})) return 1;
    ok &= shootSpanConfirmation(*folder, v9n.context);
    return ok ? 0 : 1;
}
