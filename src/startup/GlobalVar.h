#pragma once
// modGlobalVar: the shared state of the run. Written during start-up and read
// everywhere; only gMsg changes afterwards.
#include <memory>
#include <string>

#include "db/Connection.h"

namespace qk::erplogin {
class clsQXLogin;
}

namespace qk::startup {

extern std::string gMsg;     // the one message text of the run
extern bool gAdminLogin;     // True from the first step of start-up on
extern bool gOperatorLogin;  // never set: always False
extern std::string gServer;
extern std::string gDbUser;
extern std::string gDbPassword;
extern std::unique_ptr<db::Connection> gConnTempdb;  // feeds the account filter
extern std::unique_ptr<db::Connection> gConnMaster;  // catalogue, detection, deletion
extern std::string gSqlVersion;                      // e.g. "SQL Server 2005 SP2 企业版"
extern std::string gProductType;                     // "P3", "P6", "V9", "P", "P+" or ""
extern std::string gProductVariant;                  // "V9N" or ""

// The one ERP login object, created on first use.
erplogin::clsQXLogin& gQXLogin();
// Its Version: the product type the ERP login found, or "".
std::string ErpLoginVersion();

// The connection text of the run for a database: gServer, gDbUser, gDbPassword.
db::ConnectionText ConnectionTextFor(const std::string& database);

}  // namespace qk::startup
