// Pictures of the main window against a stand-in holding the sample ERP accounts
// and plain databases: the account list, one account's years, the "SQL" mode and
// the about box. Usage: qk_ui_main_shots <output folder>
#include <QApplication>
#include <QComboBox>
#include <QTableView>
#include <QDir>

#include <cstdio>
#include <memory>

#include "db/QueryHelpers.h"
#include "detect/ProductDetection.h"
#include "detect/SqlVersion.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"

#include "ShotSupport.h"

namespace {

using qk::ui::shots::save;
using qk::ui::shots::settle;

void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    settle();
}

struct Session {
    qk::test::StandinProcess server;
    std::unique_ptr<qk::db::Connection> master, tempdb;
    qk::ui::MainContext context;
};

// Starts the stand-in and fills the context the way start-up does.
bool startSession(Session& session)
{
    std::string error;
    if (!session.server.start({"--fixture", "erp-p", "--fixture", "plain"}, &error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return false;
    }
    auto text = [&](const char* database) {
        return qk::db::ConnectionText{session.server.server(), database, "SA", session.server.saPassword()};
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
    context.productType = qk::detect::DetectProductType("", context.sqlVersion, *session.master, dbError);
    context.productVariant = qk::detect::DetectProductVariant(*session.master, dbError);
    return true;
}

bool shootMainWindow(const QDir& folder, const qk::ui::MainContext& context)
{
    qk::ui::frmMain window(context);
    window.Form_Load();
    window.show();
    settle();
    bool ok = save(window, folder, QStringLiteral("main-accounts.png"));
    auto* accounts = window.findChild<QComboBox*>(QStringLiteral("cboAcc"));
    choose(accounts, QStringLiteral("[001]示范账套一"));
    ok &= save(window, folder, QStringLiteral("main-account-years.png"));
    choose(window.findChild<QComboBox*>(QStringLiteral("cboType")), QStringLiteral("SQL"));
    window.table()->setCurrentIndex(window.model()->index(2, 0));
    window.model()->toggleTick(2);
    settle();
    ok &= save(window, folder, QStringLiteral("main-sql.png"));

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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::optional<QDir> folder = qk::ui::shots::outputFolder();
    if (!folder)
        return 1;
    Session session;
    if (!startSession(session))
        return 1;
    return shootMainWindow(*folder, session.context) ? 0 : 1;
}
