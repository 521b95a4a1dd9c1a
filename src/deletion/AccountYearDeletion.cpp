// Deleting one year of a company account: its database first, then its rows.
#include "db/Connection.h"
#include "db/QueryHelpers.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"

namespace qk::deletion {
namespace {

using detail::execute;

bool deleteYearRows(db::Connection& conn, const std::string& account, const std::string& year,
                    std::string& msg) {
    db::Recordset rows;
    if (!detail::query(conn, sql::discoverYearColumns(), rows, msg)) return false;
    const int table = rows.columnIndex("ctable");
    const int accountColumn = rows.columnIndex("cacc");
    const int yearColumn = rows.columnIndex("cyear");
    if (table < 0 || accountColumn < 0 || yearColumn < 0) return detail::missingColumn(msg);
    for (const auto& row : rows.rows) {
        const std::string sql =
            sql::deleteYearRows(db::NullToStr(row[table]), db::NullToStr(row[accountColumn]),
                                db::NullToStr(row[yearColumn]), account, year);
        if (!execute(conn, sql, msg)) return false;
    }
    return true;
}

// The steps inside the transaction. `registered` tells the caller whether the account
// was found (the test runs inside the transaction).
bool cleanYear(db::Connection& conn, const std::string& account, const std::string& year,
               bool& registered, std::string& msg) {
    std::string found;
    if (!detail::lookupText("cAcc_Id", "QXSystem..UA_Account",
                            sql::accountRegisteredCondition(account), conn, found, msg))
        return false;
    registered = !found.empty();
    if (!registered) return true;
    return deleteYearRows(conn, account, year, msg) &&
           execute(conn, sql::markYearDeleted(account, year), msg) &&
           detail::executeIfTable(conn, "UA_BackupPlan", sql::deleteOrphanBackupPlans(), msg) &&
           detail::executeIfTable(conn, "ua_tasklog", sql::deleteOrphanTaskLogs(), msg);
}

}  // namespace

bool DeleteAccountYear(const std::string& account, const std::string& year,
                       db::Connection& conn, bool bDeleteDB, std::string& msg,
                       std::string& sqlVersion) {
    if (bDeleteDB) {
        std::vector<detail::DatabaseFile> databases;
        if (!detail::listDatabases(conn, sql::yearDatabases(account, year), databases, msg) ||
            !detail::dropDatabases(databases, conn, msg, sqlVersion))
            return false;
    }
    bool registered = false;
    if (!detail::runInTransaction(conn, msg,
                                  [&] { return cleanYear(conn, account, year, registered, msg); }))
        return false;
    if (registered || bDeleteDB) return true;
    msg = UnregisteredAccountMessage(account);
    return false;
}

}  // namespace qk::deletion
