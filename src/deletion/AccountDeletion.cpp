// Deleting a company account of "QXSystem" and, when asked, its databases.
#include "db/Connection.h"
#include "deletion/Backup.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "deletion/TableOrder.h"

namespace qk::deletion {
namespace {

// Reads table/column pairs from the discovery query's ctable and ccol columns and reorders them
// with orderedByForeignKeys before any delete. It then deletes the account's rows table by table,
// stopping at the first statement that fails with the reason in msg.
bool deleteDiscoveredRows(Changes& changes, const std::string& account, std::string& msg) {
    std::vector<detail::TableColumn> rows;
    if (!detail::readTableColumns(changes.conn(), sql::discoverAccountTables(), "ctable", "ccol",
                                  rows, msg) ||
        !detail::orderedByForeignKeys(changes.conn(), rows, msg))
        return false;
    for (const detail::TableColumn& row : rows) {
        if (!changes.statement(sql::deleteAccountRows(row.table, row.column, account),
                               {"QXSystem", row.table}, msg))
            return false;
    }
    return true;
}

// The && chain stops at the first failing step. The account's register row is deleted last, after
// its dependent rows and the orphan backup plans and task logs. DeleteAccount runs this inside
// runInTransaction.
bool deleteSystemRows(Changes& changes, const std::string& account, std::string& msg) {
    return detail::executeIfColumn(changes, sql::holdAuthColumnCheck(), {"QXSystem", "ua_holdauth"},
                                   sql::deleteHoldAuth(account), msg) &&
           deleteDiscoveredRows(changes, account, msg) &&
           detail::executeIfTable(changes, "UA_BackupPlan", sql::deleteOrphanBackupPlans(), msg) &&
           detail::executeIfTable(changes, "ua_tasklog", sql::deleteOrphanTaskLogs(), msg) &&
           detail::executeIfColumn(changes, sql::messageColumnCheck(), {"QXSystem", "UA_Message"},
                                   sql::deleteMessages(account), msg) &&
           changes.statement(sql::deleteAccountRegister(account), {"QXSystem", "UA_Account"}, msg);
}

// What is already done when a later step fails: the registration (when there was one)
// and the databases dropped so far.
std::string doneSoFar(const std::string& account, bool registered,
                      const std::vector<std::string>& dropped) {
    // The text says whether the registration was removed or never existed, then lists the
    // databases dropped so far; for example, a registered account with two drops yields the
    // removed-registration text followed by both names.
    std::string text =
        "账套[" + account + "]" + (registered ? "的系统登记已删除" : "未在系统管理中注册");
    if (!dropped.empty()) text += "，已删除数据库：" + detail::joinNames(dropped);
    return text + "。";
}

// Drops the databases the ERP's naming gives the account, then its emptied "ZT" folder.
// `dropped` names what went; `found` tells whether there was anything to drop.
bool dropAccountDatabases(Changes& changes, const std::string& account, std::string& msg,
                          std::string& sqlVersion, std::vector<std::string>& dropped, bool& found) {
    std::vector<detail::DatabaseFile> databases;
    if (!detail::listDatabases(changes.conn(), sql::accountDatabases(account), databases, msg)) {
        return detail::failWith(msg, "查找账套[" + account + "]的数据库失败：");
    }
    // found records whether anything existed before the drops; DeleteAccount uses it to tell an
    // account with nothing to delete.
    found = !databases.empty();
    if (!found) return true;
    // The folder is taken from the first database's file name before the drops run.
    const std::string accountFolder = detail::accountFolderOf(databases.front().filename, account);
    if (!detail::dropDatabases(databases, changes, msg, sqlVersion, dropped)) return false;
    // The result of removing the folder is not checked, so a folder left in place does not fail
    // the deletion.
    if (!accountFolder.empty()) changes.removeEmptyFolder(accountFolder, msg);
    return true;
}

}  // namespace

bool DeleteAccount(const std::string& account, db::Connection& conn, bool bDeleteDB,
                   std::string& msg, std::string& sqlVersion,
                   std::vector<std::string>* leftBehind) {
    Changes changes(conn);
    return DeleteAccount(account, changes, bDeleteDB, msg, sqlVersion, leftBehind);
}

bool DeleteAccount(const std::string& account, Changes& changes, bool bDeleteDB, std::string& msg,
                   std::string& sqlVersion, std::vector<std::string>* leftBehind) {
    db::Connection& conn = changes.conn();
    std::string registered;
    // The registration is looked up first; a failed lookup stops everything before any change.
    if (!detail::lookupText("cAcc_Id", "QXSystem..UA_Account",
                            sql::accountRegisteredCondition(account), conn, registered, msg))
        return detail::failWith(msg, "查询账套[" + account + "]的系统登记失败，未做任何删除：");
    const bool isRegistered = !registered.empty();
    // All backups finish before the transaction and before any drop, so a failed or refused backup
    // leaves everything unchanged.
    if (bDeleteDB && changes.backup().enabled) {
        std::vector<detail::DatabaseFile> databases;
        if (!detail::listDatabases(conn, sql::accountDatabases(account), databases, msg))
            return detail::failWith(msg, "查找账套[" + account + "]的数据库失败，未做任何删除：");
        if (!BackUpDatabases(detail::namesOf(databases), changes, msg, sqlVersion))
            return detail::failWith(
                msg, "账套[" + account + "]的数据库没有全部备份成功，未做任何删除：");
    }
    // System rows are removed only for a registered account, all in one transaction; an
    // unregistered account goes straight on to the drops.
    if (isRegistered && !detail::runInTransaction(
                            changes, msg, [&] { return deleteSystemRows(changes, account, msg); }))
        return detail::failWith(
            msg, "删除账套[" + account + "]的系统登记失败，已全部撤销，未做任何删除：");
    // Without database deletion, an unregistered account has nothing to delete, and that is
    // reported as a failure.
    if (!bDeleteDB) {
        if (isRegistered) return true;
        msg = UnregisteredAccountMessage(account);
        return false;
    }
    std::vector<std::string> dropped;
    bool found = false;
    // A drop failure comes after the system rows were committed, so the message starts with what
    // is already done.
    if (!dropAccountDatabases(changes, account, msg, sqlVersion, dropped, found))
        return detail::failWith(msg, doneSoFar(account, isRegistered, dropped));
    // A registered account without databases still counts as deleted; only no registration and no
    // databases is a failure.
    if (!isRegistered && !found) {
        msg = "账套[" + account + "]未在系统管理中注册，也没有它的数据库，没有可删除的内容。";
        return false;
    }
    // leftBehind is optional; databases with similar names are only reported, never dropped.
    if (leftBehind) {
        std::vector<std::string> lookAlikes;
        std::string ignored;  // the account is gone: a failed look-up only loses the hint
        if (detail::readNames(conn, sql::accountLookAlikes(account), lookAlikes, ignored))
            leftBehind->insert(leftBehind->end(), lookAlikes.begin(), lookAlikes.end());
    }
    return true;
}

}  // namespace qk::deletion
