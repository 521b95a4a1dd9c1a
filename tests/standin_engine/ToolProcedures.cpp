/*
 * Replays the tool's account deletions on an engine session through a few helpers. rows and value
 * read results, execute stops at the first failed statement, executeInTransaction also rolls the
 * session back, and executeIf runs a statement only when its check returns a value. The public
 * procedures open a transaction, run their steps through these helpers and commit only when every
 * step succeeded. Any failure returns false at once and leaves the server's text in message.
 */
#include "ToolProcedures.h"

#include "db/SqlText.h"
#include "deletion/DeletionSql.h"
#include "deletion/TableOrder.h"

namespace standin::testing {
namespace {

namespace sql = qk::deletion::sql;
using qk::db::lookupStatement;
using qk::deletion::detail::ForeignKey;
using qk::deletion::detail::TableColumn;

}  // namespace

// Only the last statement of the batch gives rows. A failure there stores its first message text,
// or "failed" when it has none, in message, but the caller is not told, so a failed lookup reads
// like an empty result.
Rows ToolProcedures::rows(const std::string& sql) {
    BatchOutcome outcome = s_.executeBatch(sql);
    if (outcome.statements.empty()) return {};
    const StatementOutcome& last = outcome.statements.back();
    if (last.failed) message = last.messages.empty() ? "failed" : last.messages.front().text;
    return rowsOf(last);
}

std::string ToolProcedures::value(const std::string& sql) {
    Rows result = rows(sql);
    // A cell holding the text NULL is treated like a missing row, so value cannot tell a NULL from
    // that text.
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
    // The rollback passes false for beginNew, and every caller returns false right after it
    // without calling commit.
    s_.rollbackTransaction(false);
    return false;
}

bool ToolProcedures::executeIf(const std::string& check, const std::string& sql) {
    // An empty check result (no row, an empty row or NULL) skips the statement and counts as
    // success.
    return value(check).empty() || executeInTransaction(sql);
}

bool ToolProcedures::executeIfTable(const std::string& table, const std::string& sql) {
    return executeIf(lookupStatement("name", "QXSystem..sysobjects", sql::tableCondition(table)),
                     sql);
}

bool ToolProcedures::dropDatabase(const std::string& name) {
    if (value(lookupStatement("name", "master..sysdatabases", sql::databaseExistsCondition(name)))
            .empty()) {
        message = "错误报告:数据库[" + name + "]不存在";
        return false;
    }
    // On a SQL Server 2000 session the database is first set to dbo use only, otherwise to single
    // user. The result of that step is not checked, so the drop is tried either way and alone
    // decides the return.
    execute(v2000_ ? sql::setDboUseOnly2000(name) : sql::setSingleUser(name));
    return execute(sql::dropDatabase(name));
}

bool ToolProcedures::dropListed(const std::string& sql) {
    // Each database is dropped by the first column of its row. The first failure stops the loop,
    // and an empty list returns true.
    for (const auto& row : rows(sql)) {
        if (!dropDatabase(row[0])) return false;
    }
    return true;
}

bool ToolProcedures::cleanAccountTables(const std::string& acc) {
    if (!executeIf(sql::holdAuthColumnCheck(), sql::deleteHoldAuth(acc))) return false;
    std::vector<TableColumn> tables;
    for (const auto& row : rows(sql::discoverAccountTables())) tables.push_back({row[0], row[1]});
    std::vector<ForeignKey> keys;
    for (const auto& row : rows(sql::systemForeignKeys())) keys.push_back({row[0], row[1]});
    // Each table gets its own delete, in the order OrderChildrenFirst gives for the discovered
    // table and foreign key pairs. The first failure rolls back and stops.
    for (const TableColumn& table : qk::deletion::detail::OrderChildrenFirst(tables, keys)) {
        if (!executeInTransaction(sql::deleteAccountRows(table.table, table.column, acc)))
            return false;
    }
    // The && chain keeps the order: orphan backup plans, then task logs, then messages, and the
    // account's register row last. The first false skips the rest.
    return executeIfTable("UA_BackupPlan", sql::deleteOrphanBackupPlans()) &&
           executeIfTable("ua_tasklog", sql::deleteOrphanTaskLogs()) &&
           executeIf(sql::messageColumnCheck(), sql::deleteMessages(acc)) &&
           executeInTransaction(sql::deleteAccountRegister(acc));
}

bool ToolProcedures::deleteAccount(const std::string& acc, bool dropDatabases) {
    // Cleaning runs only for a registered account, but databases are still dropped when asked, so
    // an unregistered account's leftover databases are removed too.
    if (!value(lookupStatement("cAcc_Id", "QXSystem..UA_Account",
                               sql::accountRegisteredCondition(acc)))
             .empty()) {
        s_.beginTransaction();
        if (!cleanAccountTables(acc)) return false;
        s_.commitTransaction(false);
    }
    return !dropDatabases || dropListed(sql::accountDatabases(acc));
}

bool ToolProcedures::deleteAccountYear(const std::string& acc, const std::string& year,
                                       bool dropDatabases) {
    // Databases are dropped before the transaction opens, so a later failure leaves them dropped.
    if (dropDatabases && !dropListed(sql::yearDatabases(acc, year))) return false;
    // The transaction is opened and committed even when the account is not registered, and in that
    // case nothing runs between the two calls.
    s_.beginTransaction();
    if (!value(lookupStatement("cAcc_Id", "QXSystem..UA_Account",
                               sql::accountRegisteredCondition(acc)))
             .empty()) {
        for (const auto& row : rows(sql::discoverYearColumns())) {
            if (!executeInTransaction(sql::deleteYearRows(row[0], row[1], row[2], acc, year)))
                return false;
        }
        if (!executeInTransaction(sql::markYearDeleted(acc, year)) ||
            !executeIfTable("UA_BackupPlan", sql::deleteOrphanBackupPlans()) ||
            !executeIfTable("ua_tasklog", sql::deleteOrphanTaskLogs())) {
            return false;
        }
    }
    s_.commitTransaction(false);
    return true;
}

bool ToolProcedures::deleteAccountPn(const std::string& d, bool dropDatabases) {
    // Each pair is a column check and its delete, run in this order. A step whose check finds
    // nothing is skipped.
    const std::pair<std::string, std::string> steps[] = {
        {sql::plusBackUpColumnCheck(), sql::plusDeleteBackUp(d)},
        {sql::plusBackupPlansColumnCheck(), sql::plusDeleteBackupPlans(d)},
        {sql::plusBackupPlanColumnCheck(), sql::plusDeleteOrphanBackupPlans()},
        {sql::plusPeriodColumnCheck(), sql::plusDeletePeriods(d)},
        {sql::plusCarryForwardColumnCheck(), sql::plusDeleteCarryForward(d)},
    };
    if (!value(lookupStatement("DSName", "QXTSystem..EAP_Account", sql::plusRegisteredCondition(d)))
             .empty()) {
        s_.beginTransaction();
        for (const auto& [check, statement] : steps) {
            if (!executeIf(check, statement)) return false;
        }
        if (!executeInTransaction(sql::plusDeleteAccount(d))) return false;
        s_.commitTransaction(false);
    }
    return !dropDatabases || dropListed(sql::plusDatabase(d));
}

}  // namespace standin::testing
