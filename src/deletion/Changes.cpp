/*
 * Routes every change of the deletion procedures according to the mode. Direct sends each change
 * at once. Planning appends it to `plan_` as a step; row statements are still executed inside the
 * planning transaction so that their row counts are real, and `endPlanning` rolls that transaction
 * back. Running matches each change against `plan_->steps[next_]` through `expect` before sending
 * it, then `finish` stores the step's outcome. `next_` is the Running cursor. `gone_`, `files_`,
 * `sessions_` and `listings_` hold Planning state, used to tell which folders the planned drops
 * leave empty. `setRow` must name an existing plan row before any step that indexes `plan_->rows`
 * is recorded.
 */
#include "deletion/Changes.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "config/Files.h"
#include "db/Connection.h"
#include "db/QueryHelpers.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "services/Services.h"

namespace qk::deletion {
namespace {

constexpr const char* kBeginText = "BEGIN TRANSACTION";
constexpr const char* kCommitText = "COMMIT TRANSACTION";
// Sizes read from the server are multiplied by this to give bytes, e.g. a size of 1280 becomes
// 1280 * 8192 = 10,485,760 bytes.
constexpr std::int64_t kPageBytes = 8192;

using detail::keepError;

PlanStep makeStep(StepKind kind, std::string text, int row) {
    PlanStep step;
    step.kind = kind;
    step.text = std::move(text);
    step.row = row;
    return step;
}

// Only kind and text are compared; row count, database and table are not, so a statement whose
// count changed still passes `expect` and is caught afterwards by the count check in `statement`.
bool sameStep(const PlanStep& a, const PlanStep& b) {
    return a.kind == b.kind && a.text == b.text;
}

// A count or size the server reported; 0 for NULL or anything that is not a number.
std::int64_t number(const db::Value& value) {
    const std::string text = db::NullToStr(value);
    // `strtoll` keeps leading digits and stops at the first other character, so "12.5" gives 12
    // and "abc" gives 0.
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

// `plan_` stays null here, and every shown path that reads `plan_` first checks for Planning or
// Running. `typedNames_` stays empty, so a database that needs its name typed is always refused in
// Direct.
Changes::Changes(db::Connection& conn) : conn_(conn), mode_(ChangeMode::Direct) {}

Changes::Changes(db::Connection& conn, ChangeMode mode, Plan& plan,
                 std::vector<std::string> typedNames)
    : conn_(conn), mode_(mode), plan_(&plan), typedNames_(std::move(typedNames)) {}

bool Changes::beginPlanning(std::string& msg) {
    db::DbError error;
    if (conn_.beginTransaction(error)) return true;
    keepError(error, msg);
    return false;
}

void Changes::endPlanning() {
    db::DbError ignored;  // nothing of the planning may stay; the server rolls back on its own
    // When the rollback itself fails, the connection is closed rather than left inside the
    // planning transaction.
    if (conn_.inTransaction() && !conn_.rollback(ignored)) conn_.close();
}

// The returned reference points into `plan_->steps` and becomes invalid at the next `push_back`.
PlanStep& Changes::record(PlanStep step) {
    plan_->steps.push_back(std::move(step));
    return plan_->steps.back();
}

PlanStep* Changes::expect(const PlanStep& wanted, std::string& msg) {
    // The cursor moves only on a match, so after a mismatch `next_` still points at the step the
    // plan expected.
    PlanStep* planned = next_ < plan_->steps.size() ? &plan_->steps[next_] : nullptr;
    if (planned && sameStep(*planned, wanted)) {
        ++next_;
        return planned;
    }
    msg = std::string(kPlanDiffers) + "，删除在这一步之前停止。\n将要执行：" +
          DescribeStep(wanted) + "\n计划中是：" +
          (planned ? DescribeStep(*planned) : std::string("（计划已没有更多步骤）"));
    return nullptr;
}

bool Changes::finish(PlanStep* step, bool ok, const std::string& msg) {
    step->outcome = ok ? StepOutcome::Done : StepOutcome::Failed;
    // The error text is kept only for a failed step; returning `ok` lets callers write `return
    // finish(...)`.
    if (!ok) step->error = msg;
    return ok;
}

bool Changes::statement(const std::string& sql, const StatementTarget& target, std::string& msg) {
    db::DbError error;
    std::int64_t count = -1;
    // Direct ignores `target` and does not ask for a row count.
    if (mode_ == ChangeMode::Direct) {
        if (conn_.execute(sql, error)) return true;
        keepError(error, msg);
        return false;
    }
    PlanStep wanted = makeStep(StepKind::Statement, sql, row_);
    wanted.database = target.database;
    wanted.table = target.table;
    if (mode_ == ChangeMode::Planning) {
        // Sent inside the planning transaction: the count is the run's, and later
        // statements see what this one changed. Rolled back at the end of planning.
        if (!conn_.execute(sql, error, &count)) {
            keepError(error, msg);
            return false;
        }
        wanted.rowCount = count;
        record(wanted);
        // `row_` must index an existing plan row here.
        auto& tables = plan_->rows[row_].tables;
        // Names as the server compares them: ua_holdauth and UA_HoldAuth are one table.
        auto found = std::find_if(tables.begin(), tables.end(), [&](const TableRows& t) {
            return t.database == target.database &&
                   DatabaseNameKey(t.table) == DatabaseNameKey(target.table);
        });
        // Entries merge by exact database name and by table key. For example, deletes of 3 and 5
        // rows from UA_HoldAuth and ua_holdauth in one row give a single entry of 8 rows, and the
        // first entry's `marksOnly` is kept.
        if (found == tables.end())
            tables.push_back({target.database, target.table, count, target.marksOnly});
        else
            found->rows += count;
        return true;
    }
    PlanStep* step = expect(wanted, msg);
    if (!step) return false;
    if (!conn_.execute(sql, error, &count)) {
        keepError(error, msg);
        return finish(step, false, msg);
    }
    // The statement has already run when this check fails. For example, a plan of 12 rows against
    // 13 found marks the step Failed; undoing it is left to `rollbackTransaction`.
    if (count != step->rowCount) {
        msg = std::string(kPlanDiffers) + "，删除已停止，这一事务的更改已撤销。\n" +
              target.database + ".." + target.table + "：计划 " + std::to_string(step->rowCount) +
              " 行，实际 " + std::to_string(count) + " 行\n语句：" + sql;
        return finish(step, false, msg);
    }
    return finish(step, true, msg);
}

// A change that is one request to the server: Planning records it, Running first
// compares it with the plan's next step; `send` makes it.
bool Changes::serverChange(PlanStep wanted, const std::function<bool(db::DbError&)>& send,
                           std::string& msg) {
    if (mode_ == ChangeMode::Planning) {
        record(std::move(wanted));
        return true;
    }
    // In Direct `step` stays null, so the change is sent with no plan bookkeeping and its plain
    // result is returned.
    PlanStep* step = nullptr;
    if (mode_ == ChangeMode::Running && !(step = expect(wanted, msg))) return false;
    db::DbError error;
    const bool ok = send(error);
    if (!ok) keepError(error, msg);
    return step ? finish(step, ok, msg) : ok;
}

bool Changes::beginTransaction(std::string& msg) {
    // Begin and commit steps carry fixed texts, so a run matches them by kind and position alone.
    return serverChange(
        makeStep(StepKind::BeginTransaction, kBeginText, row_),
        [&](db::DbError& error) { return conn_.beginTransaction(error); }, msg);
}

bool Changes::commitTransaction(std::string& msg) {
    return serverChange(
        makeStep(StepKind::CommitTransaction, kCommitText, row_),
        [&](db::DbError& error) { return conn_.commit(error); }, msg);
}

void Changes::rollbackTransaction() {
    // In Planning the open transaction is the planning one, which must last until `endPlanning`.
    if (mode_ == ChangeMode::Planning || !conn_.inTransaction()) return;
    db::DbError ignored;  // the first failure is the one to report
    conn_.rollback(ignored);
    if (mode_ != ChangeMode::Running) return;
    // The transaction's steps done so far are undone again.
    for (std::size_t i = next_; i-- > 0;) {
        PlanStep& step = plan_->steps[i];
        if (step.outcome == StepOutcome::Done) step.outcome = StepOutcome::RolledBack;
        if (step.kind == StepKind::BeginTransaction) break;
    }
}

bool Changes::typed(const std::string& name) const {
    return std::any_of(typedNames_.begin(), typedNames_.end(), [&](const std::string& typedName) {
        return SameDatabaseName(typedName, name);
    });
}

bool Changes::mayDrop(const std::string& name, std::string& msg) const {
    switch (ProtectionOf(name)) {
        case Protection::Refused:
            msg = "数据库[" + name + "]是SQL Server的系统数据库，清库助手不会删除它。";
            return false;
        case Protection::NeedsTypedName:
            // Planning lets the drop through so that `noteDatabase` can list the name in
            // `namesToConfirm` for the confirmation.
            if (mode_ == ChangeMode::Planning || typed(name)) return true;
            msg = "数据库[" + name + "]是ERP的系统数据库，只有在确认时输入它的名称后才会删除。";
            return false;
        case Protection::None: break;
    }
    return true;
}

bool Changes::dropsEarlier(const std::string& name) const {
    if (mode_ != ChangeMode::Planning) return false;
    // Only steps recorded so far are searched, so "earlier" means earlier in this planning pass.
    return std::any_of(plan_->steps.begin(), plan_->steps.end(), [&](const PlanStep& step) {
        return step.kind == StepKind::DropDatabase && SameDatabaseName(step.database, name);
    });
}

bool Changes::restrictDatabase(const std::string& name, const std::string& sql, std::string& msg) {
    if (!mayDrop(name, msg)) return false;
    PlanStep wanted = makeStep(StepKind::RestrictDatabase, sql, row_);
    wanted.database = name;
    return serverChange(
        std::move(wanted), [&](db::DbError& error) { return conn_.execute(sql, error); }, msg);
}

bool Changes::dropDatabase(const std::string& name, const std::string& sql, std::string& msg) {
    if (!mayDrop(name, msg)) return false;
    PlanStep wanted = makeStep(StepKind::DropDatabase, sql, row_);
    wanted.database = name;
    if (!serverChange(
            std::move(wanted), [&](db::DbError& error) { return conn_.execute(sql, error); }, msg))
        return false;
    // Facts are noted only after the drop step was recorded, so a database that `mayDrop` refuses
    // never appears in the plan row.
    if (mode_ == ChangeMode::Planning) noteDatabase(name);
    return true;
}

// What the plan shows of the databases it drops: files, size and sessions (read errors
// leave the figures out; they do not change what the run does).
void Changes::readServerFacts() {
    // The flag is set before the queries, so a failed read is not repeated and the figures simply
    // stay missing.
    factsRead_ = true;
    db::Recordset rows;
    db::DbError error;
    if (conn_.query(sql::databaseFiles(), rows, error)) {
        const int name = rows.columnIndex("name");
        const int file = rows.columnIndex("filename");
        const int size = rows.columnIndex("size");
        for (const auto& row : rows.rows)
            files_[DatabaseNameKey(db::NullToStr(row[name]))].push_back(
                {db::NullToStr(row[file]), number(row[size]) * kPageBytes});
    }
    if (conn_.query(sql::databaseSessions(), rows, error)) {
        const int name = rows.columnIndex("name");
        const int sessions = rows.columnIndex("sessions");
        for (const auto& row : rows.rows)
            sessions_[DatabaseNameKey(db::NullToStr(row[name]))] =
                static_cast<int>(number(row[sessions]));
    }
}

void Changes::noteDatabase(const std::string& name) {
    if (!factsRead_) readServerFacts();
    PlannedDatabase database;
    database.name = name;
    database.protection = ProtectionOf(name);
    const std::string key = DatabaseNameKey(name);
    // `operator[]` makes an empty entry for a database the server did not list, which gives 0
    // files, 0 bytes and 0 sessions.
    database.files = files_[key];
    for (const DatabaseFile& file : database.files) {
        database.bytes += file.bytes;
        // Each dropped file is marked gone, so that `folderWillBeEmpty` can count a folder holding
        // only such files as empty.
        gone_.insert(config::PathKey(file.path));
    }
    database.sessions = sessions_[key];
    if (database.protection == Protection::NeedsTypedName) plan_->namesToConfirm.push_back(name);
    plan_->rows[row_].databases.push_back(std::move(database));
}

// BACKUP and RESTORE VERIFYONLY: no query time-out but the backup's own, and their STATS
// messages passed on as they arrive.
bool Changes::sendWatched(const std::string& database, bool verifying, const std::string& sql,
                          std::string& msg) {
    db::DbError error;
    const auto onMessage = [&](const db::DiagRecord& message) {
        const int percent = BackupPercent(message);
        // `BackupPercent` is negative for messages that carry no percentage, and those are not
        // passed on.
        if (percent >= 0 && backup_.progress) backup_.progress(database, verifying, percent);
    };
    if (conn_.executeWatched(sql, backup_.timeoutSeconds, onMessage, error)) return true;
    keepError(error, msg);
    return false;
}

// The size of a verified backup, for the report (a failed read leaves it unknown).
void Changes::noteBackupSize(const PlanStep& verified) {
    db::Recordset header;
    db::DbError error;
    // The size is read from the last header row and written to every backup of the step's plan row
    // that has the same file.
    if (!conn_.query(sql::backupHeader(verified.file), header, error) || header.empty()) return;
    const int size = header.columnIndex("BackupSize");
    if (size < 0) return;
    for (PlannedBackup& backup : plan_->rows.at(static_cast<std::size_t>(verified.row)).backups)
        if (backup.file == verified.file) backup.bytes = number(header.rows.back()[size]);
}

bool Changes::backupStep(StepKind kind, const std::string& database, const std::string& file,
                         const std::string& sql, std::string& msg) {
    const bool verifying = kind == StepKind::VerifyBackup;
    if (mode_ == ChangeMode::Direct) return sendWatched(database, verifying, sql, msg);
    PlanStep wanted = makeStep(kind, sql, row_);
    wanted.database = database;
    wanted.file = file;
    if (mode_ == ChangeMode::Planning) {
        record(wanted);
        if (!verifying) {
            if (!factsRead_) readServerFacts();
            // The expected size is the sum of the database's file sizes, e.g. files of 10 MB and 2
            // MB give 12 MB; it stays 0 when the file list could not be read.
            PlannedBackup planned{database, file, 0, -1};
            for (const DatabaseFile& part : files_[DatabaseNameKey(database)])
                planned.expectedBytes += part.bytes;
            plan_->rows[row_].backups.push_back(planned);
        }
        return true;
    }
    PlanStep* step = expect(wanted, msg);
    if (!step) return false;
    const bool ok = sendWatched(database, verifying, sql, msg);
    // The size is read only after a successful verification; a backup step gets no size.
    if (ok && verifying) noteBackupSize(*step);
    return finish(step, ok, msg);
}

void Changes::liftRestriction(const std::string& sql) {
    db::DbError ignored;
    // This is sent outside the plan, so `next_` does not move and the run keeps matching the
    // following steps.
    conn_.execute(sql, ignored);
}

// Planning: the folder holds nothing but files of the databases the plan drops and
// folders it removes.
bool Changes::folderWillBeEmpty(const std::string& folder) {
    const std::string key = config::PathKey(folder);
    auto listing = listings_.find(key);
    // Each folder is listed at most once per planning pass. A folder that cannot be listed counts
    // as not empty, and a folder with no entries counts as empty.
    if (listing == listings_.end()) {
        std::vector<std::string> entries;
        if (!config::FolderEntries(folder, entries)) return false;
        for (std::string& entry : entries) entry = config::PathKey(entry);
        listing = listings_.emplace(key, std::move(entries)).first;
    }
    return std::all_of(listing->second.begin(), listing->second.end(),
                       [&](const std::string& entry) { return gone_.count(entry) > 0; });
}

void Changes::removeEmptyFolder(const std::string& filePath, std::string& msg) {
    if (mode_ == ChangeMode::Direct) {
        config::RemoveEmptyFolder(filePath, msg);
        return;
    }
    const std::string folder = config::FolderOfFile(filePath);
    if (folder.empty()) return;
    if (mode_ == ChangeMode::Planning) {
        // A folder an earlier step removes is gone by then: the run does nothing here.
        if (gone_.count(config::PathKey(folder)) || !folderWillBeEmpty(folder)) return;
        record(makeStep(StepKind::RemoveFolder, folder, row_));
        plan_->rows[row_].folders.push_back(folder);
        // Marking the folder gone lets a parent folder that holds nothing else count as empty in
        // turn.
        gone_.insert(config::PathKey(folder));
        return;
    }
    // Running: only a folder the plan removes, and only when it is empty by now.
    PlanStep* planned = next_ < plan_->steps.size() ? &plan_->steps[next_] : nullptr;
    // A folder the plan does not remove at this point is skipped without failing. Its planned
    // step, if any, stays unreached, and `rowComplete` then reports it.
    if (!planned || !sameStep(*planned, makeStep(StepKind::RemoveFolder, folder, row_))) return;
    ++next_;
    std::string error;
    const bool removed = config::RemoveEmptyFolder(filePath, error);
    // `RemoveEmptyFolder` can fail with no text; the step then records that the folder was not
    // empty.
    finish(planned, removed, error.empty() ? "文件夹不是空的，没有删除" : error);
}

bool Changes::stopService(const std::string& name, std::string& msg) {
    if (mode_ == ChangeMode::Direct) return services::StopService(name, msg);
    // Service steps use row -1 because they belong to no plan row.
    PlanStep wanted = makeStep(StepKind::StopService, name, -1);
    if (mode_ == ChangeMode::Planning) {
        // A service that is missing cannot be stopped: the run would end here.
        if (!services::ServiceExists(name, msg)) return false;
        record(wanted);
        plan_->stopsService = true;
        return true;
    }
    PlanStep* step = expect(wanted, msg);
    if (!step) return false;
    return finish(step, services::StopService(name, msg), msg);
}

bool Changes::startService(const std::string& name, std::string& msg) {
    if (mode_ == ChangeMode::Direct) return services::StartService(name, msg);
    PlanStep wanted = makeStep(StepKind::StartService, name, -1);
    if (mode_ == ChangeMode::Planning) {
        record(wanted);
        return true;
    }
    // The search runs ahead from `next_` rather than taking only the next step, because a failed
    // run comes here with its remaining steps unreached. The service is started whether or not a
    // planned step is found, and a found step moves `next_` past itself.
    auto planned =
        std::find_if(plan_->steps.begin() + static_cast<std::ptrdiff_t>(next_), plan_->steps.end(),
                     [&](const PlanStep& step) { return sameStep(step, wanted); });
    const bool ok = services::StartService(name, msg);
    if (planned != plan_->steps.end()) {
        next_ = static_cast<std::size_t>(planned - plan_->steps.begin()) + 1;
        finish(&*planned, ok, ok ? std::string() : "服务没有在等待时间内启动");
    }
    return ok;
}

bool Changes::rowComplete(int row, std::string& msg) const {
    if (mode_ != ChangeMode::Running) return true;
    // Any step at or after the cursor that belongs to `row` was never reached. For example, a
    // skipped folder removal of row 2 makes row 2 fail here even though its procedure returned
    // true.
    for (std::size_t i = next_; i < plan_->steps.size(); ++i) {
        const PlanStep& step = plan_->steps[i];
        if (step.row != row) continue;
        msg = std::string(kPlanDiffers) + "，删除已停止。\n计划中的这一步没有执行：" +
              DescribeStep(step);
        return false;
    }
    return true;
}

}  // namespace qk::deletion
