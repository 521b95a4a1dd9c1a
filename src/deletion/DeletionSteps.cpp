/*
 * Shared helpers of the deletion procedures: reads on a db::Connection, guarded changes sent
 * through Changes, transactions, drops of database lists with their folders, and small text
 * helpers. The helpers that can fail return bool and report through one msg string, so callers
 * chain them with && and add context with failWith on the way out. keepError only overwrites msg
 * when the error carries a reason, so an earlier text is not wiped by an empty one.
 */
#include "deletion/DeletionSteps.h"

#include <algorithm>

#include "db/QueryHelpers.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "text/Ascii.h"

namespace qk::deletion::detail {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string textOf(const db::Value& value) {
    return db::NullToStr(value);
}

}  // namespace

// Unlike keepError, this always replaces msg, since the missing column is the whole reason.
bool missingColumn(std::string& msg) {
    msg = "Item cannot be found in the collection corresponding to the requested name or ordinal.";
    return false;
}

// rfind("08", 0) is a prefix test on the SQLSTATE. For example, "08S01" with description "timeout"
// gives kConnectionLost followed by "（timeout）"; with an empty description only kConnectionLost
// remains.
std::string reasonOf(const db::DbError& error) {
    // 3013 "BACKUP DATABASE is terminating abnormally." only closes the real reason.
    const std::string description = error.descriptionBesides({3013});
    // SQLSTATE class 08: the connection is gone (communication link failure, closed).
    if (!error.connectionLost && error.sqlState().rfind("08", 0) != 0) return description;
    return description.empty() ? kConnectionLost
                               : std::string(kConnectionLost) + "（" + description + "）";
}

void keepError(const db::DbError& error, std::string& msg) {
    const std::string reason = reasonOf(error);
    if (!reason.empty()) msg = reason;
}

// For example, msg "timeout" with context "删除数据库[a]失败：" becomes "删除数据库[a]失败：\ntimeout"; an empty
// msg becomes just the context.
bool failWith(std::string& msg, const std::string& context) {
    msg = msg.empty() ? context : context + "\n" + msg;
    return false;
}

// For "12.0.2000.8", the first "2000" at index 5 follows a '.', and the next search from 6 finds
// none, so the result is false. A "2000" at the start or after a blank counts.
bool isSqlServer2000(const std::string& sqlVersion) {
    for (std::size_t at = sqlVersion.find("2000"); at != std::string::npos;
         at = sqlVersion.find("2000", at + 1)) {
        if (at == 0 || sqlVersion[at - 1] != '.') return true;
    }
    return false;
}

// For example, {"a", "b"} gives "a、b"; an empty list gives "".
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "、") + name;
    return out;
}

bool query(db::Connection& conn, const std::string& sql, db::Recordset& rows, std::string& msg) {
    db::DbError error;
    if (conn.query(sql, rows, error)) return true;
    keepError(error, msg);
    return false;
}

bool lookupText(const std::string& field, const std::string& table, const std::string& condition,
                db::Connection& conn, std::string& value, std::string& msg) {
    const db::FieldValue found = db::LookupFieldValue(field, table, condition, conn);
    if (!found.ok()) {
        keepError(found.error, msg);
        return false;
    }
    value = db::NullToStr(found.value);
    return true;
}

bool queryText(const std::string& field, const std::string& sql, db::Connection& conn,
               std::string& value, std::string& msg) {
    const db::FieldValue found = db::QueryFieldValue(field, sql, conn);
    if (!found.ok()) {
        keepError(found.error, msg);
        return false;
    }
    value = db::NullToStr(found.value);
    return true;
}

bool executeIfColumn(Changes& changes, const std::string& check, const StatementTarget& target,
                     const std::string& sql, std::string& msg) {
    std::string found;
    if (!queryText("name", check, changes.conn(), found, msg)) return false;
    // An empty name means the check found no such column; that counts as success and the statement
    // is not sent.
    return found.empty() || changes.statement(sql, target, msg);
}

bool executeIfTable(Changes& changes, const std::string& table, const std::string& sql,
                    std::string& msg) {
    std::string found;
    if (!lookupText("name", "QXSystem..sysobjects", sql::tableCondition(table), changes.conn(),
                    found, msg))
        return false;
    // The change target is always QXSystem and the checked table itself.
    return found.empty() || changes.statement(sql, {"QXSystem", table}, msg);
}

bool runInTransaction(Changes& changes, std::string& msg, const std::function<bool()>& steps) {
    if (!changes.beginTransaction(msg)) return false;
    // A failed commit still leads to the rollback; the rollback's own result is ignored, so msg
    // keeps the first failure. A failed begin returns before any rollback.
    if (steps() && changes.commitTransaction(msg)) return true;
    changes.rollbackTransaction();
    return false;
}

std::vector<std::string> namesOf(const std::vector<DatabaseFile>& databases) {
    std::vector<std::string> names;
    for (const DatabaseFile& database : databases) names.push_back(database.name);
    return names;
}

bool listDatabases(db::Connection& conn, const std::string& sql, std::vector<DatabaseFile>& out,
                   std::string& msg) {
    db::Recordset rows;
    if (!query(conn, sql, rows, msg)) return false;
    const int name = rows.columnIndex("name");
    const int filename = rows.columnIndex("filename");
    if (name < 0 || filename < 0) return missingColumn(msg);
    // out is cleared only after the query and the column check succeed, so a failure leaves the
    // caller's previous list intact.
    out.clear();
    for (const auto& row : rows.rows) out.push_back({textOf(row[name]), textOf(row[filename])});
    return true;
}

bool dropDatabases(const std::vector<DatabaseFile>& databases, Changes& changes, std::string& msg,
                   std::string& sqlVersion, std::vector<std::string>& dropped) {
    for (const DatabaseFile& database : databases) {
        // sqlVersion is shared by reference: the first drop fills it when it is empty, and the
        // later drops reuse it.
        if (!DropDatabase(database.name, changes, msg, sqlVersion)) return false;
        dropped.push_back(database.name);
        // The folder removal's result is ignored, so a folder that stays does not stop the
        // remaining drops. dropped is appended to, never cleared.
        changes.removeEmptyFolder(database.filename, msg);
    }
    return true;
}

bool readNames(db::Connection& conn, const std::string& sql, std::vector<std::string>& out,
               std::string& msg) {
    db::Recordset rows;
    if (!query(conn, sql, rows, msg)) return false;
    out.clear();
    for (const auto& row : rows.rows)
        if (!row.empty()) out.push_back(textOf(row.front()));
    return true;
}

std::string accountFolderOf(const std::string& filename, const std::string& account) {
    const std::string folderName = "ZT" + account;
    // For example, "D:\Data\ZT001\2020\x.mdf" with account "001" matches at index 8 ("ZT001" after
    // '\', followed by '\' at 13), giving "D:\Data\ZT001\". Case is ignored, and the leftmost
    // match wins. "ZT0011\" or a path ending in "ZT001" gives no match.
    for (std::size_t at = 0; at < filename.size(); ++at) {
        const bool startsFolder = at == 0 || isSeparator(filename[at - 1]);
        const std::size_t end = at + folderName.size();
        if (startsFolder && end < filename.size() && isSeparator(filename[end]) &&
            text::equalsIgnoreCaseAscii(std::string_view(filename).substr(at, folderName.size()),
                                        folderName))
            return filename.substr(0, end + 1);
    }
    return {};
}

bool readTableColumns(db::Connection& conn, const std::string& statement, const char* tableField,
                      const char* columnField, std::vector<TableColumn>& out, std::string& msg) {
    // Unlike listDatabases, this appends to out without clearing it, and leaves earlier entries on
    // failure.
    db::Recordset rows;
    if (!query(conn, statement, rows, msg)) return false;
    const int table = rows.columnIndex(tableField);
    const int column = rows.columnIndex(columnField);
    if (table < 0 || column < 0) return missingColumn(msg);
    for (const auto& row : rows.rows)
        out.push_back({db::NullToStr(row[table]), db::NullToStr(row[column])});
    return true;
}

// The discovered (table, column) rows, ordered so that referencing tables come first.
bool orderedByForeignKeys(db::Connection& conn, std::vector<TableColumn>& rows, std::string& msg) {
    std::vector<TableColumn> pairs;
    if (!readTableColumns(conn, sql::systemForeignKeys(), "cchild", "cparent", pairs, msg))
        return false;
    std::vector<ForeignKey> keys;
    // The pairs are read as (cchild, cparent) into table and column, then turned into ForeignKey
    // {child, parent}. rows is replaced only when the read succeeded.
    for (const TableColumn& pair : pairs) keys.push_back({pair.table, pair.column});
    rows = OrderChildrenFirst(rows, keys);
    return true;
}

}  // namespace qk::deletion::detail
