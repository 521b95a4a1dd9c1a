// BACKUP DATABASE and RESTORE (DATABASE, VERIFYONLY, HEADERONLY, FILELISTONLY) with the
// messages SQL Server sends, and the procedures around them:
//
//   exec master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE',
//        N'Software\Microsoft\MSSQLServer\MSSQLServer', N'BackupDirectory'
//       One row (Value, Data) with the instance's default backup folder; no row when the
//       value is missing; message 22001 for another key. SERVERPROPERTY
//       ('InstanceDefaultBackupPath') gives the same folder on version 15 and later.
//   exec sp_standin_backup_folder [N'<folder>']
//       Sets that registry value; without a folder (or NULL, or '') removes it.
//   exec sp_standin_backup_fault N'<database>', N'fail' [, <percent>]
//       The next backup of the database fails once it reaches that share (default 50) as
//       a full disk makes it fail (3202, 3013); the unfinished file stays behind.
//   exec sp_standin_backup_fault N'<database>', N'slow', <milliseconds>
//       Every backup and restore of the database waits that long after each STATS step.
//   exec sp_standin_corrupt_backup N'<file>' [, N'page' | N'header' | N'truncate']
//       Damages a backup file: flips bytes in its middle (found by checksums), spoils its
//       media mark, or cuts it in half.
// sp_standin_reset also gives back the default folder and forgets these faults.
//
// Devices and database files: a backslash is a path separator here (as on SQL Server on
// Linux), and a device without a folder lies in the default backup folder. STATS messages
// reach the client while the statement runs (SessionImpl::reportProgress).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/BackupImage.h"
#include "engine/BackupMedia.h"
#include "engine/Exec.h"
#include "engine/Messages.h"
#include "engine/Sql.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

// Runs BACKUP DATABASE and the RESTORE forms against the server's catalogue and backup media.
// readOptions turns the WITH list into MediaOptions, checked against kOptionRules for the
// statement and server version. runBackup exports the database image, writes a set header, then
// writes the pages in STATS shares through runSteps. runRestore reads one set (readSet) and lists
// it, verifies it, or has restoreDatabase check targets and swap the catalogue and files. STATS
// steps and slow-fault waits run with the server lock released (Unlocked), so restoreDatabase
// repeats its checks after them. Faults registered by the procedures are looked up by folded
// database name and, for "fail", used up.
struct MediaOptions {
    bool init = false;
    bool copyOnly = false;
    bool checksum = false;
    bool noChecksum = false;
    bool replace = false;
    bool noRecovery = false;
    std::optional<int> stats;
    int file = 1;
    std::string name;
    std::string description;
};

// The WITH options each statement knows, and the release that brought them.
struct OptionRule {
    // Compared exactly against the parsed option name, so the parser must hand over upper-case
    // names.
    const char* name;
    // The lowest server major version that accepts the option; knownOption rejects it on older
    // servers.
    int sinceMajor;
    bool backup;
    bool restore;
};

// Options listed here but not handled in readOptions, such as NOINIT or COMPRESSION, are accepted
// and then have no effect.
const OptionRule kOptionRules[] = {
    {"INIT", 8, true, false},
    {"NOINIT", 8, true, false},
    {"FORMAT", 8, true, false},
    {"NOFORMAT", 8, true, false},
    {"SKIP", 8, true, false},
    {"NOSKIP", 8, true, false},
    {"NAME", 8, true, false},
    {"DESCRIPTION", 8, true, false},
    {"MEDIADESCRIPTION", 8, true, false},
    {"RETAINDAYS", 8, true, false},
    {"EXPIREDATE", 8, true, false},
    {"COPY_ONLY", 9, true, false},
    {"COMPRESSION", 10, true, false},
    {"NO_COMPRESSION", 10, true, false},
    {"STATS", 8, true, true},
    {"MEDIANAME", 8, true, true},
    {"REWIND", 8, true, true},
    {"NOREWIND", 8, true, true},
    {"UNLOAD", 8, true, true},
    {"NOUNLOAD", 8, true, true},
    {"BLOCKSIZE", 8, true, true},
    {"BUFFERCOUNT", 9, true, true},
    {"MAXTRANSFERSIZE", 9, true, true},
    {"CHECKSUM", 9, true, true},
    {"NO_CHECKSUM", 9, true, true},
    {"CONTINUE_AFTER_ERROR", 9, true, true},
    {"STOP_ON_ERROR", 9, true, true},
    {"FILE", 8, false, true},
    {"REPLACE", 8, false, true},
    {"RECOVERY", 8, false, true},
    {"NORECOVERY", 8, false, true},
    {"LOADHISTORY", 8, false, true},
    {"KEEP_REPLICATION", 8, false, true},
    {"RESTRICTED_USER", 8, false, true},
};

// False both for a name missing from the table and for a listed option used in the wrong statement
// or on a server older than its release.
bool knownOption(const std::string& name, bool backup, int major) {
    for (const OptionRule& rule : kOptionRules) {
        if (name == rule.name)
            return (backup ? rule.backup : rule.restore) && major >= rule.sinceMajor;
    }
    return false;
}

// A 64-bit number is narrowed to int; text goes through atoi, so non-numeric text yields 0 rather
// than the fallback. Any other value type yields the fallback.
int intValue(const std::optional<Value>& value, int fallback) {
    if (!value) return fallback;
    if (const auto* number = std::get_if<std::int64_t>(&*value)) return static_cast<int>(*number);
    if (const auto* text = std::get_if<std::string>(&*value)) return std::atoi(text->c_str());
    return fallback;
}

// An absent or non-text value gives an empty string.
std::string textValue(const std::optional<Value>& value) {
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string();
}

// 155 for an option the statement (or this release) does not know.
bool readOptions(ExecContext& ctx, const std::vector<tsql::MediaOption>& written, bool backup,
                 MediaOptions& options) {
    // Options are handled in written order, and the first unknown one stops the statement, so
    // later options are never read.
    for (const tsql::MediaOption& option : written) {
        if (!knownOption(option.name, backup, ctx.server.majorVersion())) {
            ctx.fail(msg::make(155, {option.name, backup ? "BACKUP" : "RESTORE"}));
            return false;
        }
        const std::string& name = option.name;
        // FORMAT sets the same flag as INIT, so either one makes BackupWriter::open start the
        // device afresh.
        if (name == "INIT" || name == "FORMAT")
            options.init = true;
        else if (name == "COPY_ONLY")
            options.copyOnly = true;
        else if (name == "CHECKSUM")
            options.checksum = true;
        else if (name == "NO_CHECKSUM")
            options.noChecksum = true;
        else if (name == "REPLACE")
            options.replace = true;
        else if (name == "NORECOVERY")
            options.noRecovery = true;
        else if (name == "STATS")
            options.stats = std::clamp(intValue(option.value, 10), 1, 100);
        else if (name == "FILE")
            options.file = intValue(option.value, 1);
        else if (name == "NAME")
            options.name = textValue(option.value);
        else if (name == "DESCRIPTION")
            options.description = textValue(option.value);
    }
    // Repeated options overwrite: with two STATS options, the last value wins.
    return true;
}

// The error, then 3013 with the statement's words ("BACKUP DATABASE", "VERIFY DATABASE" …).
void terminate(ExecContext& ctx, const std::string& words, const ServerMessage& error) {
    // The specific error comes first, so the client sees the cause before the generic 3013 line.
    ctx.fail(error);
    ctx.fail(msg::make(3013, {words}));
}

// Formats the OS error as code then text in brackets, for example ENOSPC's number followed by its
// text in parentheses.
std::string osError(const MediaError& error) {
    return std::to_string(error.osError) + "(" + error.osText + ")";
}

// position only feeds 4038, the missing-set message; every fault not listed falls back to 3241 for
// the device.
ServerMessage mediaMessage(const MediaError& error, const std::string& device, int position) {
    switch (error.fault) {
        case MediaFault::CannotOpen: return msg::make(3201, {device, osError(error)});
        case MediaFault::EndOfFile: return msg::make(3203, {device, osError(error)});
        case MediaFault::WriteFailed: return msg::make(3202, {device, osError(error)});
        case MediaFault::NoSuchSet: return msg::make(4038, {std::to_string(position), device});
        case MediaFault::Damaged: return msg::make(3189);
        default: return msg::make(3241, {device});
    }
}

// The system databases get fixed logical names. Any other database keeps its name as written, for
// example Sales gives Sales and Sales_log.
std::pair<std::string, std::string> logicalNames(const DatabaseInfo& db) {
    const std::string name = foldName(db.name);
    if (name == "master") return {"master", "mastlog"};
    if (name == "tempdb") return {"tempdev", "templog"};
    if (name == "model") return {"modeldev", "modellog"};
    if (name == "msdb") return {"MSDBData", "MSDBLog"};
    return {db.name, db.name + "_log"};
}

// Why a database cannot be backed up now, if it cannot.
std::optional<ServerMessage> unavailable(ExecContext& ctx, const DatabaseInfo& db) {
    // tempdb is refused before its state is looked at. Only after the state checks does
    // accessError decide whether this session may use the database.
    if (foldName(db.name) == "tempdb") return msg::make(3147);
    switch (db.state) {
        case Offline: return msg::make(942, {db.name});
        case Suspect: return msg::make(926, {db.name});
        case Restoring: return msg::make(927, {db.name});
        case Recovering: return msg::make(922, {db.name});
        case RecoveryPending: return msg::make(945, {db.name});
        case Emergency: return msg::make(3033);
        default: return accessError(ctx.server, db, ctx.session);
    }
}

// STATS = n reports after every n percent and at 100; without STATS there is one step.
std::vector<int> progressSteps(const std::optional<int>& stats) {
    // For STATS = 30 the steps are 30, 60, 90, 100. For STATS = 100 or no STATS there is only 100;
    // readOptions keeps the step at 1 or more, so the loop ends.
    std::vector<int> steps;
    if (stats) {
        for (int percent = *stats; percent < 100; percent += *stats) steps.push_back(percent);
    }
    steps.push_back(100);
    return steps;
}

// Faults are stored with folded names, so the database is folded before comparing. Only the first
// match is returned, and useUp erases just that one, leaving any duplicates for later statements.
std::optional<BackupFault> findFault(Server& server, const std::string& database,
                                     BackupFault::Kind kind, bool useUp) {
    auto& faults = server.backup().faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->kind != kind || it->database != foldName(database)) continue;
        BackupFault fault = *it;
        if (useUp) faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Releases the server while a backup or restore writes, waits or talks to the client.
class Unlocked {
public:
    // The running session is cleared before the lock is released, so no other session can see this
    // one as running while it holds nothing.
    explicit Unlocked(ExecContext& ctx) : ctx_(ctx) {
        ctx_.server.setRunning(nullptr);
        ctx_.lock.unlock();
    }
    // Relocks before marking the session running again: the reverse of the constructor's order.
    // Because this is a destructor, every early return from an unlocked section gets the lock
    // back.
    ~Unlocked() {
        ctx_.lock.lock();
        ctx_.server.setRunning(&ctx_.session);
    }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    // Held by reference; the Unlocked object must not outlive the context.
    ExecContext& ctx_;
};

// Waits (unlocked) ms milliseconds; false when the statement was cancelled meanwhile.
bool pause(ExecContext& ctx, int ms) {
    // A negative wait counts as zero. A cancellation arriving during the wait is noticed within
    // about 5 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (Clock::now() < deadline && !ctx.session.stopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked again after the loop, so even a zero wait reports a cancellation already requested.
    return !ctx.session.stopRequested();
}

// Reports each STATS step (unlocked): work(percent) does that step's share first.
// False when the work failed or the statement was cancelled (cancelled then set).
bool runSteps(ExecContext& ctx, const MediaOptions& options, int slowMs,
              const std::function<bool(int percent)>& work, bool& cancelled) {
    // The lock stays released for the whole loop, so work runs unlocked too and must not touch
    // shared server state.
    Unlocked unlocked(ctx);
    for (int percent : progressSteps(options.stats)) {
        // A failing work step returns without setting cancelled; the caller tells this case apart
        // and reports the media error itself.
        if (!work(percent)) return false;
        // 3211 goes out only under STATS, through reportProgress, so the client gets it while the
        // statement still runs.
        if (options.stats) ctx.session.reportProgress(msg::make(3211, {std::to_string(percent)}));
        if (!pause(ctx, slowMs)) {
            cancelled = true;
            return false;
        }
    }
    return true;
}

// Rounds to three places, for example 1.23456 gives "1.235".
std::string threeDecimals(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

// 4035 per file, then 3014 with the pages, the time and the rate.
void reportProcessed(ExecContext& ctx, const std::string& words, const std::string& database,
                     const std::vector<BackupFileInfo>& files, int position,
                     Clock::time_point started) {
    // One 4035 per file in header order; total is the sum of their pages.
    std::int64_t total = 0;
    for (const BackupFileInfo& file : files) {
        ctx.out.messages.push_back(msg::make(4035, {std::to_string(file.pages), database,
                                                    file.logicalName, std::to_string(position)}));
        total += file.pages;
    }
    // Kept at 1 ms or more, so a very fast run never divides by zero.
    const double seconds =
        std::max(0.001, std::chrono::duration<double>(Clock::now() - started).count());
    // MB per second: total pages times the page size, divided by 1048576, divided by the seconds.
    const double rate = static_cast<double>(total) * kBackupPageBytes / 1048576.0 / seconds;
    ctx.out.messages.push_back(msg::make(
        3014, {words, std::to_string(total), threeDecimals(seconds), threeDecimals(rate)}));
}

// Start and finish share one timestamp. The data file's page count comes from the encoded image
// size, and the log file is always recorded as one page.
BackupSetHeader setHeader(Server& server, const DatabaseInfo& db, const MediaOptions& options,
                          std::uint64_t imageBytes) {
    BackupSetHeader header;
    header.databaseName = db.name;
    header.backupName = options.name;
    header.description = options.description;
    header.serverName = server.serverName();
    header.productVersion = server.productVersion();
    header.databaseCreated = db.created;
    header.backupStart = currentTimestamp();
    header.backupFinish = header.backupStart;
    header.copyOnly = options.copyOnly;
    header.checksums = options.checksum;
    header.readOnly = db.readOnly;
    header.imageBytes = imageBytes;
    const auto [dataName, logName] = logicalNames(db);
    const auto pages = static_cast<std::int64_t>(BackupWriter::pageCount(imageBytes));
    header.files = {{dataName, db.dataFile, 'D', pages}, {logName, db.logFile, 'L', 1}};
    return header;
}

// Reads one set of the device for RESTORE; fails the statement with SQL Server's errors.
bool readSet(ExecContext& ctx, const std::string& words, const std::string& device,
             const MediaOptions& options, BackupSetHeader& header, std::string& image) {
    // devicePath places a device without a folder in the default backup folder.
    MediaError error;
    const std::string path = ctx.server.backup().devicePath(device);
    // Checksums are verified unless NO_CHECKSUM was given; options.file picks the set by its
    // position on the media.
    if (!readBackupSet(path, options.file, !options.noChecksum, header, image, error)) {
        // Only RESTORE DATABASE reports damage as 3183. It names the failing page and the first
        // set's database, or an empty name when even the headers cannot be read. Other RESTORE
        // forms get 3189 through mediaMessage.
        if (error.fault == MediaFault::Damaged && words == "RESTORE DATABASE") {
            std::vector<BackupSetHeader> headers;
            MediaError ignored;
            readBackupHeaders(path, headers, ignored);
            const std::string database =
                headers.empty() ? std::string() : headers.front().databaseName;
            terminate(ctx, words, msg::make(3183, {"1", std::to_string(error.page), database}));
        } else {
            terminate(ctx, words,
                      mediaMessage(error, ctx.server.backup().deviceName(device), options.file));
        }
        return false;
    }
    // WITH CHECKSUM on a set written without checksums fails with 3187, even when the set itself
    // reads without error.
    if (options.checksum && !header.checksums) {
        terminate(ctx, words, msg::make(3187));
        return false;
    }
    return true;
}

std::string restoreWords(tsql::RestoreKind kind) {
    switch (kind) {
        case tsql::RestoreKind::VerifyOnly: return "VERIFY DATABASE";
        case tsql::RestoreKind::HeaderOnly: return "RESTORE HEADERONLY";
        case tsql::RestoreKind::FileListOnly: return "RESTORE FILELIST";
        default: return "RESTORE DATABASE";
    }
}

// Text columns are NVarChar with the given length; number columns carry length 0.
ResultColumn textColumn(const char* name, int chars) {
    return {name, ColumnType::NVarChar, chars};
}
ResultColumn numberColumn(const char* name, ColumnType type) {
    return {name, type, 0};
}

void headerRows(ExecContext& ctx, const std::vector<BackupSetHeader>& sets) {
    ResultSet result;
    result.columns = {textColumn("BackupName", 128),
                      textColumn("BackupDescription", 255),
                      numberColumn("BackupType", ColumnType::Int),
                      numberColumn("Position", ColumnType::Int),
                      numberColumn("DeviceType", ColumnType::Int),
                      textColumn("UserName", 128),
                      textColumn("ServerName", 128),
                      textColumn("DatabaseName", 128),
                      textColumn("DatabaseCreationDate", 30),
                      numberColumn("BackupSize", ColumnType::BigInt),
                      textColumn("BackupStartDate", 30),
                      textColumn("BackupFinishDate", 30)};
    // Servers before major version 9 get neither checksum nor copy-only columns, and their rows
    // must leave out the same two values.
    if (ctx.server.majorVersion() >= 9) {
        result.columns.push_back(numberColumn("HasBackupChecksums", ColumnType::Int));
        result.columns.push_back(numberColumn("IsCopyOnly", ColumnType::Int));
    }
    for (const BackupSetHeader& set : sets) {
        std::vector<Value> row;
        // Values are pushed in column order. BackupType is always 1, DeviceType always 2 and
        // UserName always "sa", whatever the set holds.
        for (const std::string* text : {&set.backupName, &set.description}) row.emplace_back(*text);
        for (std::int64_t number : {std::int64_t{1}, std::int64_t{set.position}, std::int64_t{2}}) {
            row.emplace_back(number);
        }
        for (const char* text : {"sa", set.serverName.c_str(), set.databaseName.c_str(),
                                 set.databaseCreated.c_str()}) {
            row.emplace_back(std::string(text));
        }
        // BackupSize is the set's stored byte count.
        row.emplace_back(static_cast<std::int64_t>(set.setBytes));
        row.emplace_back(set.backupStart);
        row.emplace_back(set.backupFinish);
        if (ctx.server.majorVersion() >= 9) {
            // The bools become 0 or 1.
            row.emplace_back(std::int64_t{set.checksums});
            row.emplace_back(std::int64_t{set.copyOnly});
        }
        result.rows.push_back(std::move(row));
    }
    ctx.out.rows = std::move(result);
}

void fileListRows(ExecContext& ctx, const BackupSetHeader& header) {
    ResultSet result;
    result.columns = {textColumn("LogicalName", 128),
                      textColumn("PhysicalName", 260),
                      textColumn("Type", 1),
                      textColumn("FileGroupName", 128),
                      numberColumn("Size", ColumnType::BigInt),
                      numberColumn("FileId", ColumnType::BigInt)};
    // FileId counts from 1 in the header's file order.
    std::int64_t id = 1;
    for (const BackupFileInfo& file : header.files) {
        // Only data files ('D') get the PRIMARY filegroup; every other file gets NULL.
        const Value group = file.type == 'D' ? Value(std::string("PRIMARY")) : Value();
        // Size is in bytes: the page count times the backup page size.
        result.rows.push_back({file.logicalName, file.physicalName, std::string(1, file.type),
                               group, file.pages * static_cast<std::int64_t>(kBackupPageBytes),
                               id++});
    }
    ctx.out.rows = std::move(result);
}

// Where RESTORE DATABASE puts each file of the backup set: MOVE or the original path.
// Fails the statement (3234; 1834, 5133, 3142 with 3156, then 3119) when a file cannot go there.
bool restoreTargets(ExecContext& ctx, const BackupSetHeader& header,
                    const tsql::RestoreDatabase& statement, const DatabaseInfo* existing,
                    bool replace, std::vector<std::string>& targets) {
    const std::string words = "RESTORE DATABASE";
    // Every MOVE must name a file of the set (compared folded); the first unknown one ends the
    // statement at once with 3234.
    for (const tsql::FileMove& move : statement.moves) {
        const bool known =
            std::any_of(header.files.begin(), header.files.end(), [&](const BackupFileInfo& f) {
                return foldName(f.logicalName) == foldName(move.logicalName);
            });
        if (!known) {
            terminate(ctx, words, msg::make(3234, {move.logicalName, header.databaseName}));
            return false;
        }
    }
    // The remaining problems are collected for all files, so one statement can report several
    // files before the closing 3119.
    std::vector<ServerMessage> problems;
    targets.clear();
    for (const BackupFileInfo& file : header.files) {
        std::string path = file.physicalName;
        // When several MOVE clauses name the same file, the last one wins.
        for (const tsql::FileMove& move : statement.moves) {
            if (foldName(move.logicalName) == foldName(file.logicalName)) path = move.path;
        }
        path = withSlashes(path);
        targets.push_back(path);
        // A path that belongs to the database being replaced is never a conflict, neither with
        // itself nor with files left on disk.
        const bool ownedByTarget =
            existing && (existing->dataFile == path || existing->logFile == path);
        const DatabaseInfo* owner = nullptr;
        // The last other database using the path is named in 1834.
        for (const DatabaseInfo* db : ctx.server.databases().all()) {
            if ((db->dataFile == path || db->logFile == path) && !ownedByTarget) owner = db;
        }
        std::error_code ec;
        const auto parent = std::filesystem::path(path).parent_path();
        if (owner) {
            problems.push_back(msg::make(1834, {path, owner->name}));
            problems.push_back(msg::make(3156, {file.logicalName, path}));
        } else if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
            problems.push_back(
                msg::make(5133, {path, "3(The system cannot find the path specified.)"}));
            problems.push_back(msg::make(3156, {file.logicalName, path}));
        } else if (!ownedByTarget && !replace && std::filesystem::exists(path, ec)) {
            problems.push_back(msg::make(3142, {file.logicalName, path}));
        }
    }
    if (problems.empty()) return true;
    for (const ServerMessage& problem : problems) ctx.fail(problem);
    terminate(ctx, words, msg::make(3119));
    return false;
}

// Replaces the existing database (if any) by the backup's: catalogue, registry and files.
bool applyRestore(ExecContext& ctx, const std::string& name, const BackupSetHeader& header,
                  const DatabaseImage& image, const std::vector<std::string>& targets,
                  const std::optional<DatabaseInfo>& existing, const MediaOptions& options,
                  std::string& error) {
    // The restored database always gets a fresh dbid, even when it replaces an existing one.
    DatabaseInfo info;
    info.dbid = ctx.server.databases().nextId();
    info.name = name;
    info.dataFile = targets.at(0);
    // With a single target, the log file name is built from the data file path.
    info.logFile = targets.size() > 1 ? targets[1] : targets[0] + "_log.ldf";
    info.created = header.databaseCreated.empty() ? currentTimestamp() : header.databaseCreated;
    info.state = options.noRecovery ? Restoring : Online;
    info.readOnly = header.readOnly;
    sqlite3* handle = ctx.server.db();
    std::string ignored;
    // The catalogue drop and import share one savepoint, so a failure anywhere rolls both back.
    sql::exec(handle, "SAVEPOINT restoredb", ignored);
    // The old database's catalogue and registry entry go first; its dbid and files must not
    // collide with the insert.
    bool ok = !existing || (ctx.server.catalogue().dropAll(existing->dbid, error) &&
                            ctx.server.databases().erase(existing->dbid, error));
    ok = ok && ctx.server.databases().insert(info, error) &&
         ctx.server.catalogue().importImage(info.dbid, image, error);
    if (ok) {
        // Files are touched only after the catalogue work has succeeded, because the savepoint
        // cannot undo file removal.
        if (existing) removeDatabaseFiles(*existing);
        std::error_code ec;
        for (const std::string& target : targets) std::filesystem::remove(target, ec);  // REPLACE
        std::vector<ServerMessage> fileErrors;
        ok = createDatabaseFiles(info, fileErrors);
        if (!ok)
            error =
                fileErrors.empty() ? "cannot create the database files" : fileErrors.front().text;
    }
    // After a rollback the old catalogue is back, but its files were removed, so they are
    // recreated empty. Errors from that are dropped.
    if (!ok) {
        sql::exec(handle, "ROLLBACK TO restoredb; RELEASE restoredb", ignored);
        std::vector<ServerMessage> ignoredErrors;
        if (existing) createDatabaseFiles(*existing, ignoredErrors);
        return false;
    }
    // The savepoint is released only after files and catalogue have both succeeded.
    sql::exec(handle, "RELEASE restoredb", ignored);
    return true;
}

void restoreDatabase(ExecContext& ctx, const tsql::RestoreDatabase& statement,
                     const MediaOptions& options, bool& cancelled) {
    const std::string words = "RESTORE DATABASE";
    BackupSetHeader header;
    std::string bytes;
    // Only the first device is read; runRestore has already made sure there is exactly one.
    if (!readSet(ctx, words, statement.devices.front(), options, header, bytes)) return;
    DatabaseImage image;
    // An image that does not decode is reported as damage on page 1.
    if (!decodeImage(bytes, image)) {
        terminate(ctx, words, msg::make(3183, {"1", "1", header.databaseName}));
        return;
    }
    // Checked again after the STATS steps, which run unlocked.
    const auto plan = [&](std::optional<DatabaseInfo>& existing,
                          std::vector<std::string>& targets) {
        // The lambda keeps a copy of the found database rather than the pointer, since the pointer
        // may not stay valid across the unlocked steps.
        const DatabaseInfo* found = ctx.server.databases().find(statement.database);
        existing = found ? std::optional<DatabaseInfo>(*found) : std::nullopt;
        // Checks run in order. A system database is refused first. Then, without REPLACE, a
        // database of a different name than the backup's gets 3154. Then a database that is this
        // session's current one gets 3102, and one that other sessions use gets 3101.
        if (found && found->isSystem()) {
            terminate(ctx, words,
                      msg::custom(50000, 16, "SQL stand-in: system databases cannot be restored."));
        } else if (found && !options.replace &&
                   foldName(found->name) != foldName(header.databaseName)) {
            terminate(ctx, words, msg::make(3154, {found->name}));
        } else if (found && foldName(ctx.session.currentDatabase()) == foldName(found->name)) {
            terminate(ctx, words, msg::make(3102, {"RESTORE", found->name}));
        } else if (found && !ctx.server.usersOf(found->name, &ctx.session).empty()) {
            terminate(ctx, words, msg::make(3101));
        } else {
            return restoreTargets(ctx, header, statement, found, options.replace, targets);
        }
        return false;
    };
    std::optional<DatabaseInfo> existing;
    std::vector<std::string> targets;
    if (!plan(existing, targets)) return;
    const auto started = Clock::now();
    // The slow fault is looked up by the database name stored in the backup, not the restore's
    // target name, and it is not used up.
    const auto slow = findFault(ctx.server, header.databaseName, BackupFault::Kind::Slow, false);
    // These steps do no work; they only report STATS progress and apply the slow wait.
    if (!runSteps(
            ctx, options, slow ? slow->value : 0, [](int) { return true; }, cancelled))
        return;
    // The second planning pass catches changes made by other sessions while the lock was released;
    // its results replace the first pass's.
    if (!plan(existing, targets)) return;
    std::string error;
    if (!applyRestore(ctx, statement.database, header, image, targets, existing, options, error)) {
        terminate(ctx, words,
                  msg::custom(50000, 16, "SQL stand-in could not restore the database: " + error));
        return;
    }
    std::vector<BackupFileInfo> files = header.files;
    // The file list comes from the backup header, and options.file is reported as the set
    // position.
    reportProcessed(ctx, words, statement.database, files, options.file, started);
}

}  // namespace

// Publicly reachable entry for BACKUP DATABASE. On any failure the statement ends after terminate,
// or after cancellation with no further message.
void runBackup(ExecContext& ctx, const tsql::BackupDatabase& statement, bool& cancelled) {
    const std::string words = "BACKUP DATABASE";
    MediaOptions options;
    if (!readOptions(ctx, statement.options, true, options)) return;
    // Refused inside a user transaction.
    if (ctx.session.tranCount() > 0) return terminate(ctx, words, msg::make(3021));
    const DatabaseInfo* db = ctx.server.databases().find(statement.database);
    if (!db) return terminate(ctx, words, msg::make(911, {statement.database}));
    if (auto error = unavailable(ctx, *db)) return terminate(ctx, words, *error);
    // Exactly one device is accepted; several devices or none get the same custom error.
    if (statement.devices.size() != 1) {
        return terminate(
            ctx, words, msg::custom(50000, 16, "SQL stand-in: a backup goes to exactly one DISK."));
    }
    const std::string device = statement.devices.front();
    // An empty device name gets 3044.
    if (device.empty()) return terminate(ctx, words, msg::make(3044));
    DatabaseImage image;
    std::string error;
    if (!ctx.server.catalogue().exportImage(db->dbid, image, error)) {
        return terminate(ctx, words, msg::fromSqlite(error));
    }
    const std::string bytes = encodeImage(image);
    // The header is built before the file is opened, so the page count already matches the encoded
    // image.
    const BackupSetHeader header = setHeader(ctx.server, *db, options, bytes.size());
    // The fail fault is used up here, before the device opens, so it is gone even if open or
    // writeHeader fails first.
    const auto failure = findFault(ctx.server, db->name, BackupFault::Kind::Fail, true);
    const auto slow = findFault(ctx.server, db->name, BackupFault::Kind::Slow, false);
    const auto started = Clock::now();
    BackupWriter writer;
    MediaError media;
    // options.init is passed to open, so INIT or FORMAT decides whether the device starts afresh.
    if (!writer.open(ctx.server.backup().devicePath(device), options.init, media) ||
        !writer.writeHeader(header, media)) {
        return terminate(ctx, words,
                         mediaMessage(media, ctx.server.backup().deviceName(device), 1));
    }
    const std::size_t pages = BackupWriter::pageCount(bytes.size());
    std::size_t written = 0;
    // Runs once per STATS step. With fail at 50 and STATS = 10, the shares for 10 to 40 are
    // written and the step at 50 fails. Without STATS, the only step is 100, which fails before
    // any page is written. A fail value of 0 or less fails on the first step.
    const auto writeShare = [&](int percent) {
        if (failure && percent >= failure->value) {
            media = osMediaError(MediaFault::WriteFailed, ENOSPC, device);
            return false;
        }
        // Pages written so far up to this share: 250 pages at 10 percent end at page 25, and 100
        // percent always reaches every page.
        const std::size_t end = pages * static_cast<std::size_t>(percent) / 100;
        if (!writer.writePages(bytes, written, end, media)) return false;
        written = end;
        return true;
    };
    if (!runSteps(ctx, options, slow ? slow->value : 0, writeShare, cancelled)) {
        // A cancelled backup ends without 3013; only a media failure is reported.
        if (!cancelled)
            terminate(ctx, words, mediaMessage(media, ctx.server.backup().deviceName(device), 1));
        return;  // the unfinished set stays on the media, as after a real failure
    }
    if (!writer.finish(media))
        return terminate(ctx, words,
                         mediaMessage(media, ctx.server.backup().deviceName(device), 1));
    // writer.position() gives the set's position on the media, which appears in each 4035 message.
    reportProcessed(ctx, words, db->name, header.files, writer.position(), started);
}

void runRestore(ExecContext& ctx, const tsql::RestoreDatabase& statement, bool& cancelled) {
    // The words differ by kind, so VERIFYONLY failures end with 3013 naming VERIFY DATABASE.
    const std::string words = restoreWords(statement.kind);
    MediaOptions options;
    if (!readOptions(ctx, statement.options, false, options)) return;
    if (ctx.session.tranCount() > 0) return terminate(ctx, words, msg::make(3021));
    if (statement.devices.size() != 1) {
        return terminate(ctx, words,
                         msg::custom(50000, 16, "SQL stand-in: a restore reads exactly one DISK."));
    }
    const std::string device = statement.devices.front();
    // RESTORE DATABASE takes its own path; the other forms continue below.
    if (statement.kind == tsql::RestoreKind::Database)
        return restoreDatabase(ctx, statement, options, cancelled);
    if (statement.kind == tsql::RestoreKind::HeaderOnly) {
        std::vector<BackupSetHeader> sets;
        MediaError error;
        // HEADERONLY lists every set on the device and ignores FILE; a read failure is reported as
        // position 1.
        if (!readBackupHeaders(ctx.server.backup().devicePath(device), sets, error)) {
            return terminate(ctx, words,
                             mediaMessage(error, ctx.server.backup().deviceName(device), 1));
        }
        return headerRows(ctx, sets);
    }
    BackupSetHeader header;
    std::string image;
    // FILELISTONLY and VERIFYONLY both read the set chosen by FILE, checksums included, before
    // going on.
    if (!readSet(ctx, words, device, options, header, image)) return;
    if (statement.kind == tsql::RestoreKind::FileListOnly) return fileListRows(ctx, header);
    const auto slow = findFault(ctx.server, header.databaseName, BackupFault::Kind::Slow, false);
    // VERIFYONLY only shows progress and the slow wait here; the checking was done by readSet.
    if (!runSteps(
            ctx, options, slow ? slow->value : 0, [](int) { return true; }, cancelled))
        return;
    // 3262 names the verified set's position.
    ctx.out.messages.push_back(msg::make(3262, {std::to_string(options.file)}));
}

}  // namespace standin
