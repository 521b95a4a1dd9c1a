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
    const std::string accountName = "P+账套[" + databaseName + "]";
    std::string registered;
    if (!detail::lookupText("DSName", "QXTSystem..EAP_Account",
                            sql::plusRegisteredCondition(databaseName), conn, registered, msg))
        return detail::failWith(msg, "查询" + accountName + "的系统登记失败，未做任何删除：");
    if (!registered.empty() && !detail::runInTransaction(conn, msg, [&] {
            return deleteRegisterRows(conn, databaseName, msg);
        }))
        return detail::failWith(msg, "删除" + accountName + "的系统登记失败，已全部撤销，未做任何删除：");
    if (!bDeleteDB) {
        if (!registered.empty()) return true;
        msg = UnregisteredPlusDatabaseMessage(databaseName);
        return false;
    }
    const std::string done = registered.empty() ? "数据库[" + databaseName + "]未在系统管理中注册。"
                                                : accountName + "的系统登记已删除。";
    std::vector<detail::DatabaseFile> databases;
    std::vector<std::string> dropped;
    if (!detail::listDatabases(conn, sql::plusDatabase(databaseName), databases, msg) ||
        !detail::dropDatabases(databases, conn, msg, sqlVersion, dropped))
        return detail::failWith(msg, done);
    if (!registered.empty() || !databases.empty()) return true;
    msg = "数据库[" + databaseName + "]未在系统管理中注册，且该数据库不存在，没有可删除的内容。";
    return false;
}

}  // namespace qk::deletion
