// qingku: refuses a second copy, logs on (ERP login, else the SQL Server login window
// pre-filled from Config.ini), opens the shared connections and shows the main window.
#include <QApplication>

#include "app/AppStartup.h"
#include "startup/GlobalVar.h"
#include "ui/MainContext.h"
#include "ui/frmMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("清库助手"));
    QApplication::setQuitOnLastWindowClosed(false);

    const qk::startup::SingleInstance instance;
    if (!qk::startup::RunStartup(qk::app::MakeStartupUi(), instance)) return 0;

    qk::ui::frmMain window(qk::ui::MainContextFromGlobals(qk::startup::ErpLoginVersion()));
    QObject::connect(&window, &qk::ui::frmMain::programEndRequested, &app, &QApplication::quit);
    window.show();
    return QApplication::exec();
}
