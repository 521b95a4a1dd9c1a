#pragma once
// The start of the program up to the main window: one copy per computer, the ERP
// login or the SQL Server login window, the shared connections and facts.
#include <functional>
#include <string>

#include "common/Message.h"
#include "startup/SingleInstance.h"

namespace qk::startup {

// What start-up needs from the windows (the core has none of its own).
struct StartupUi {
    // The SQL Server login window; on success it has set gServer, gDbUser, gDbPassword.
    std::function<bool(std::string& msg)> loginSqlServer;
    // The standard message box titled "清库助手" with the exclamation icon.
    std::function<void(const std::string& text)> showStartupMessage;
    // The program's message dialog (kind, text) → result.
    MessageCallback showMsg;
};

bool PrepareStartup(std::string& msg);

// The ERP's own login as system administrator; on success gServer, gDbUser and
// gDbPassword hold its credentials.
bool LoginThroughErp(std::string& msg, const StartupUi& ui);

// Opens gConnTempdb and gConnMaster and computes gSqlVersion, gProductType and
// gProductVariant, in that order. False (with gMsg set) when a connection does not
// open or a detection query fails.
bool OpenSharedState();

// Steps 1 to 6 of the start: true when the main window is to be shown; false when the
// program is to end (after the message box, when there was a message).
bool RunStartup(const StartupUi& ui, const SingleInstance& instance);

}  // namespace qk::startup
