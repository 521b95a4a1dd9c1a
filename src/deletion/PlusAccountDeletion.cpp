// Deleting a P+ account of "QXTSystem" and, when asked, its database.
#include "db/Connection.h"
#include "deletion/Backup.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"

namespace qk::deletion {
namespace {

using detail::executeIfColumn;

// Dependent rows before the register row; backup plans after their lines.
bool deleteRegisterRows(Changes& changes, const std::string& name, std::string& msg) {
    // All register rows live in QXTSystem, and the chain stops at the first call that returns
    // false, leaving that call's msg: backups, backup plans, orphan backup plans, periods,
    // carry-forward dates, then the account row last.
    const std::string system = "QXTSystem";
    return executeIfColumn(changes, sql::plusBackUpColumnCheck(), {system, "EAP_BackUp"},
                           sql::plusDeleteBackUp(name), msg) &&
           executeIfColumn(changes, sql::plusBackupPlansColumnCheck(), {system, "eap_backupplans"},
                           sql::plusDeleteBackupPlans(name), msg) &&
           executeIfColumn(changes, sql::plusBackupPlanColumnCheck(), {system, "eap_backupplan"},
                           sql::plusDeleteOrphanBackupPlans(), msg) &&
           executeIfColumn(changes, sql::plusPeriodColumnCheck(), {system, "EAP_Period"},
                           sql::plusDeletePeriods(name), msg) &&
           executeIfColumn(changes, sql::plusCarryForwardColumnCheck(),
                           {system, "EAP_PeroidCarryForwarDate"}, sql::plusDeleteCarryForward(name),
                           msg) &&
           changes.statement(sql::plusDeleteAccount(name), {system, "EAP_Account"}, msg);
}

}  // namespace

// Wraps the connection in a new Changes and forwards to the overload below.
bool DeleteAccountPN(const std::string& databaseName, db::Connection& conn, bool bDeleteDB,
                     std::string& msg, std::string& sqlVersion, const std::string& accountNumber) {
    Changes changes(conn);
    return DeleteAccountPN(databaseName, changes, bDeleteDB, msg, sqlVersion, accountNumber);
}

bool DeleteAccountPN(const std::string& databaseName, Changes& changes, bool bDeleteDB,
                     std::string& msg, std::string& sqlVersion, const std::string& accountNumber) {
    db::Connection& conn = changes.conn();
    // An empty database name fails before any query is sent.
    if (databaseName.empty()) {
        msg = MissingPlusDatabaseMessage(accountNumber);
        return false;
    }
    const std::string accountName = "P+账套[" + databaseName + "]";
    std::string registered;
    // `registered` stays empty when no register row matches; a failed lookup stops with nothing
    // changed.
    if (!detail::lookupText("DSName", "QXTSystem..EAP_Account",
                            sql::plusRegisteredCondition(databaseName), conn, registered, msg))
        return detail::failWith(msg, "查询" + accountName + "的系统登记失败，未做任何删除：");
    // Backup comes before any register delete and only when the database will be dropped with
    // backup enabled; a failed backup stops with nothing deleted.
    if (bDeleteDB && changes.backup().enabled) {
        std::vector<detail::DatabaseFile> databases;
        if (!detail::listDatabases(conn, sql::plusDatabase(databaseName), databases, msg))
            return detail::failWith(msg, "查找数据库[" + databaseName + "]失败，未做任何删除：");
        if (!BackUpDatabases(detail::namesOf(databases), changes, msg, sqlVersion))
            return detail::failWith(msg, accountName + "的数据库没有备份成功，未做任何删除：");
    }
    // The register rows are deleted in one transaction, and only when a register row was found.
    if (!registered.empty() && !detail::runInTransaction(changes, msg, [&] {
            return deleteRegisterRows(changes, databaseName, msg);
        }))
        return detail::failWith(
            msg, "删除" + accountName + "的系统登记失败，已全部撤销，未做任何删除：");
    // When databases are kept, success needs a register row; an unregistered database with nothing
    // else to do fails with its own message.
    if (!bDeleteDB) {
        if (!registered.empty()) return true;
        msg = UnregisteredPlusDatabaseMessage(databaseName);
        return false;
    }
    // Prefixes any failure while dropping, so msg tells what was already done before the drop
    // failed.
    const std::string done = registered.empty() ? "数据库[" + databaseName + "]未在系统管理中注册。"
                                                : accountName + "的系统登记已删除。";
    std::vector<detail::DatabaseFile> databases;
    std::vector<std::string> dropped;
    // The databases are listed again here, after the register delete, for the drop.
    if (!detail::listDatabases(conn, sql::plusDatabase(databaseName), databases, msg) ||
        !detail::dropDatabases(databases, changes, msg, sqlVersion, dropped))
        return detail::failWith(msg, done);
    // Success needs a register row or an existing database; with neither, the call fails although
    // nothing went wrong on the server.
    if (!registered.empty() || !databases.empty()) return true;
    msg = "数据库[" + databaseName + "]未在系统管理中注册，且该数据库不存在，没有可删除的内容。";
    return false;
}

}  // namespace qk::deletion
