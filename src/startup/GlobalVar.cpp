/*
 * Defines the run's shared state; ConnectionTextFor pairs the run's server and credentials with
 * the given database name.
 */
#include "startup/GlobalVar.h"

namespace qk::startup {

std::string gMsg;
bool gAdminLogin = false;
bool gOperatorLogin = false;
std::string gServer;
std::string gDbUser;
std::string gDbPassword;
std::unique_ptr<db::Connection> gConnTempdb;
std::unique_ptr<db::Connection> gConnMaster;
std::string gSqlVersion;
std::string gProductType;
std::string gProductVariant;

db::ConnectionText ConnectionTextFor(const std::string& database) {
    return {gServer, database, gDbUser, gDbPassword};
}

}  // namespace qk::startup
