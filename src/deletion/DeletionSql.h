#pragma once
// Every statement the deletion procedures send, built in one place. Values are
// quoted here and nowhere else: database names as [name] in DROP/ALTER DATABASE and
// as Unicode literals N'…' in lookups and sp_dboption, text values with their single
// quotes doubled, LIKE patterns with "[", "%" and "_" of the values matched literally.
#include <string>

namespace qk::deletion::sql {

// A catalogue name as it stands in a statement: unchanged when it is a plain
// identifier, otherwise bracketed.
std::string objectName(const std::string& name);

// Drop primitives.
std::string databaseExistsCondition(const std::string& name);  // for master..sysdatabases
std::string userAccessOf(const std::string& name);             // field "access": MULTI_USER, …
std::string setSingleUser(const std::string& name);
std::string setMultiUser(const std::string& name);
std::string setRestrictedUser(const std::string& name);
std::string setDboUseOnly2000(const std::string& name);
std::string clearDboUseOnly2000(const std::string& name);
std::string setSingleUser2000(const std::string& name);
std::string dropDatabase(const std::string& name);
// What the plan shows of the databases it drops, read once for all databases: the
// files ("name", "filename", "size" in 8 KB pages) and the sessions connected to each
// ("name", "sessions").
std::string databaseFiles();
std::string databaseSessions();

// Company account (QXSystem).
std::string accountRegisteredCondition(const std::string& account);  // for UA_Account
std::string holdAuthColumnCheck();
std::string deleteHoldAuth(const std::string& account);
std::string discoverAccountTables();
std::string systemForeignKeys();  // (cchild, cparent) pairs of QXSystem's user tables
std::string deleteAccountRows(const std::string& table, const std::string& column,
                              const std::string& account);
std::string tableCondition(const std::string& table);  // for QXSystem..sysobjects
std::string deleteOrphanBackupPlans();
std::string deleteOrphanTaskLogs();
std::string messageColumnCheck();
std::string deleteMessages(const std::string& account);
std::string deleteAccountRegister(const std::string& account);
// The databases the ERP's naming gives an account: qxdata_<account>_<four-digit year>
// and QXMeta_<account>.
std::string accountDatabases(const std::string& account);
// Names that only look like them (qxdata_<account>_old, QXMeta_<account>_copy …).
std::string accountLookAlikes(const std::string& account);

// Account-year (QXSystem).
std::string yearDatabases(const std::string& account, const std::string& year);
std::string discoverYearColumns();
std::string deleteYearRows(const std::string& table, const std::string& accountColumn,
                           const std::string& yearColumn, const std::string& account,
                           const std::string& year);
std::string markYearDeleted(const std::string& account, const std::string& year);

// P+ account (QXTSystem).
std::string plusRegisteredCondition(const std::string& databaseName);  // for EAP_Account
std::string plusBackUpColumnCheck();
std::string plusDeleteBackUp(const std::string& databaseName);
std::string plusBackupPlansColumnCheck();
std::string plusDeleteBackupPlans(const std::string& databaseName);
std::string plusBackupPlanColumnCheck();
std::string plusDeleteOrphanBackupPlans();
std::string plusPeriodColumnCheck();
std::string plusDeletePeriods(const std::string& databaseName);
std::string plusCarryForwardColumnCheck();
std::string plusDeleteCarryForward(const std::string& databaseName);
std::string plusDeleteAccount(const std::string& databaseName);
std::string plusDatabase(const std::string& databaseName);
// The register rows of an account number, compared whole (field "dsname").
std::string plusDatabasesOfAccount(const std::string& accountNumber);

// Backups before a drop. SQL Server 2000 knows neither COPY_ONLY nor CHECKSUM.
// BACKUP DATABASE [name] TO DISK = N'path' WITH COPY_ONLY, CHECKSUM, INIT, STATS = 10
std::string backupDatabase(const std::string& name, const std::string& path, bool sql2000);
// RESTORE VERIFYONLY FROM DISK = N'path' WITH CHECKSUM, STATS = 10
std::string verifyBackup(const std::string& path, bool sql2000);
std::string backupHeader(const std::string& path);    // RESTORE HEADERONLY: column BackupSize
std::string databaseStatus(const std::string& name);  // field "status": ONLINE, OFFLINE, …
// Where the server keeps backups by default: field "folder" (NULL before SQL Server 2019),
// the registry value (columns Value, Data; no row when unset), master's data file
// (field "filename").
std::string defaultBackupPathProperty();
std::string registryBackupDirectory();
std::string masterDataFile();

}  // namespace qk::deletion::sql
