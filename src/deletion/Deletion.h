#pragma once
// The deletion procedures behind the delete button: dropping a plain database,
// a company account, one account-year and a P+ account.
//
// Every procedure reads through the connection of `changes` (the shared connection to
// "master") and makes every change through `changes`, which makes it at once, records
// it in a plan, or checks it against the plan first (Changes.h). Each traps its own
// errors and reports them by its result and by `msg` (the run's message text).
// `sqlVersion` is the run's SQL Server version text; when empty it is fetched on first
// use and kept in the caller's variable. The forms taking a connection make every
// change at once.
#include <string>
#include <vector>

#include "deletion/Changes.h"

namespace qk::db {
class Connection;
}

namespace qk::deletion {

// Restricts the database to one user ("alter database … set single_user with
// rollback immediate"), or on SQL Server 2000 (version text containing "2000") to
// its owner (sp_dboption … 'dbo use only'). True when the statement succeeded.
bool SetSingleUser(const std::string& name, Changes& changes, std::string& msg,
                   std::string& sqlVersion);
bool SetSingleUser(const std::string& name, db::Connection& conn, std::string& msg,
                   std::string& sqlVersion);

// Drops one database after checking that it exists and forcing its other users out.
// False with "错误报告:数据库[<name>]不存在" when it does not exist. When the drop
// fails after the database was restricted, the restriction is lifted again before
// returning; `msg` then holds the drop's error. A protected database (ProtectionOf) is
// refused before anything is read or sent.
bool DropDatabase(const std::string& name, Changes& changes, std::string& msg,
                  std::string& sqlVersion);
bool DropDatabase(const std::string& name, db::Connection& conn, std::string& msg,
                  std::string& sqlVersion);

// Removes a company account of "QXSystem": its system rows in one transaction, then
// (bDeleteDB) the databases the ERP's naming gives it, "qxdata_<account>_<four-digit
// year>" and "QXMeta_<account>", and the folders they leave empty, the account's
// "ZT<account>" folder last. Databases that only look like them (qxdata_<account>_old)
// stay; their names are added to leftBehind when given. An account with nothing to
// delete (not registered, and no database or bDeleteDB false) is a failure. A failure
// message says what was already done before the server's text.
bool DeleteAccount(const std::string& account, Changes& changes, bool bDeleteDB, std::string& msg,
                   std::string& sqlVersion, std::vector<std::string>* leftBehind = nullptr);
bool DeleteAccount(const std::string& account, db::Connection& conn, bool bDeleteDB,
                   std::string& msg, std::string& sqlVersion,
                   std::vector<std::string>* leftBehind = nullptr);

// Removes one year of an account: first (bDeleteDB) the database
// "qxdata_<account>_<year>" and its folder when empty, then in one transaction the
// year's rows of the year-bound tables and the bIsDelete mark in UA_Period.
// An unregistered account with nothing to delete (no year database, or bDeleteDB
// false) is a failure.
bool DeleteAccountYear(const std::string& account, const std::string& year, Changes& changes,
                       bool bDeleteDB, std::string& msg, std::string& sqlVersion);
bool DeleteAccountYear(const std::string& account, const std::string& year, db::Connection& conn,
                       bool bDeleteDB, std::string& msg, std::string& sqlVersion);

// Removes a P+ account of "QXTSystem" named by its database: register and dependent
// rows in one transaction, then (bDeleteDB) the database and its folder when empty.
// An empty database name, or an unregistered one with nothing to delete (no such
// database, or bDeleteDB false), is a failure; `accountNumber` (the grid's account
// number, may be empty) names the account in the first message.
bool DeleteAccountPN(const std::string& databaseName, Changes& changes, bool bDeleteDB,
                     std::string& msg, std::string& sqlVersion,
                     const std::string& accountNumber = {});
bool DeleteAccountPN(const std::string& databaseName, db::Connection& conn, bool bDeleteDB,
                     std::string& msg, std::string& sqlVersion,
                     const std::string& accountNumber = {});

// The failure texts of rows for which nothing can be deleted.
std::string UnregisteredAccountMessage(const std::string& account);
std::string UnregisteredPlusDatabaseMessage(const std::string& databaseName);
std::string MissingPlusDatabaseMessage(const std::string& accountNumber);

}  // namespace qk::deletion
