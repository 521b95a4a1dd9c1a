#pragma once
// Pre-filling the SQL Server login window from Config.ini.
#include "config/Config.h"

namespace qk::ui {

class frmSQLLogin;

// Puts the defaults into the window's stored server, user and password; a
// missing config file leaves the window's own defaults.
void ApplyLoginDefaults(frmSQLLogin& form, const qk::config::LoginDefaults& defaults);

// Reads Config.ini in the program folder and applies it.
void LoadLoginDefaults(frmSQLLogin& form);

}  // namespace qk::ui
