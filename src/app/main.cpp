// qingku: the program's start. Logs on to a SQL Server through the login window,
// pre-filled from Config.ini beside the executable.
#include <QApplication>

#include "ui/LoginDefaults.h"
#include "ui/frmSQLLogin.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("清库助手"));

    qk::ui::frmSQLLogin login;
    qk::ui::LoadLoginDefaults(login);
    login.ConnSql();
    return login.succeeded() ? 0 : 1;
}
