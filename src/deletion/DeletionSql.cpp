/*
 * Builds the SQL text for each statement a deletion run sends to the server: it looks up
 * databases, their files and sessions, and tables tied to accounts in QXSystem and QXTSystem; it
 * deletes rows, changes database access modes, drops databases, and backs up and verifies them.
 * Each public function only returns a string for the caller to execute, so the order of the
 * statements is up to the caller. No state is shared between the functions. Names are quoted only
 * when they need it, values go through the literal helpers of db/SqlText, and LIKE patterns join
 * fixed wildcard parts to an escaped value.
 */
#include "deletion/DeletionSql.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "db/SqlText.h"

namespace qk::deletion::sql {
namespace {

using db::escapeLikeLiteral;
using db::escapeLiteral;
using db::quoteIdentifier;
using db::quoteLiteral;
using db::quoteUnicodeLiteral;

// A LIKE pattern as a Unicode literal: the fixed parts as written, the value literal.
std::string unicodePattern(const std::string& before, const std::string& value,
                           const std::string& after) {
    // The fixed parts are pasted in as they are, so their bracket classes such as [_] and [0-9]
    // keep working as wildcards. Only the value goes through escapeLikeLiteral. For before
    // "qxdata[_]", value 001 and after "[_][0-9][0-9][0-9][0-9]", the escaped 001 sits between the
    // two fixed parts inside N'...'.
    return "N'" + before + escapeLikeLiteral(value) + after + "'";
}

// Reserved words that could plausibly name a system table or column.
constexpr std::array<std::string_view, 24> kReservedWords = {
    "ADD",    "ALL",   "AND",   "AS",     "BY",    "COLUMN", "DATABASE", "DEFAULT",
    "DELETE", "FROM",  "GROUP", "IN",     "INDEX", "KEY",    "NOT",      "NULL",
    "OR",     "ORDER", "PLAN",  "SELECT", "TABLE", "USER",   "VALUES",   "WHERE"};

// The name is upper-cased byte by byte through unsigned char before the lookup, so the check
// ignores case. For example, "order" becomes "ORDER" and is found, while "Orders" is not in the
// list.
bool isReservedWord(const std::string& name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(kReservedWords.begin(), kReservedWords.end(), upper) != kReservedWords.end();
}

// An empty name, or one starting with a digit, is never plain. Every character must be
// alphanumeric under the current locale, or one of _, @, # or $. So "cAcc_Id" is plain, while
// "2020" and "my table" are not.
bool isPlainIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$';
    });
}

// The first half of every account-table discovery: tables with an account column,
// united with tables whose foreign key refers to UA_Account.cAcc_Id.
std::string accountTableUnion(const std::string& system, const std::string& firstPiece) {
    // The where clause uses a.name and b.name, so firstPiece must select from syscolumns aliased a
    // joined to sysobjects aliased b. Union drops duplicate (table, column) pairs when a table has
    // both an account column and a matching key. The second half keeps user tables whose foreign
    // key points at UA_Account.cAcc_Id, comparing only fkey1 and rkey1, so only the first column
    // of each key is checked.
    return firstPiece +
           " where b.xtype='U' and a.name in('cacc_id' ,'accid','caccid','accountid') and "
           "b.name not in('UA_Account')"
           " Union"
           " select b.Name as ctable,c.Name as ccol"
           " From " +
           system +
           "..sysreferences as sysreferences"
           " Inner Join " +
           system +
           "..sysobjects A ON sysreferences.constid=A.Id"
           " Inner Join " +
           system +
           "..sysobjects B ON B.id=sysreferences.fkeyid"
           " Inner Join " +
           system +
           "..syscolumns as C on C.ID=B.ID and sysreferences.fkey1=C.colorder"
           " Inner Join " +
           system +
           "..sysobjects as D on d.id=sysreferences.rkeyid"
           " Inner Join " +
           system +
           "..syscolumns as E on D.ID=E.ID and sysreferences.rkey1=E.colorder"
           " where b.xtype='U' and D.Name='UA_Account' and E.Name='cAcc_Id'";
}

std::string columnCheck(const std::string& system, const std::string& table,
                        const std::string& column) {
    // Returns one row when the table has the column and no rows otherwise. Callers test whether
    // the result is empty.
    return "select a.name from " + system + "..sysobjects as a inner join " + system +
           "..syscolumns as b on a.id=b.id where a.name='" + table + "' and b.name='" + column +
           "'";
}

// A year stands unquoted where it is compared as a number; anything but digits
// goes in as a text literal, which the server rejects when converting.
std::string yearNumber(const std::string& year) {
    // An empty year counts as not digits and is quoted. "2021" stays 2021, while "20a1" becomes a
    // text literal.
    const bool digits = !year.empty() && std::all_of(year.begin(), year.end(), [](unsigned char c) {
        return std::isdigit(c);
    });
    return digits ? year : quoteLiteral(year);
}

}  // namespace

std::string objectName(const std::string& name) {
    // "UA_Task" stays bare. "Order" (a reserved word) and "my table" (a space) go through
    // quoteIdentifier.
    return isPlainIdentifier(name) && !isReservedWord(name) ? name : quoteIdentifier(name);
}

std::string databaseExistsCondition(const std::string& name) {
    // Only the condition is returned; the caller supplies the table. The Unicode literal lets
    // non-ASCII database names match.
    return "name=" + quoteUnicodeLiteral(name);
}
std::string userAccessOf(const std::string& name) {
    return "select DATABASEPROPERTYEX(" + quoteUnicodeLiteral(name) + ",'UserAccess') as access";
}
std::string setSingleUser(const std::string& name) {
    // WITH ROLLBACK IMMEDIATE rolls back other sessions' open transactions and disconnects them,
    // so the ALTER does not wait for those sessions.
    return "alter database " + quoteIdentifier(name) + " set single_user with rollback immediate ";
}
std::string setMultiUser(const std::string& name) {
    return "alter database " + quoteIdentifier(name) + " set multi_user";
}
std::string setRestrictedUser(const std::string& name) {
    return "alter database " + quoteIdentifier(name) + " set restricted_user";
}
std::string setDboUseOnly2000(const std::string& name) {
    // These sp_dboption forms are the counterparts of the ALTER DATABASE statements above.
    return "sp_dboption " + quoteUnicodeLiteral(name) + ",'dbo use only','true'";
}
std::string clearDboUseOnly2000(const std::string& name) {
    return "sp_dboption " + quoteUnicodeLiteral(name) + ",'dbo use only','false'";
}
std::string setSingleUser2000(const std::string& name) {
    return "sp_dboption " + quoteUnicodeLiteral(name) + ",'single user','true'";
}
std::string dropDatabase(const std::string& name) {
    return "drop database " + quoteIdentifier(name);
}
std::string databaseFiles() {
    // Rows are ordered by dbid and then fileid, so each database's files come together. The size
    // column is in 8 KB pages.
    return "select d.name,f.filename,f.size from master..sysaltfiles as f inner join "
           "master..sysdatabases as d on f.dbid=d.dbid order by f.dbid,f.fileid";
}
std::string databaseSessions() {
    // Counts the sysprocesses rows per database. A database with no sessions does not appear at
    // all.
    return "select d.name,count(*) as sessions from master..sysprocesses as p inner join "
           "master..sysdatabases as d on p.dbid=d.dbid group by d.name";
}

std::string accountRegisteredCondition(const std::string& account) {
    return "cAcc_Id='" + escapeLiteral(account) + "'";
}
std::string holdAuthColumnCheck() {
    return columnCheck("QXSystem", "ua_holdauth", "cacc_id");
}
std::string deleteHoldAuth(const std::string& account) {
    return "delete QXSystem..ua_holdauth where cacc_id='" + escapeLiteral(account) + "'";
}
std::string discoverAccountTables() {
    // The rows have the columns ctable and ccol, which deleteAccountRows takes as its table and
    // column.
    return accountTableUnion("QXSystem",
                             "select b.name as ctable,a.name ccol from QXSystem..syscolumns as a "
                             " inner join QXSystem..sysobjects as b on a.id=b.id");
}
std::string systemForeignKeys() {
    // Each row pairs a child user table with the user table its foreign key refers to.
    return "select b.name as cchild,d.name as cparent from QXSystem..sysreferences as r"
           " inner join QXSystem..sysobjects as b on b.id=r.fkeyid"
           " inner join QXSystem..sysobjects as d on d.id=r.rkeyid"
           " where b.xtype='U' and d.xtype='U'";
}
std::string deleteAccountRows(const std::string& table, const std::string& column,
                              const std::string& account) {
    // Table and column names from discovery are quoted by objectName only where needed.
    return "delete QXSystem.." + objectName(table) + " where " + objectName(column) + "='" +
           escapeLiteral(account) + "'";
}
std::string tableCondition(const std::string& table) {
    return "name='" + table + "'";
}
std::string deleteOrphanBackupPlans() {
    // Removes UA_BackupPlan rows that no UA_BackupPlans row refers to any longer.
    return "delete from QXSystem..UA_BackupPlan WHERE cPlan_Id not in (select cPlan_Id FROM "
           "QXSystem..UA_BackupPlans)";
}
std::string deleteOrphanTaskLogs() {
    // Only task-log rows with taskstate 1 whose task no longer exists in ua_task are removed.
    return "delete from QXSystem..ua_tasklog where taskstate=1 and ctaskid not in (select "
           "ctaskid from QXSystem..ua_task)";
}
std::string messageColumnCheck() {
    return columnCheck("QXSystem", "UA_Message", "Account");
}
std::string deleteMessages(const std::string& account) {
    return "delete from QXSystem..UA_Message where Account='" + escapeLiteral(account) + "'";
}
std::string deleteAccountRegister(const std::string& account) {
    return "delete QXSystem..UA_Account where cAcc_Id='" + escapeLiteral(account) + "'";
}
std::string accountDatabases(const std::string& account) {
    // The underscores are bracketed because a bare _ matches any single character in LIKE. For
    // account 001, qxdata_001_2020 and QXMeta_001 match, but qxdata_001_20 and qxdata_0012_2020 do
    // not.
    return "select name,filename from master..sysdatabases where name like " +
           unicodePattern("qxdata[_]", account, "[_][0-9][0-9][0-9][0-9]") + " or name like " +
           unicodePattern("QXMeta[_]", account, "");
}
std::string accountLookAlikes(const std::string& account) {
    // Finds names that start like the account's databases but carry another suffix, such as
    // qxdata_001_copy or QXMeta_001_old. The exact four-digit year form is excluded.
    return "select name from master..sysdatabases where (name like " +
           unicodePattern("qxdata[_]", account, "[_]%") + " or name like " +
           unicodePattern("QXMeta[_]", account, "[_]%") + ") and name not like " +
           unicodePattern("qxdata[_]", account, "[_][0-9][0-9][0-9][0-9]") + " order by name";
}

std::string yearDatabases(const std::string& account, const std::string& year) {
    // The year is escaped for LIKE as well, so the pattern matches only that literal year.
    return "select name,filename from master..sysdatabases where name like " +
           unicodePattern("qxdata[_]", account, "[_]" + escapeLikeLiteral(year));
}
std::string discoverYearColumns() {
    // The where clause on y.name keeps only rows whose table has a column containing "year". Rows
    // are limited to UA_BackupPlans and ua_task, and each gives the table, its account column and
    // its year column.
    return "select a.ctable,a.ccol as cacc,y.name as cyear from"
           " (" +
           accountTableUnion("qxsystem",
                             " select b.name as ctable,a.name ccol from qxsystem..syscolumns as a "
                             "inner join qxsystem..sysobjects as b on a.id=b.id") +
           " ) as a"
           " left join qxsystem..sysobjects as x on a.ctable=x.name"
           " left join qxsystem..syscolumns as y on x.id=y.id"
           " where y.name like '%year%' and a.ctable in ('UA_BackupPlans','ua_task')";
}
std::string deleteYearRows(const std::string& table, const std::string& accountColumn,
                           const std::string& yearColumn, const std::string& account,
                           const std::string& year) {
    // Account and year are both compared as text here.
    return "delete QXSystem.." + objectName(table) + " where " + objectName(accountColumn) + "='" +
           escapeLiteral(account) + "' and  " + objectName(yearColumn) + "='" +
           escapeLiteral(year) + "'";
}
std::string markYearDeleted(const std::string& account, const std::string& year) {
    // The year is compared with iyear as a number. The period rows stay in place and are only
    // flagged with bIsDelete=1.
    return "UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='" + escapeLiteral(account) +
           "' AND iyear=" + yearNumber(year);
}

std::string plusRegisteredCondition(const std::string& databaseName) {
    return "DSName=" + quoteUnicodeLiteral(databaseName);
}
std::string plusBackUpColumnCheck() {
    return columnCheck("QXTSystem", "EAP_BackUp", "DatabaseDBName");
}
std::string plusDeleteBackUp(const std::string& databaseName) {
    return "delete FROM QXTSystem..EAP_BackUp where DatabaseDBName in (select dsname from "
           "QXTSystem..EAP_Account where dsname=" +
           quoteUnicodeLiteral(databaseName) + ")";
}
std::string plusBackupPlansColumnCheck() {
    return columnCheck("QXTSystem", "eap_backupplans", "cAcc_id");
}
std::string plusDeleteBackupPlans(const std::string& databaseName) {
    // cAcc_id is cast to int so it can be compared with cacc_num of the account rows registered
    // for that database name.
    return "delete from QXTSystem..eap_backupplans where cast(cAcc_id as int) in (select cacc_num "
           "from QXTSystem..EAP_Account where dsname=" +
           quoteUnicodeLiteral(databaseName) + ")";
}
std::string plusBackupPlanColumnCheck() {
    return columnCheck("QXTSystem", "eap_backupplan", "plan_id");
}
std::string plusDeleteOrphanBackupPlans() {
    // Removes every eap_backupplan row that no eap_backupplans row refers to. Plans left without
    // references by earlier deletes are caught only when this runs after them.
    return "delete from QXTSystem..eap_backupplan where plan_id not in (select distinct plan_id "
           "from QXTSystem..eap_backupplans)";
}
std::string plusPeriodColumnCheck() {
    return columnCheck("QXTSystem", "EAP_Period", "cAcc_id");
}
std::string plusDeletePeriods(const std::string& databaseName) {
    return "delete from QXTSystem..EAP_Period where cAcc_id in (select ID from "
           "QXTSystem..EAP_Account where dsname=" +
           quoteUnicodeLiteral(databaseName) + ")";
}
std::string plusCarryForwardColumnCheck() {
    // The checked table and column follow the same scheme as the other checks on QXTSystem.
    return columnCheck("QXTSystem", "EAP_PeroidCarryForwarDate ", "AccountID");
}
std::string plusDeleteCarryForward(const std::string& databaseName) {
    return "delete from QXTSystem..EAP_PeroidCarryForwarDate where AccountID in (select ID from "
           "QXTSystem..EAP_Account where dsname=" +
           quoteUnicodeLiteral(databaseName) + ")";
}
std::string plusDeleteAccount(const std::string& databaseName) {
    // Removes the registration itself. The statements above select through EAP_Account by dsname,
    // so they find nothing once this row is gone.
    return "delete QXTSystem..EAP_Account where DSName=" + quoteUnicodeLiteral(databaseName);
}
std::string plusDatabase(const std::string& databaseName) {
    return "select name,filename from master..sysdatabases where name=" +
           quoteUnicodeLiteral(databaseName);
}
std::string plusDatabasesOfAccount(const std::string& accountNumber) {
    // The account number goes in as a plain text literal, and each row gives one registered
    // database name.
    return "select dsname from QXTSystem..EAP_Account where cAcc_Num=" +
           quoteLiteral(accountNumber);
}

std::string backupDatabase(const std::string& name, const std::string& path, bool sql2000) {
    // COPY_ONLY leaves the server's regular backup sequence unaffected, CHECKSUM checks pages
    // while writing, and INIT overwrites any backup sets already in the file. STATS = 10 reports
    // progress every ten percent. The SQL Server 2000 form omits COPY_ONLY and CHECKSUM, which
    // that version does not support.
    return "BACKUP DATABASE " + quoteIdentifier(name) + " TO DISK = " + quoteUnicodeLiteral(path) +
           (sql2000 ? " WITH INIT, STATS = 10" : " WITH COPY_ONLY, CHECKSUM, INIT, STATS = 10");
}
std::string verifyBackup(const std::string& path, bool sql2000) {
    // With CHECKSUM, the page checksums stored in the backup are checked again while it is read.
    return "RESTORE VERIFYONLY FROM DISK = " + quoteUnicodeLiteral(path) +
           (sql2000 ? " WITH STATS = 10" : " WITH CHECKSUM, STATS = 10");
}
std::string backupHeader(const std::string& path) {
    // Returns one row per backup set in the file.
    return "RESTORE HEADERONLY FROM DISK = " + quoteUnicodeLiteral(path);
}
std::string databaseStatus(const std::string& name) {
    // DATABASEPROPERTYEX returns ONLINE for a database that is available.
    return "select DATABASEPROPERTYEX(" + quoteUnicodeLiteral(name) + ",'Status') as status";
}
std::string defaultBackupPathProperty() {
    // SERVERPROPERTY returns NULL on servers that do not know this property.
    return "select SERVERPROPERTY('InstanceDefaultBackupPath') as folder";
}
std::string registryBackupDirectory() {
    // xp_instance_regread maps this key to the running instance's own registry path before reading
    // BackupDirectory.
    return "exec master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
           "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory'";
}
std::string masterDataFile() {
    // Gives the path of master's primary data file on the server's machine.
    return "select filename from master..sysdatabases where name=N'master'";
}

}  // namespace qk::deletion::sql
