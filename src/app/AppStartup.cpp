#include "app/AppStartup.h"

#include <QMessageBox>

#include "startup/GlobalVar.h"
#include "ui/LoginDefaults.h"
#include "ui/frmMsg.h"
#include "ui/frmSQLLogin.h"

namespace qk::app {

bool LoginSqlServer(std::string& msg) {
    msg.clear();
    // The window lives for this call only: what the run needs of it is copied into
    // the process-wide login values below.
    ui::frmSQLLogin form;
    ui::LoadLoginDefaults(form);
    form.ConnSql();
    if (!form.succeeded()) return false;
    startup::gServer = form.server().toStdString();
    startup::gDbUser = form.user().toStdString();
    startup::gDbPassword = form.password().toStdString();
    return true;
}

startup::StartupUi MakeStartupUi() {
    startup::StartupUi ui;
    ui.loginSqlServer = LoginSqlServer;
    ui.showStartupMessage = [](const std::string& text) {
        QMessageBox::warning(nullptr, QStringLiteral("清库助手"), QString::fromStdString(text));
    };
    ui.showMsg = [](MsgKind kind, const std::string& text) {
        return ui::ShowMsg(kind, QString::fromStdString(text));
    };
    return ui;
}

}  // namespace qk::app
