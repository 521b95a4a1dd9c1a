// Deleting a company account of "QXSystem" and, when asked, its databases.
#include "config/Files.h"
#include "db/Connection.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "deletion/TableOrder.h"

namespace qk::deletion {
namespace {

using detail::execute;

bool deleteDiscoveredRows(db::Connection& conn, const std::string& account, std::string& msg) {
    std::vector<detail::TableColumn> rows;
    if (!detail::readTableColumns(conn, sql::discoverAccountTables(), "ctable", "ccol", rows, msg) ||
        !detail::orderedByForeignKeys(conn, rows, msg))
        return false;
    for (const detail::TableColumn& row : rows) {
        if (!execute(conn, sql::deleteAccountRows(row.table, row.column, account), msg)) return false;
    }
    return true;
}

bool deleteSystemRows(db::Connection& conn, const std::string& account, std::string& msg) {
    return detail::executeIfColumn(conn, sql::holdAuthColumnCheck(), sql::deleteHoldAuth(account),
                                   msg) &&
           deleteDiscoveredRows(conn, account, msg) &&
           detail::executeIfTable(conn, "UA_BackupPlan", sql::deleteOrphanBackupPlans(), msg) &&
           detail::executeIfTable(conn, "ua_tasklog", sql::deleteOrphanTaskLogs(), msg) &&
           detail::executeIfColumn(conn, sql::messageColumnCheck(), sql::deleteMessages(account),
                                   msg) &&
           execute(conn, sql::deleteAccountRegister(account), msg);
}

bool dropAccountDatabases(db::Connection& conn, const std::string& account, std::string& msg,
                          std::string& sqlVersion) {
    std::vector<detail::DatabaseFile> databases;
    if (!detail::listDatabases(conn, sql::accountDatabases(account), databases, msg)) return false;
    if (databases.empty()) return true;
    const std::string accountFolder = detail::accountFolderOf(databases.front().filename, account);
    if (!detail::dropDatabases(databases, conn, msg, sqlVersion)) return false;
    if (!accountFolder.empty()) config::RemoveEmptyFolder(accountFolder, msg);
    return true;
}

}  // namespace

bool DeleteAccount(const std::string& account, db::Connection& conn, bool bDeleteDB,
                   std::string& msg, std::string& sqlVersion) {
    std::string registered;
    if (!detail::lookupText("cAcc_Id", "QXSystem..UA_Account",
                            sql::accountRegisteredCondition(account), conn, registered, msg))
        return false;
    if (!registered.empty() &&
        !detail::runInTransaction(conn, msg, [&] { return deleteSystemRows(conn, account, msg); }))
        return false;
    if (!bDeleteDB) {
        if (!registered.empty()) return true;
        msg = UnregisteredAccountMessage(account);
        return false;
    }
    return dropAccountDatabases(conn, account, msg, sqlVersion);
}

}  // namespace qk::deletion
