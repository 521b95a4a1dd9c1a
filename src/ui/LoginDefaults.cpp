/*
 * Copies server, user and password from the login defaults into the login window, but only when
 * the config file was found.
 */
#include "ui/LoginDefaults.h"

#include "ui/frmSQLLogin.h"

namespace qk::ui {

void ApplyLoginDefaults(frmSQLLogin& form, const qk::config::LoginDefaults& defaults) {
    if (!defaults.fileFound) return;
    form.setServer(QString::fromStdString(defaults.server));
    form.setUser(QString::fromStdString(defaults.user));
    form.setPassword(QString::fromStdString(defaults.password));
}

void LoadLoginDefaults(frmSQLLogin& form) {
    ApplyLoginDefaults(form, qk::config::LoadLoginDefaults());
}

}  // namespace qk::ui
