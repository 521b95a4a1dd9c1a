// Deleting one year of a company account: its database first, then its rows.
#include "db/Connection.h"
#include "db/QueryHelpers.h"
#include "deletion/Backup.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"

namespace qk::deletion {
namespace {

// Each discovery row gives a table, its account column and its year column, and becomes one delete
// for this account and year. A missing result column fails before any delete.
bool deleteYearRows(Changes& changes, const std::string& account, const std::string& year,
                    std::string& msg) {
    db::Recordset rows;
    if (!detail::query(changes.conn(), sql::discoverYearColumns(), rows, msg)) return false;
    const int table = rows.columnIndex("ctable");
    const int accountColumn = rows.columnIndex("cacc");
    const int yearColumn = rows.columnIndex("cyear");
    if (table < 0 || accountColumn < 0 || yearColumn < 0) return detail::missingColumn(msg);
    for (const auto& row : rows.rows) {
        // NullToStr turns NULL cells into "", so a NULL table or column name goes into the
        // statement as empty text.
        const std::string tableName = db::NullToStr(row[table]);
        const std::string sql = sql::deleteYearRows(tableName, db::NullToStr(row[accountColumn]),
                                                    db::NullToStr(row[yearColumn]), account, year);
        // The first failing delete stops the loop; runInTransaction in the caller handles the
        // rollback.
        if (!changes.statement(sql, {"QXSystem", tableName}, msg)) return false;
    }
    return true;
}

// The steps inside the transaction. `registered` tells the caller whether the account
// was found (the test runs inside the transaction).
bool cleanYear(Changes& changes, const std::string& account, const std::string& year,
               bool& registered, std::string& msg) {
    // The registration is checked inside the transaction, so the test and the deletes that depend
    // on it run in the same transaction.
    std::string found;
    if (!detail::lookupText("cAcc_Id", "QXSystem..UA_Account",
                            sql::accountRegisteredCondition(account), changes.conn(), found, msg))
        return false;
    registered = !found.empty();
    // An unregistered account changes nothing and returns true, so the transaction succeeds; the
    // caller reads `registered` to decide the outcome.
    if (!registered) return true;
    return deleteYearRows(changes, account, year, msg) &&
           changes.statement(sql::markYearDeleted(account, year), {"QXSystem", "UA_Period", true},
                             msg) &&
           detail::executeIfTable(changes, "UA_BackupPlan", sql::deleteOrphanBackupPlans(), msg) &&
           detail::executeIfTable(changes, "ua_tasklog", sql::deleteOrphanTaskLogs(), msg);
}

}  // namespace

bool DeleteAccountYear(const std::string& account, const std::string& year, db::Connection& conn,
                       bool bDeleteDB, std::string& msg, std::string& sqlVersion) {
    Changes changes(conn);
    return DeleteAccountYear(account, year, changes, bDeleteDB, msg, sqlVersion);
}

bool DeleteAccountYear(const std::string& account, const std::string& year, Changes& changes,
                       bool bDeleteDB, std::string& msg, std::string& sqlVersion) {
    const std::string yearName = "账套[" + account + "]的" + year + "年度";
    std::vector<std::string> dropped;
    // Unlike DeleteAccount, the databases are dropped before the system rows, so a later failure
    // can leave them dropped while the registration stays; the messages below tell these cases
    // apart.
    if (bDeleteDB) {
        std::vector<detail::DatabaseFile> databases;
        if (!detail::listDatabases(changes.conn(), sql::yearDatabases(account, year), databases,
                                   msg))
            return detail::failWith(msg, "查找" + yearName + "的数据库失败，未做任何删除：");
        // Every database is backed up and verified before the first drop.
        if (!BackUpDatabases(detail::namesOf(databases), changes, msg, sqlVersion))
            return detail::failWith(msg, yearName + "的数据库没有全部备份成功，未做任何删除：");
        // A failed drop leaves the registration untouched; the databases already dropped are still
        // recorded in dropped.
        if (!detail::dropDatabases(databases, changes, msg, sqlVersion, dropped))
            return detail::failWith(msg, "删除" + yearName + "失败，系统登记未改动。");
    }
    bool registered = false;
    if (!detail::runInTransaction(
            changes, msg, [&] { return cleanYear(changes, account, year, registered, msg); })) {
        // An empty dropped list means no database was removed (bDeleteDB was off or none were
        // found), so the rollback left nothing changed.
        if (dropped.empty())
            return detail::failWith(
                msg, "删除" + yearName + "的系统登记失败，已全部撤销，未做任何删除：");
        return detail::failWith(msg, yearName + "的数据库" + detail::joinNames(dropped) +
                                         "已删除，但清理其系统登记失败，系统登记仍保留：");
    }
    if (registered) return true;
    // Without database deletion, an unregistered account is a failure.
    if (!bDeleteDB) {
        msg = UnregisteredAccountMessage(account);
        return false;
    }
    // An unregistered account whose year databases were dropped still counts as success.
    if (!dropped.empty()) return true;
    msg = "账套[" + account + "]未在系统管理中注册，也没有其" + year +
          "年度的数据库，没有可删除的内容。";
    return false;
}

}  // namespace qk::deletion
