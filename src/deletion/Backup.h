#pragma once
// Backups before a drop: BACKUP DATABASE into a file in a folder on the database
// server's machine (the server writes it), then RESTORE VERIFYONLY of that file, for every
// database a row drops before the row changes anything. Also where the server keeps
// backups by default. Errors travel as results and `msg`, like every deletion procedure.
#include <functional>
#include <string>
#include <vector>

namespace qk::db {
class Connection;
struct DiagRecord;
}  // namespace qk::db

namespace qk::deletion {

class Changes;
struct Plan;

// How a run backs up the databases it drops.
struct BackupOptions {
    bool enabled = false;
    std::string folder;      // on the server's machine, as the server sees it
    std::string stamp;       // "yyyyMMdd_HHmmss", the same in every file name of a run
    int timeoutSeconds = 0;  // query time-out of BACKUP and RESTORE VERIFYONLY; 0 = none
    // The running statement's STATS progress (10, 20 … 100), as the server reports it.
    std::function<void(const std::string& database, bool verifying, int percent)> progress;
};

// "<folder>\<database>_<stamp>.bak" with the folder's own separator ("/" for a folder
// written with slashes only) and "_" for the characters a file name cannot hold.
std::string BackupFilePath(const std::string& folder, const std::string& database,
                           const std::string& stamp);

// The message for a database that cannot be backed up in its state (OFFLINE, SUSPECT …),
// or "" when the state allows a backup (ONLINE).
std::string UnavailableForBackupMessage(const std::string& database, const std::string& status);

// The percent of a "N percent processed." message (3211), or -1 for any other message.
int BackupPercent(const db::DiagRecord& message);

// When the changes' backups are on: backs up each database into BackupFilePath(…) and
// verifies the file (SQL Server 2000: without COPY_ONLY and CHECKSUM), all of them
// before the caller drops any. Reads each database's state first: one that is not
// ONLINE fails with UnavailableForBackupMessage before anything is sent for it. False
// with the reason in msg (the server's own text, never just "… terminating abnormally.").
bool BackUpDatabases(const std::vector<std::string>& names, Changes& changes, std::string& msg,
                     std::string& sqlVersion);
// The same for one database on its own, whatever options.enabled says.
bool BackupDatabase(const std::string& name, const BackupOptions& options, db::Connection& conn,
                    std::string& msg, std::string& sqlVersion);

// Points the plan's backups at another folder (the user changed it in the confirmation):
// its folder, the statements of its backup steps and the files of its rows.
void RetargetBackups(Plan& plan, const std::string& folder);

// The server's default backup folder: SERVERPROPERTY('InstanceDefaultBackupPath') (SQL
// Server 2019 and later), else the registry's BackupDirectory (xp_instance_regread),
// else the folder of master's data file; without a trailing separator. "" when none
// of them gives one.
std::string DefaultBackupFolder(db::Connection& conn);

}  // namespace qk::deletion
