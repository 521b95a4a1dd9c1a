#pragma once
// The windows start-up needs: the SQL Server login window, the start-up message box
// and the message dialog, bound to the core's start sequence.
#include "startup/Startup.h"

namespace qk::app {

// LoginSqlServer: the login window pre-filled from Config.ini, shown modally; on
// success its stored server, user and password become gServer, gDbUser, gDbPassword.
bool LoginSqlServer(std::string& msg);

startup::StartupUi MakeStartupUi();

}  // namespace qk::app
