#include "ToolProcedures.h"

#include "ToolStatements.h"

namespace standin::testing {

Rows ToolProcedures::rows(const std::string& sql) {
    BatchOutcome outcome = s_.executeBatch(sql);
    if (outcome.statements.empty()) return {};
    const StatementOutcome& last = outcome.statements.back();
    if (last.failed) message = last.messages.empty() ? "failed" : last.messages.front().text;
    return rowsOf(last);
}

std::string ToolProcedures::value(const std::string& sql) {
    Rows result = rows(sql);
    if (result.empty() || result[0].empty() || result[0][0] == "NULL") return "";
    return result[0][0];
}

bool ToolProcedures::execute(const std::string& sql) {
    BatchOutcome outcome = s_.executeBatch(sql);
    for (const StatementOutcome& statement : outcome.statements) {
        if (statement.failed) {
            message = errorOf(statement);
            return false;
        }
    }
    return true;
}

bool ToolProcedures::executeInTransaction(const std::string& sql) {
    if (execute(sql)) return true;
    s_.rollbackTransaction(false);
    return false;
}

bool ToolProcedures::dropDatabase(const std::string& name) {
    if (value(tool::lookup("name", "master..sysdatabases", "name='" + name + "'")).empty()) {
        message = "错误报告:数据库[" + name + "]不存在";
        return false;
    }
    execute(v2000_ ? tool::dboOnly(name) : tool::singleUser(name));
    return execute(tool::dropDatabase(name));
}

bool ToolProcedures::dropListed(const std::string& sql) {
    for (const auto& row : rows(sql)) {
        if (!dropDatabase(row[0])) return false;
    }
    return true;
}

bool ToolProcedures::cleanAccountTables(const std::string& acc) {
    if (!value(tool::columnCheck("QXSystem", "ua_holdauth", "cacc_id")).empty() &&
        !executeInTransaction("delete QXSystem..ua_holdauth where cacc_id='" + acc + "'")) {
        return false;
    }
    for (const auto& row : rows(tool::accountTables("QXSystem"))) {
        if (!executeInTransaction("delete QXSystem.." + row[0] + " where " + row[1] + "='" + acc + "'")) return false;
    }
    if (!value(tool::lookup("name", "QXSystem..sysobjects", "name='UA_BackupPlan'")).empty() &&
        !executeInTransaction(tool::cleanBackupPlan)) {
        return false;
    }
    if (!value(tool::lookup("name", "QXSystem..sysobjects", "name='ua_tasklog'")).empty() &&
        !executeInTransaction(tool::cleanTaskLog)) {
        return false;
    }
    if (!value(tool::columnCheck("QXSystem", "UA_Message", "Account")).empty() &&
        !executeInTransaction("delete from QXSystem..UA_Message where Account='" + acc + "'")) {
        return false;
    }
    return executeInTransaction("delete QXSystem..UA_Account where cAcc_Id='" + acc + "'");
}

bool ToolProcedures::deleteAccount(const std::string& acc, bool dropDatabases) {
    if (!value(tool::lookup("cAcc_Id", "QXSystem..UA_Account", "cAcc_Id='" + acc + "'")).empty()) {
        s_.beginTransaction();
        if (!cleanAccountTables(acc)) return false;
        s_.commitTransaction(false);
    }
    return !dropDatabases || dropListed(tool::accountDatabases(acc));
}

bool ToolProcedures::deleteAccountYear(const std::string& acc, const std::string& year, bool dropDatabases) {
    if (dropDatabases && !dropListed(tool::yearDatabases(acc, year))) return false;
    s_.beginTransaction();
    if (!value(tool::lookup("cAcc_Id", "QXSystem..UA_Account", "cAcc_Id='" + acc + "'")).empty()) {
        for (const auto& row : rows(tool::yearColumns)) {
            if (!executeInTransaction("delete QXSystem.." + row[0] + " where " + row[1] + "='" + acc +
                                      "' and  " + row[2] + "='" + year + "'")) {
                return false;
            }
        }
        if (!executeInTransaction(tool::markYear(acc, year))) return false;
        if (!value(tool::lookup("name", "QXSystem..sysobjects", "name='UA_BackupPlan'")).empty() &&
            !executeInTransaction(tool::cleanBackupPlan)) {
            return false;
        }
        if (!value(tool::lookup("name", "QXSystem..sysobjects", "name='ua_tasklog'")).empty() &&
            !executeInTransaction(tool::cleanTaskLog)) {
            return false;
        }
    }
    s_.commitTransaction(false);
    return true;
}

bool ToolProcedures::deleteAccountPn(const std::string& d, bool dropDatabases) {
    const std::string inAccount = " in (select ID from QXTSystem..EAP_Account where dsname='" + d + "')";
    const std::pair<std::string, std::string> steps[] = {
        {tool::columnCheck("QXTSystem", "EAP_BackUp", "DatabaseDBName"),
         "delete FROM QXTSystem..EAP_BackUp where DatabaseDBName in (select dsname from QXTSystem..EAP_Account where dsname='" + d + "')"},
        {tool::columnCheck("QXTSystem", "eap_backupplans", "cAcc_id"),
         "delete from QXTSystem..eap_backupplans where cast(cAcc_id as int) in (select cacc_num from QXTSystem..EAP_Account where dsname='" + d + "')"},
        {tool::columnCheck("QXTSystem", "eap_backupplan", "plan_id"),
         "delete from QXTSystem..eap_backupplan where plan_id not in (select distinct plan_id from QXTSystem..eap_backupplans)"},
        {tool::columnCheck("QXTSystem", "EAP_Period", "cAcc_id"),
         "delete from QXTSystem..EAP_Period where cAcc_id" + inAccount},
        {tool::columnCheck("QXTSystem", "EAP_PeroidCarryForwarDate ", "AccountID"),
         "delete from QXTSystem..EAP_PeroidCarryForwarDate where AccountID" + inAccount},
    };
    if (!value(tool::lookup("DSName", "QXTSystem..EAP_Account", "DSName='" + d + "'")).empty()) {
        s_.beginTransaction();
        for (const auto& [check, statement] : steps) {
            if (!value(check).empty() && !executeInTransaction(statement)) return false;
        }
        if (!executeInTransaction("delete QXTSystem..EAP_Account where DSName='" + d + "'")) return false;
        s_.commitTransaction(false);
    }
    return !dropDatabases || dropListed("select name,filename from master..sysdatabases where name='" + d + "'");
}

}  // namespace standin::testing
