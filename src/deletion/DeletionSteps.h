#pragma once
// Small building blocks shared by the deletion procedures: statements whose error
// goes into the run's message text, a transaction that rolls back on the first
// failure, and dropping a list of databases with their emptied folders.
#include <functional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "deletion/Changes.h"
#include "deletion/TableOrder.h"

namespace qk::deletion::detail {

inline constexpr const char* kConnectionLost = "与数据库服务器的连接已断开";

// The server's text of an error (its first message besides the closing 3013 of a
// backup or restore); a lost connection says so in plain words first.
std::string reasonOf(const db::DbError& error);
// Copies the error's reason into msg when it is not empty.
void keepError(const db::DbError& error, std::string& msg);
// Puts what failed and what was already done before the reason already in msg;
// returns false.
bool failWith(std::string& msg, const std::string& context);
// The version text names SQL Server 2000 ("SQL Server 2000 SP4 企业版"); a "2000" inside
// a dotted product version ("12.0.2000.8" of SQL Server 2014) does not count.
bool isSqlServer2000(const std::string& sqlVersion);
// Names joined with "、" ("a、b、c").
std::string joinNames(const std::vector<std::string>& names);

// A result lacks a column the code reads: sets msg, returns false.
bool missingColumn(std::string& msg);

bool query(db::Connection& conn, const std::string& sql, db::Recordset& rows, std::string& msg);

// LookupFieldValue / QueryFieldValue with NullToStr: false only when the statement failed.
bool lookupText(const std::string& field, const std::string& table, const std::string& condition,
                db::Connection& conn, std::string& value, std::string& msg);
bool queryText(const std::string& field, const std::string& sql, db::Connection& conn,
               std::string& value, std::string& msg);

// Runs a column check; when it finds the column, executes the statement (which changes
// rows of `target`).
bool executeIfColumn(Changes& changes, const std::string& check, const StatementTarget& target,
                     const std::string& sql, std::string& msg);
// Runs a table check against QXSystem..sysobjects; when the table exists, executes.
bool executeIfTable(Changes& changes, const std::string& table, const std::string& sql,
                    std::string& msg);

// Begins a transaction, runs the steps, commits. The first failure rolls everything
// back; msg keeps that failure's text.
bool runInTransaction(Changes& changes, std::string& msg, const std::function<bool()>& steps);

struct DatabaseFile {
    std::string name;
    std::string filename;  // the primary data file
};

// The names of the databases, in order.
std::vector<std::string> namesOf(const std::vector<DatabaseFile>& databases);

// Reads "name,filename" rows.
bool listDatabases(db::Connection& conn, const std::string& sql, std::vector<DatabaseFile>& out,
                   std::string& msg);

// Drops each database in order, removing the folder of its primary file when that is
// left empty. Stops at the first failed drop; `dropped` receives the names dropped.
bool dropDatabases(const std::vector<DatabaseFile>& databases, Changes& changes, std::string& msg,
                   std::string& sqlVersion, std::vector<std::string>& dropped);
// The first field of every row of a statement.
bool readNames(db::Connection& conn, const std::string& sql, std::vector<std::string>& out,
               std::string& msg);

// The "ZT<account>" folder (with its trailing separator) that holds the file, or ""
// when the path has no such folder.
std::string accountFolderOf(const std::string& filename, const std::string& account);

// Reads (table, column) pairs from the named fields of a statement's rows.
bool readTableColumns(db::Connection& conn, const std::string& statement, const char* tableField,
                      const char* columnField, std::vector<TableColumn>& out, std::string& msg);

// Reorders discovered (table, column) rows by the foreign keys of QXSystem's tables,
// so that referencing tables are deleted from first.
bool orderedByForeignKeys(db::Connection& conn, std::vector<TableColumn>& rows, std::string& msg);

}  // namespace qk::deletion::detail
