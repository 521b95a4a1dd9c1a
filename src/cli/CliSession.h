#pragma once
// Logging on as the window does, without its windows: server, user and password from
// the options or else from Config.ini beside the program (what the login window is
// pre-filled with), then the shared connections and facts of the run through the
// start-up code (gConnTempdb, gConnMaster, gSqlVersion, gProductType, gProductVariant).
// Messages are Chinese, for stderr; no message ever holds the password.
#include <string>

#include "cli/CliOptions.h"
#include "cli/ExitCode.h"
#include "config/Config.h"

namespace qk::cli {

struct LoginSettings {
    std::string server;
    std::string user;
    std::string password;
};

// Server and user: the option, else the default. Password: the variable named by
// --password-env (BadUsage when it is not set), else a non-empty Pwd of Config.ini,
// else typed at the terminal without echo when stdin is one (CannotConnect when
// cancelled), else empty.
ExitCode ResolveLogin(const ConnectionOptions& options, const config::LoginDefaults& defaults,
                      LoginSettings& settings, std::string& msg);

// Puts the settings into gServer, gDbUser and gDbPassword and opens the shared state.
// CannotConnect with the server's error text when a connection does not open or the
// product cannot be detected.
ExitCode Connect(const LoginSettings& settings, std::string& msg);

}  // namespace qk::cli
