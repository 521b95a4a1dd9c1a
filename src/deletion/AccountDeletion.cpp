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

// What is already done when a later step fails: the registration (when there was one)
// and the databases dropped so far.
std::string doneSoFar(const std::string& account, bool registered,
                      const std::vector<std::string>& dropped) {
    std::string text = "账套[" + account + "]" +
                       (registered ? "的系统登记已删除" : "未在系统管理中注册");
    if (!dropped.empty()) text += "，已删除数据库：" + detail::joinNames(dropped);
    return text + "。";
}

// Drops the databases the ERP's naming gives the account, then its emptied "ZT" folder.
// `dropped` names what went; `found` tells whether there was anything to drop.
bool dropAccountDatabases(db::Connection& conn, const std::string& account, std::string& msg,
                          std::string& sqlVersion, std::vector<std::string>& dropped,
                          bool& found) {
    std::vector<detail::DatabaseFile> databases;
    if (!detail::listDatabases(conn, sql::accountDatabases(account), databases, msg)) {
        return detail::failWith(msg, "查找账套[" + account + "]的数据库失败：");
    }
    found = !databases.empty();
    if (!found) return true;
    const std::string accountFolder = detail::accountFolderOf(databases.front().filename, account);
    if (!detail::dropDatabases(databases, conn, msg, sqlVersion, dropped)) return false;
    if (!accountFolder.empty()) config::RemoveEmptyFolder(accountFolder, msg);
    return true;
}

}  // namespace

bool DeleteAccount(const std::string& account, db::Connection& conn, bool bDeleteDB,
                   std::string& msg, std::string& sqlVersion, std::vector<std::string>* leftBehind) {
    std::string registered;
    if (!detail::lookupText("cAcc_Id", "QXSystem..UA_Account",
                            sql::accountRegisteredCondition(account), conn, registered, msg))
        return detail::failWith(msg, "查询账套[" + account + "]的系统登记失败，未做任何删除：");
    const bool isRegistered = !registered.empty();
    if (isRegistered &&
        !detail::runInTransaction(conn, msg, [&] { return deleteSystemRows(conn, account, msg); }))
        return detail::failWith(msg, "删除账套[" + account + "]的系统登记失败，已全部撤销，未做任何删除：");
    if (!bDeleteDB) {
        if (isRegistered) return true;
        msg = UnregisteredAccountMessage(account);
        return false;
    }
    std::vector<std::string> dropped;
    bool found = false;
    if (!dropAccountDatabases(conn, account, msg, sqlVersion, dropped, found))
        return detail::failWith(msg, doneSoFar(account, isRegistered, dropped));
    if (!isRegistered && !found) {
        msg = "账套[" + account + "]未在系统管理中注册，也没有它的数据库，没有可删除的内容。";
        return false;
    }
    if (leftBehind) {
        std::vector<std::string> lookAlikes;
        std::string ignored;  // the account is gone: a failed look-up only loses the hint
        if (detail::readNames(conn, sql::accountLookAlikes(account), lookAlikes, ignored))
            leftBehind->insert(leftBehind->end(), lookAlikes.begin(), lookAlikes.end());
    }
    return true;
}

}  // namespace qk::deletion
