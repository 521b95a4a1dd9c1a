// Deleting a P+ account of "QXTSystem" and, when asked, its database.
#include "db/Connection.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"

namespace qk::deletion {
namespace {

using detail::executeIfColumn;

// Dependent rows before the register row; backup plans after their lines.
bool deleteRegisterRows(db::Connection& conn, const std::string& name, std::string& msg) {
    return executeIfColumn(conn, sql::plusBackUpColumnCheck(), sql::plusDeleteBackUp(name), msg) &&
           executeIfColumn(conn, sql::plusBackupPlansColumnCheck(),
                           sql::plusDeleteBackupPlans(name), msg) &&
           executeIfColumn(conn, sql::plusBackupPlanColumnCheck(),
                           sql::plusDeleteOrphanBackupPlans(), msg) &&
           executeIfColumn(conn, sql::plusPeriodColumnCheck(), sql::plusDeletePeriods(name), msg) &&
           executeIfColumn(conn, sql::plusCarryForwardColumnCheck(),
                           sql::plusDeleteCarryForward(name), msg) &&
           detail::execute(conn, sql::plusDeleteAccount(name), msg);
}

}  // namespace

bool DeleteAccountPN(const std::string& databaseName, db::Connection& conn, bool bDeleteDB,
                     std::string& msg, std::string& sqlVersion, const std::string& accountNumber) {
    if (databaseName.empty()) {
        msg = MissingPlusDatabaseMessage(accountNumber);
        return false;
    }
    std::string registered;
    if (!detail::lookupText("DSName", "QXTSystem..EAP_Account",
                            sql::plusRegisteredCondition(databaseName), conn, registered, msg))
        return false;
    if (!registered.empty() && !detail::runInTransaction(conn, msg, [&] {
            return deleteRegisterRows(conn, databaseName, msg);
        }))
        return false;
    if (!bDeleteDB) {
        if (!registered.empty()) return true;
        msg = UnregisteredPlusDatabaseMessage(databaseName);
        return false;
    }
    std::vector<detail::DatabaseFile> databases;
    return detail::listDatabases(conn, sql::plusDatabase(databaseName), databases, msg) &&
           detail::dropDatabases(databases, conn, msg, sqlVersion);
}

}  // namespace qk::deletion
