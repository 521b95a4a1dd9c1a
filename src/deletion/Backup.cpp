// Backups before a drop, and the server's default backup folder.
#include "deletion/Backup.h"

#include <string_view>

#include "db/Connection.h"
#include "deletion/Changes.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "detect/SqlVersion.h"

namespace qk::deletion {
namespace {

constexpr int kPercentProcessed = 3211;  // "%d percent processed."

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Only spaces are trimmed, not tabs: "  C:\Bak  " becomes "C:\Bak", and all spaces become "".
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string withoutTrailingSeparators(std::string folder) {
    folder = trimmed(folder);
    while (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
    return folder;
}

struct StateWords {
    const char* status;
    const char* words;
};

// Maps status names to their display words; a status not listed here is shown as its raw name.
const StateWords kStates[] = {
    {"OFFLINE", "脱机"},
    {"SUSPECT", "可疑"},
    {"RESTORING", "正在还原"},
    {"RECOVERING", "正在恢复"},
    {"RECOVERY_PENDING", "恢复挂起"},
    {"EMERGENCY", "紧急"},
};

}  // namespace

std::string BackupFilePath(const std::string& folder, const std::string& database,
                           const std::string& stamp) {
    const std::string base = withoutTrailingSeparators(folder);
    // A slash is used only when the folder has forward slashes and no backslashes; mixed or
    // neither gives a backslash. Example: "/var/backup/" with Sales and stamp S gives
    // "/var/backup/Sales_S.bak".
    const bool slashes =
        base.find('/') != std::string::npos && base.find('\\') == std::string::npos;
    std::string name = database;
    for (char& c : name) {
        // Characters that Windows file names forbid, and control characters, become "_": "a:b"
        // becomes "a_b".
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    return base + (slashes ? "/" : "\\") + name + "_" + stamp + ".bak";
}

std::string UnavailableForBackupMessage(const std::string& database, const std::string& status) {
    // ONLINE gives "" (a backup is allowed); an empty status means the status query found no such
    // database.
    if (status == "ONLINE") return {};
    if (status.empty()) return "错误报告:数据库[" + database + "]不存在";
    std::string words = status;
    for (const StateWords& state : kStates) {
        if (status == state.status) words = state.words;
    }
    return "数据库[" + database + "]处于" + words +
           "状态，无法备份。不备份也要删除时，请取消勾选“删除前备份”。";
}

int BackupPercent(const db::DiagRecord& message) {
    // Only message 3211 counts.
    if (message.nativeError != kPercentProcessed) return -1;
    const std::string text = db::DbError{{message}}.description();
    int percent = 0;
    std::size_t digits = 0;
    // The number is read from the leading digits of the record's description.
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        percent = percent * 10 + (text[digits] - '0');
    }
    // One to three digits are accepted: "100 percent processed." gives 100, while no leading digit
    // or four or more digits give -1.
    return digits > 0 && digits < 4 ? percent : -1;
}

bool BackUpDatabases(const std::vector<std::string>& names, Changes& changes, std::string& msg,
                     std::string& sqlVersion) {
    const BackupOptions& options = changes.backup();
    // With backups off, nothing is sent and the result is true.
    if (!options.enabled) return true;
    for (const std::string& name : names) {
        // A database the run must not drop is not backed up either; the drop says why.
        if (!changes.mayDrop(name, msg)) return false;
        std::string status;
        if (!detail::queryText("status", sql::databaseStatus(name), changes.conn(), status, msg))
            return detail::failWith(msg, "读取数据库[" + name + "]的状态失败：");
        if (const std::string refusal = UnavailableForBackupMessage(name, status);
            !refusal.empty()) {
            msg = refusal;
            return false;
        }
        // The version is queried once and kept in the caller's sqlVersion for later databases and
        // calls.
        if (sqlVersion.empty()) sqlVersion = detect::GetSqlServerVersion(msg, changes.conn());
        const bool sql2000 = detail::isSqlServer2000(sqlVersion);
        const std::string file = BackupFilePath(options.folder, name, options.stamp);
        // Each database is backed up and then verified before the next one; the first failure
        // stops the loop, leaving the later databases without a backup.
        if (!changes.backupStep(StepKind::BackupDatabase, name, file,
                                sql::backupDatabase(name, file, sql2000), msg))
            return detail::failWith(msg, "备份数据库[" + name + "]到" + file + "失败：");
        if (!changes.backupStep(StepKind::VerifyBackup, name, file,
                                sql::verifyBackup(file, sql2000), msg))
            return detail::failWith(msg, "校验备份文件" + file + "失败：");
    }
    return true;
}

bool BackupDatabase(const std::string& name, const BackupOptions& options, db::Connection& conn,
                    std::string& msg, std::string& sqlVersion) {
    Changes changes(conn);
    // The copy turns backups on without changing the caller's options.
    BackupOptions on = options;
    on.enabled = true;
    changes.setBackup(on);
    return BackUpDatabases({name}, changes, msg, sqlVersion);
}

void RetargetBackups(Plan& plan, const std::string& folder) {
    // backupPlainForms picks the same statement forms that sql2000 selects in BackUpDatabases.
    const bool sql2000 = plan.backupPlainForms;
    plan.backupFolder = folder;
    for (PlanStep& step : plan.steps) {
        // Only backup and verify steps are rewritten; the stamp is kept, so only the folder part
        // of each file name changes.
        if (step.kind != StepKind::BackupDatabase && step.kind != StepKind::VerifyBackup) continue;
        step.file = BackupFilePath(folder, step.database, plan.backupStamp);
        step.text = step.kind == StepKind::BackupDatabase
                        ? sql::backupDatabase(step.database, step.file, sql2000)
                        : sql::verifyBackup(step.file, sql2000);
    }
    // The rows' planned files are updated too, so the confirmation shows the new paths.
    for (PlanRow& row : plan.rows)
        for (PlannedBackup& backup : row.backups)
            backup.file = BackupFilePath(folder, backup.database, plan.backupStamp);
}

std::string DefaultBackupFolder(db::Connection& conn) {
    std::string folder, ignored;
    // Three sources are tried in order, and the first one that gives a nonblank folder wins; query
    // errors go to ignored and only move on to the next source.
    if (detail::queryText("folder", sql::defaultBackupPathProperty(), conn, folder, ignored) &&
        !withoutTrailingSeparators(folder).empty())
        return withoutTrailingSeparators(folder);
    db::Recordset registry;
    db::DbError error;
    // The registry result needs a Data column; a missing column or a NULL value falls through to
    // master's file.
    if (conn.query(sql::registryBackupDirectory(), registry, error) && !registry.empty()) {
        const int data = registry.columnIndex("Data");
        const db::Value value = data >= 0 ? registry.rows.front()[data] : db::Value();
        if (value && !withoutTrailingSeparators(*value).empty())
            return withoutTrailingSeparators(*value);
    }
    std::string master;
    if (!detail::queryText("filename", sql::masterDataFile(), conn, master, ignored)) return {};
    master = trimmed(master);
    // The folder of master's data file: "C:\Data\master.mdf" gives "C:\Data", and a name without
    // any separator gives "".
    const std::size_t cut = master.find_last_of("\\/");
    return cut == std::string::npos ? std::string()
                                    : withoutTrailingSeparators(master.substr(0, cut));
}

}  // namespace qk::deletion
