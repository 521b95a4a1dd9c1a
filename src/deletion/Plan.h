#pragma once
// The deletion plan: everything a run will change, known before the user says yes.
//
// The driver builds the plan by running the deletion procedures in planning mode:
// reads go to the server as usual, and every change (a changing statement, the
// begin and commit of a transaction, restricting and dropping a database, removing
// a folder, stopping and starting the task service) is recorded as a step instead of
// being done. The run then does exactly these steps: before each change it compares
// what it is about to do with the next step of the plan, and stops before the first
// difference. After the run every step carries its outcome, and the plan is the body
// of the report.
//
// Everything here is UTF-8 text and plain values; nothing refers to a window.
#include <cstdint>
#include <string>
#include <vector>

namespace qk::deletion {

// What a step changes.
enum class StepKind {
    Statement,         // a statement that deletes or marks rows
    BeginTransaction,  // the transaction of one account's or year's system rows
    CommitTransaction,
    RestrictDatabase,  // single user (SQL Server 2000: dbo use only) before the drop
    DropDatabase,
    RemoveFolder,  // a folder the drops leave empty
    StopService,   // the ERP task service around a V9N run
    StartService,
    BackupDatabase,  // BACKUP DATABASE … TO DISK, before a database of the row is dropped
    VerifyBackup,    // RESTORE VERIFYONLY of that file; the drops wait for both
};

enum class StepOutcome {
    NotReached,  // the run ended (failed or stopped) before it
    Done,
    Failed,      // `error` holds the server's (or the system's) text
    RolledBack,  // done, then undone with its transaction when a later step failed
};

// One change, in the order the run makes it.
struct PlanStep;
// The step in words for messages: the statement itself, "开始事务", "删除空文件夹 <folder>" ….
std::string DescribeStep(const PlanStep& step);

struct PlanStep {
    StepKind kind = StepKind::Statement;
    // The statement as it is sent (Statement, RestrictDatabase, DropDatabase); the
    // T-SQL of a transaction step ("BEGIN TRANSACTION", "COMMIT TRANSACTION"); the
    // folder (RemoveFolder); the service name (StopService, StartService).
    std::string text;
    int row = -1;                // index into Plan::rows; -1 for the service steps
    std::string database;        // Statement: the system database; Restrict/Drop: the database
    std::string table;           // Statement: the table it changes
    std::string file;            // BackupDatabase, VerifyBackup: the backup file
    std::int64_t rowCount = -1;  // Statement: the rows it deletes or marks

    StepOutcome outcome = StepOutcome::NotReached;
    std::string error;
};

// Registration rows of one table that a row of the grid removes (or marks).
struct TableRows {
    std::string database;  // "QXSystem" or "QXTSystem"
    std::string table;
    std::int64_t rows = 0;
    bool marksOnly = false;  // UA_Period: the year's rows are marked deleted, not removed
};

struct DatabaseFile {
    std::string path;        // as the server lists it (sysaltfiles / sys.master_files)
    std::int64_t bytes = 0;  // size in 8 KB pages × 8192
};

// How the core treats a database name. The list lives in ProtectionOf.
enum class Protection {
    None,
    NeedsTypedName,  // the ERP's system databases: dropped only when the user typed the name
    Refused,         // master, model, msdb, tempdb, distribution, ReportServer%, SSISDB
};
Protection ProtectionOf(const std::string& databaseName);
// Database names compared as the server compares them (case and trailing blanks ignored).
bool SameDatabaseName(const std::string& a, const std::string& b);
std::string DatabaseNameKey(const std::string& name);  // equal keys: the same database

struct PlannedDatabase {
    std::string name;
    std::vector<DatabaseFile> files;
    std::int64_t bytes = 0;  // sum of the files
    int sessions = 0;        // connections to it, which the drop will end
    Protection protection = Protection::None;
};

// A backup the run takes before it drops a database (on the database server's machine).
struct PlannedBackup {
    std::string database;
    std::string file;
    std::int64_t expectedBytes = 0;  // the database's size
    std::int64_t bytes = -1;         // after the run: the backup's size (-1: not taken)
};

enum class RowKind { Database, PlusAccount, Account, AccountYear };

// One ticked row of the grid and what deleting it changes.
struct PlanRow {
    int gridRow = 0;
    RowKind kind = RowKind::Database;
    std::string status;   // the status line the run shows for it ("正在删除账套:[001]…")
    std::string account;  // account number (empty for a plain database)
    std::string name;     // account name, or the database for a plain or P+ row
    std::vector<std::string> years;  // AccountYear: the years deleted (a V9N span: each)
    // The year view's "every year ticked" rule turned this row into the deletion of the
    // whole account; `wholeAccountWords` says so for the user.
    bool wholeAccount = false;
    std::string wholeAccountWords;

    std::vector<TableRows> tables;
    std::vector<PlannedDatabase> databases;
    std::vector<std::string> folders;
    std::vector<PlannedBackup> backups;  // all of them before the row's first change

    StepOutcome outcome = StepOutcome::NotReached;  // Done when every step of it was done
};

struct PlanTotals {
    int databases = 0;
    std::int64_t rows = 0;   // registration rows removed or marked
    std::int64_t bytes = 0;  // size of the databases dropped
    int sessions = 0;
    int folders = 0;
    int backups = 0;
    std::int64_t backupBytes = 0;  // expected: the sizes of the databases backed up
};

struct Plan {
    std::string server;
    std::string login;
    std::string type;            // cType
    std::string productVariant;  // "V9N" or ""
    bool deleteDatabases = false;
    std::string plannedAt;  // "yyyy-MM-dd HH:mm:ss", local time

    std::vector<PlanRow> rows;
    std::vector<PlanStep> steps;  // every change in order, the service steps included
    bool stopsService = false;    // the task service is stopped before and started after
    // Backups before the drops: the folder on the server's machine ("" = no backups) and
    // the time stamp in every file name.
    std::string backupFolder;
    std::string backupStamp;
    bool backupPlainForms = false;  // SQL Server 2000: without COPY_ONLY and CHECKSUM

    // The protected ERP system databases the plan drops: the user has to type each name.
    std::vector<std::string> namesToConfirm;

    PlanTotals totals() const;
    bool empty() const { return steps.empty(); }
};

// The user's answer to the confirmation of a plan. `typedNames` are the database
// names the user typed; a database in Plan::namesToConfirm is dropped only when its
// name is among them (compared as the server compares names).
struct PlanAnswer {
    bool yes = false;
    std::vector<std::string> typedNames;
    // The backup folder the user confirmed; "" keeps the plan's.
    std::string backupFolder;
};

// The first line of the confirmation, above the plan.
inline constexpr const char* kConfirmQuestion = "重要提示:数据库删除后将不可恢复，确认操作吗？";
// How the failure text of a run begins that stopped because the server no longer
// matches its plan (the callers that must tell it from a failing statement look for it).
inline constexpr const char* kPlanDiffers = "服务器上的情况与删除计划不同";

// The plan as a T-SQL script a DBA can read or run: a comment head, then one batch per
// step in order, each followed by "GO". Folder and service steps stand as comments.
std::string PlanScript(const Plan& plan);
// The plan as readable text: per row its tables, databases and folders, then totals.
std::string PlanText(const Plan& plan);

// How a run ended, for the report.
enum class RunEnd { Succeeded, Failed, Stopped };

struct RunSummary {
    RunEnd end = RunEnd::Succeeded;
    std::string message;    // the failure text shown to the user
    std::string startedAt;  // "yyyy-MM-dd HH:mm:ss"
    std::string finishedAt;
    double seconds = 0;
};

// The report: server, login, time, the plan with each step's outcome, totals, duration.
std::string ReportText(const Plan& plan, const RunSummary& summary);

// "<documents>/清库助手/清库报告-<stamp>.txt" (stamp "yyyyMMdd-HHmmss", local time);
// when that file exists already, "-2", "-3" … before ".txt". The documents folder is
// config::DocumentsFolder().
std::string ReportPath(const std::string& documentsFolder, const std::string& stamp);

}  // namespace qk::deletion
