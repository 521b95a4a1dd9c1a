// The drop primitives: restricting a database to one user and dropping it.
#include "db/Connection.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "detect/SqlVersion.h"

namespace qk::deletion {
namespace {

// DATABASEPROPERTYEX(name,'UserAccess') before the run touched the database:
// "MULTI_USER", "RESTRICTED_USER" or "SINGLE_USER"; multi-user when it cannot be read.
std::string userAccessBefore(const std::string& name, db::Connection& conn) {
    std::string access, ignored;
    if (!detail::queryText("access", sql::userAccessOf(name), conn, access, ignored) ||
        access.empty())
        return "MULTI_USER";
    return access;
}

// The statements that put back the user access a database had before SetSingleUser
// restricted it (on SQL Server 2000 that set "dbo use only").
std::vector<std::string> restoreStatements(const std::string& name, const std::string& access,
                                           bool sql2000) {
    if (sql2000) {
        if (access == "RESTRICTED_USER") return {};
        std::vector<std::string> out{sql::clearDboUseOnly2000(name)};
        if (access == "SINGLE_USER") out.push_back(sql::setSingleUser2000(name));
        return out;
    }
    if (access == "SINGLE_USER") return {};
    if (access == "RESTRICTED_USER") return {sql::setRestrictedUser(name)};
    return {sql::setMultiUser(name)};
}

// Puts back the user access of a database whose drop failed, so that the ERP's clients
// reach it as before. Its own failure is not reported: the drop's error is the one the
// user needs to see.
void restoreUserAccess(const std::string& name, const std::string& access, Changes& changes,
                       const std::string& sqlVersion) {
    const bool sql2000 = detail::isSqlServer2000(sqlVersion);
    for (const std::string& sql : restoreStatements(name, access, sql2000))
        changes.liftRestriction(sql);
}

}  // namespace

bool SetSingleUser(const std::string& name, db::Connection& conn, std::string& msg,
                   std::string& sqlVersion) {
    Changes changes(conn);
    return SetSingleUser(name, changes, msg, sqlVersion);
}

bool SetSingleUser(const std::string& name, Changes& changes, std::string& msg,
                   std::string& sqlVersion) {
    if (sqlVersion.empty()) sqlVersion = detect::GetSqlServerVersion(msg, changes.conn());
    const std::string sql = detail::isSqlServer2000(sqlVersion) ? sql::setDboUseOnly2000(name)
                                                                : sql::setSingleUser(name);
    return changes.restrictDatabase(name, sql, msg);
}

bool DropDatabase(const std::string& name, db::Connection& conn, std::string& msg,
                  std::string& sqlVersion) {
    Changes changes(conn);
    return DropDatabase(name, changes, msg, sqlVersion);
}

bool DropDatabase(const std::string& name, Changes& changes, std::string& msg,
                  std::string& sqlVersion) {
    if (!changes.mayDrop(name, msg)) return false;
    std::string found;
    if (!detail::lookupText("name", "master..sysdatabases", sql::databaseExistsCondition(name),
                            changes.conn(), found, msg))
        return detail::failWith(msg, "查找数据库[" + name + "]失败：");
    // A database an earlier step of the plan drops will be gone when the run gets here.
    if (found.empty() || changes.dropsEarlier(name)) {
        msg = "错误报告:数据库[" + name + "]不存在";
        return false;
    }
    const std::string access = userAccessBefore(name, changes.conn());
    const bool restricted = SetSingleUser(name, changes, msg, sqlVersion);
    if (changes.dropDatabase(name, sql::dropDatabase(name), msg)) return true;
    if (restricted) restoreUserAccess(name, access, changes, sqlVersion);
    return detail::failWith(msg, "删除数据库[" + name + "]失败：");
}

std::string UnregisteredAccountMessage(const std::string& account) {
    return "账套[" + account + "]未在系统管理中注册，没有可删除的系统登记，未做任何删除。";
}

std::string UnregisteredPlusDatabaseMessage(const std::string& databaseName) {
    return "数据库[" + databaseName + "]未在系统管理中注册，没有可删除的系统登记，未做任何删除。";
}

std::string MissingPlusDatabaseMessage(const std::string& accountNumber) {
    if (accountNumber.empty()) return "未找到P+账套的数据库名称，无法删除。";
    return "账套[" + accountNumber + "]未找到对应的数据库名称，无法删除。";
}

}  // namespace qk::deletion
