#pragma once
// The one way the deletion procedures change anything: a statement that deletes or
// marks rows, the begin and commit of a transaction, backing up a database and verifying
// the backup, restricting and dropping a database, removing a folder the drops left
// empty, stopping and starting the task service. Reads go straight to conn().
//
// Direct    every change is made at once (the procedures called on their own).
// Planning  every change is appended to the plan as a step and not made. Row
//           statements are sent inside the planning transaction, which is always
//           rolled back, so that the plan holds the rows each one changes as the run
//           will find them; databases, folders and services are never touched.
// Running   each change is first compared with the plan's next step. When it differs
//           (another statement, another database, another row count) it is not made
//           and the change fails with a text that says what differed; otherwise it is
//           made and the step gets its outcome.
//
// A database that ProtectionOf refuses is never restricted or dropped, whatever the
// mode; one that needs its name typed is dropped only when the name is among the
// typed names (Planning records it in Plan::namesToConfirm instead).
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "deletion/Backup.h"
#include "deletion/Plan.h"

namespace qk::db {
class Connection;
struct DbError;
}  // namespace qk::db

namespace qk::deletion {

enum class ChangeMode { Direct, Planning, Running };

// The system table a row statement changes.
struct StatementTarget {
    std::string database;  // "QXSystem" or "QXTSystem"
    std::string table;
    bool marksOnly = false;
};

class Changes {
public:
    explicit Changes(db::Connection& conn);  // Direct
    Changes(db::Connection& conn, ChangeMode mode, Plan& plan,
            std::vector<std::string> typedNames = {});
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    db::Connection& conn() { return conn_; }
    ChangeMode mode() const { return mode_; }

    // The plan row the following steps belong to (-1: none, as for the service).
    void setRow(int row) { row_ = row; }
    int row() const { return row_; }

    // Planning: opens the planning transaction / rolls it back. False with msg when the
    // server refuses.
    bool beginPlanning(std::string& msg);
    void endPlanning();

    bool statement(const std::string& sql, const StatementTarget& target, std::string& msg);
    bool beginTransaction(std::string& msg);
    bool commitTransaction(std::string& msg);
    // After a failure inside the transaction: not a step of the plan.
    void rollbackTransaction();

    // False with the refusal when the database must not be dropped in this run.
    bool mayDrop(const std::string& name, std::string& msg) const;
    // Planning: true when an earlier step of the plan already drops the database.
    bool dropsEarlier(const std::string& name) const;
    bool restrictDatabase(const std::string& name, const std::string& sql, std::string& msg);
    bool dropDatabase(const std::string& name, const std::string& sql, std::string& msg);
    // After a failed drop: lifts the restriction again; not a step of the plan.
    void liftRestriction(const std::string& sql);

    // Backups before drops (off unless set; planning and running get the same options).
    void setBackup(BackupOptions options) { backup_ = std::move(options); }
    const BackupOptions& backup() const { return backup_; }
    // BACKUP DATABASE (kind BackupDatabase) or RESTORE VERIFYONLY (VerifyBackup) of
    // `database` and `file`, with the backup's own time-out and its progress. Running:
    // a verified backup's size is read back into the plan.
    bool backupStep(StepKind kind, const std::string& database, const std::string& file,
                    const std::string& sql, std::string& msg);

    // Removes the folder that holds filePath when the drops left it empty (its result,
    // like that of config::RemoveEmptyFolder, is for information only).
    void removeEmptyFolder(const std::string& filePath, std::string& msg);

    bool stopService(const std::string& name, std::string& msg);
    // Started again on every way out: after a failed run it is not compared with the plan.
    bool startService(const std::string& name, std::string& msg);

    // Running: true when every step of the plan up to `row`'s last one was reached; the
    // text of the first step left over goes into msg otherwise.
    bool rowComplete(int row, std::string& msg) const;

private:
    // Running: the plan's next step when it is `wanted`, else null (msg says why).
    PlanStep* expect(const PlanStep& wanted, std::string& msg);
    PlanStep& record(PlanStep step);
    bool serverChange(PlanStep wanted, const std::function<bool(db::DbError&)>& send,
                      std::string& msg);
    bool finish(PlanStep* step, bool ok, const std::string& msg);
    void noteDatabase(const std::string& name);
    bool folderWillBeEmpty(const std::string& folder);
    void readServerFacts();
    bool sendWatched(const std::string& database, bool verifying, const std::string& sql,
                     std::string& msg);
    void noteBackupSize(const PlanStep& verified);
    bool typed(const std::string& name) const;

    db::Connection& conn_;
    ChangeMode mode_;
    Plan* plan_ = nullptr;
    std::vector<std::string> typedNames_;
    int row_ = -1;
    BackupOptions backup_;
    std::size_t next_ = 0;  // Running: the plan's next step
    // Planning: the files of the databases dropped and the folders removed (config::PathKey).
    std::set<std::string> gone_;
    // Planning: files and sessions of every database (by DatabaseNameKey), read at the
    // first drop; folder listings (by PathKey), read at the first look. Nothing the
    // planning does changes them.
    bool factsRead_ = false;
    std::map<std::string, std::vector<DatabaseFile>> files_;
    std::map<std::string, int> sessions_;
    std::map<std::string, std::vector<std::string>> listings_;
};

}  // namespace qk::deletion
