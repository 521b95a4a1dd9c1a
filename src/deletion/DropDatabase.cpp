// The drop primitives: restricting a database to one user and dropping it.
#include "db/Connection.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "detect/SqlVersion.h"

namespace qk::deletion {
namespace {

// The version text names SQL Server 2000 ("SQL Server 2000 SP4 企业版"). A "2000" inside
// a dotted product version, as in "12.0.2000.8." for SQL Server 2014, does not count:
// sp_dboption no longer exists there.
bool isSqlServer2000(const std::string& sqlVersion) {
    for (std::size_t at = sqlVersion.find("2000"); at != std::string::npos;
         at = sqlVersion.find("2000", at + 1)) {
        if (at == 0 || sqlVersion[at - 1] != '.') return true;
    }
    return false;
}

// Lifts the restriction SetSingleUser put on a database whose drop then failed, so
// that the ERP's clients can reach it again. Its own failure is not reported: the
// drop's error is the one the user needs to see.
void liftRestriction(const std::string& name, db::Connection& conn,
                     const std::string& sqlVersion) {
    const std::string sql =
        isSqlServer2000(sqlVersion) ? sql::clearDboUseOnly2000(name) : sql::setMultiUser(name);
    db::DbError ignored;
    conn.execute(sql, ignored);
}

}  // namespace

bool SetSingleUser(const std::string& name, db::Connection& conn, std::string& msg,
                   std::string& sqlVersion) {
    if (sqlVersion.empty()) sqlVersion = detect::GetSqlServerVersion(msg, conn);
    const std::string sql =
        isSqlServer2000(sqlVersion) ? sql::setDboUseOnly2000(name) : sql::setSingleUser(name);
    return detail::execute(conn, sql, msg);
}

bool DropDatabase(const std::string& name, db::Connection& conn, std::string& msg,
                  std::string& sqlVersion) {
    std::string found;
    if (!detail::lookupText("name", "master..sysdatabases", sql::databaseExistsCondition(name),
                            conn, found, msg))
        return false;
    if (found.empty()) {
        msg = "错误报告:数据库[" + name + "]不存在";
        return false;
    }
    const bool restricted = SetSingleUser(name, conn, msg, sqlVersion);
    if (detail::execute(conn, sql::dropDatabase(name), msg)) return true;
    if (restricted) liftRestriction(name, conn, sqlVersion);
    return false;
}

std::string UnregisteredAccountMessage(const std::string& account) {
    return "账套[" + account + "]未在系统管理中注册，请勾选“删除数据库”后再删除。";
}

std::string UnregisteredPlusDatabaseMessage(const std::string& databaseName) {
    return "数据库[" + databaseName + "]未在系统管理中注册，请勾选“删除数据库”后再删除。";
}

std::string MissingPlusDatabaseMessage(const std::string& accountNumber) {
    if (accountNumber.empty()) return "未找到P+账套的数据库名称，无法删除。";
    return "账套[" + accountNumber + "]未找到对应的数据库名称，无法删除。";
}

}  // namespace qk::deletion
