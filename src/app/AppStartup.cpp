#include "app/AppStartup.h"

#include <QMessageBox>

#include "startup/GlobalVar.h"
#include "ui/LoginDefaults.h"
#include "ui/frmMsg.h"
#include "ui/frmSQLLogin.h"

namespace qk::app {

bool LoginSqlServer(std::string& msg) {
    msg.clear();
    // The one login window of the run, kept with its stored values until the end.
    static ui::frmSQLLogin* form = nullptr;
    delete form;
    form = new ui::frmSQLLogin();
    ui::LoadLoginDefaults(*form);
    form->ConnSql();
    if (!form->succeeded()) return false;
    startup::gServer = form->server().toStdString();
    startup::gDbUser = form->user().toStdString();
    startup::gDbPassword = form->password().toStdString();
    return true;
}

startup::StartupUi MakeStartupUi() {
    startup::StartupUi ui;
    ui.loginSqlServer = LoginSqlServer;
    ui.showStartupMessage = [](const std::string& text) {
        QMessageBox::warning(nullptr, QStringLiteral("清库助手"), QString::fromStdString(text));
    };
    ui.showMsg = [](int kind, const std::string& text) {
        return ui::ShowMsg(kind, QString::fromStdString(text));
    };
    return ui;
}

}  // namespace qk::app
