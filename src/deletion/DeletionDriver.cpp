#include "deletion/DeletionDriver.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "config/Files.h"
#include "deletion/Backup.h"
#include "deletion/Changes.h"
#include "deletion/Deletion.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "services/Services.h"

namespace qk::deletion {
namespace {

const char* const kTypeMismatch = "类型不匹配";
const char* const kCannotStopService = "未能停止V9TaskService服务操作中止";

// Text followed by a reason on its own line, when there is one.
std::string withReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + "\n" + reason;
}

// One pass over the ticked rows, either planning (quiet: the window shows nothing, every
// row gets its entry in the plan) or running (status line and progress as the rows go).
// The rows are walked in the same order both times, so plan row k is the k-th row done.
class Run {
public:
    Run(const DeletionRequest& request, DeletionSession& session, const DeletionUi& ui,
        bool deleteDatabases, Changes& changes, Plan& plan)
        : grid_(*request.grid),
          request_(request),
          session_(session),
          ui_(ui),
          deleteDatabases_(deleteDatabases),
          changes_(changes),
          plan_(plan),
          planning_(changes.mode() == ChangeMode::Planning) {}

    bool deleteDatabases() {
        return loop([&](int r) { return dropRow(r); });
    }
    bool deletePlusAccounts() {
        return loop([&](int r) { return plusRow(r); });
    }
    bool deleteAccounts() {
        return loop([&](int r) { return accountRow(r); });
    }
    bool deleteYears(const std::string& account);

    // Databases named like an account's own that its deletion left in place.
    const std::vector<std::string>& leftBehind() const { return leftBehind_; }
    bool stopped() const { return stopped_; }
    int rowsDone() const { return done_; }
    int rowsTotal() const { return total_; }

private:
    const std::string& cell(int row, int column) const { return grid_.cell(row, column); }

    template <typename RowAction>
    bool loop(RowAction action) {
        begin(catalogue::SelectedCount(grid_));
        for (int r = 1; r < grid_.rowCount(); ++r) {
            if (!grid_.isTicked(r)) continue;
            if (stopHere()) return end(false);
            if (!finishRow(action(r))) return failed(done_);
            rowDone(r);
            setProgressValue(++done_);
        }
        return end(true);
    }
    void begin(int maximum) {
        total_ = maximum;
        if (planning_) return;
        ui_.showProgress(true);
        ui_.setProgressMaximum(maximum);
        ui_.setProgressValue(0);
    }
    bool end(bool ok) {
        if (!planning_) ui_.showProgress(false);
        return ok;
    }
    bool stopHere() {
        stopped_ = !planning_ && ui_.stopRequested && ui_.stopRequested();
        return stopped_;
    }
    void setProgressValue(int value) {
        if (!planning_) ui_.setProgressValue(value);
    }

    // The row's entry in the plan (planning) or its place (running), and its status line.
    PlanRow& startRow(int gridRow, RowKind kind, const std::string& status);
    // Running: a row whose procedure succeeded is done only when every step the plan has
    // for it was reached.
    bool finishRow(bool ok);
    void rowDone(int r) {
        if (!planning_ && ui_.rowDone) ui_.rowDone(r);
    }
    // The failure message begins with the rows this run deleted before the failing one.
    bool failed(int rowsDone) {
        if (rowsDone > 0 && !planning_)
            detail::failWith(session_.msg, "本次已删除" + std::to_string(rowsDone) +
                                               "项（列表中已标为“已删除”）。");
        return end(false);
    }

    bool dropRow(int r) {
        startRow(r, RowKind::Database, "正在删除数据库：" + cell(r, 1)).name = cell(r, 1);
        return BackUpDatabases({cell(r, 1)}, changes_, session_.msg, session_.sqlVersion) &&
               DropDatabase(cell(r, 1), changes_, session_.msg, session_.sqlVersion);
    }
    bool plusRow(int r);
    bool plusDatabaseOf(int r, std::string& name);
    bool accountRow(int r) {
        PlanRow& row =
            startRow(r, RowKind::Account, "正在删除账套:[" + cell(r, 1) + "]" + cell(r, 2));
        row.account = cell(r, 1);
        row.name = cell(r, 2);
        return DeleteAccount(cell(r, 1), changes_, deleteDatabases_, session_.msg,
                             session_.sqlVersion, &leftBehind_);
    }
    bool yearRow(int r);
    bool spanYears(const std::string& account, const std::string& yearText);
    bool allRowsTicked() const;

    const catalogue::Grid& grid_;
    const DeletionRequest& request_;
    DeletionSession& session_;
    const DeletionUi& ui_;
    bool deleteDatabases_;
    Changes& changes_;
    Plan& plan_;
    bool planning_;
    bool stopped_ = false;
    int done_ = 0;   // rows finished
    int total_ = 0;  // rows of the loop
    int row_ = -1;   // index of the current row in the plan
    std::vector<std::string> leftBehind_;
};

PlanRow& Run::startRow(int gridRow, RowKind kind, const std::string& status) {
    ++row_;
    if (planning_) {
        PlanRow row;
        row.gridRow = gridRow;
        row.kind = kind;
        row.status = status;
        plan_.rows.push_back(std::move(row));
    } else {
        ui_.setStatus(status);
    }
    changes_.setRow(row_);
    return plan_.rows.at(static_cast<std::size_t>(row_));
}

bool Run::finishRow(bool ok) {
    if (planning_) return ok;
    if (ok) ok = changes_.rowComplete(row_, session_.msg);
    plan_.rows[static_cast<std::size_t>(row_)].outcome =
        ok ? StepOutcome::Done : StepOutcome::Failed;
    return ok;
}

// The database of a P+ row whose database is missing: the one register row of its exact
// account number ("01" is not "001"); none, several or an empty number stop the run.
bool Run::plusDatabaseOf(int r, std::string& name) {
    const std::string& account = cell(r, 2);
    if (account.empty()) {
        session_.msg = "第" + std::to_string(r) + "行既没有数据库名称也没有账套号，无法删除。";
        return false;
    }
    std::vector<std::string> names;
    if (!detail::readNames(session_.conn, sql::plusDatabasesOfAccount(account), names,
                           session_.msg))
        return detail::failWith(session_.msg, "查找账套[" + account + "]的数据库失败：");
    if (names.size() > 1) {
        session_.msg = "账套[" + account + "]在系统管理中登记了" + std::to_string(names.size()) +
                       "个数据库，无法确定要删除哪一个。";
        return false;
    }
    if (names.empty() || names.front().empty()) {
        session_.msg = MissingPlusDatabaseMessage(account);
        return false;
    }
    name = names.front();
    return true;
}

bool Run::plusRow(int r) {
    const std::string& account = cell(r, 2);
    PlanRow& row = startRow(r, RowKind::PlusAccount,
                            account.empty() ? "正在删除数据库：" + cell(r, 1)
                                            : "正在删除账套：[" + account + "]" + cell(r, 3));
    row.account = account;
    std::string name = cell(r, 1);
    if (name.empty() && !plusDatabaseOf(r, name)) return false;
    row.name = name;
    return DeleteAccountPN(name, changes_, deleteDatabases_, session_.msg, session_.sqlVersion,
                           account);
}

// Every row of the view is ticked (or was deleted by an earlier run), and one at least
// is ticked: the placeholder of an empty view never is.
bool Run::allRowsTicked() const {
    if (catalogue::SelectedCount(grid_) == 0) return false;
    for (int r = 1; r < grid_.rowCount(); ++r)
        if (grid_.canTick(r) && !grid_.isTicked(r)) return false;
    return true;
}

// The year of a V9N span: the number in 4 characters, or nothing when it is none.
bool yearNumber(const std::string& text, int& year) {
    if (text.size() != 4) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    year = std::stoi(text);
    return true;
}

// The years of a V9N span, ascending. Only the first year's call drops a database: the
// span's database carries the begin year in its name; a database named after a later
// year of the span is not this row's.
bool Run::spanYears(const std::string& account, const std::string& yearText) {
    int first = 0, last = 0;
    if (yearText.size() < 4 || !yearNumber(yearText.substr(0, 4), first) ||
        !yearNumber(yearText.substr(yearText.size() - 4), last)) {
        session_.msg = kTypeMismatch;
        return false;
    }
    auto& years = plan_.rows[static_cast<std::size_t>(row_)].years;
    years.clear();
    for (int year = first; year <= last; ++year) years.push_back(std::to_string(year));
    for (int year = first; year <= last; ++year) {
        if (DeleteAccountYear(account, std::to_string(year), changes_,
                              deleteDatabases_ && year == first, session_.msg, session_.sqlVersion))
            continue;
        if (year > first)
            detail::failWith(session_.msg,
                             "账套[" + account + "]的" + std::to_string(first) +
                                 (year - 1 > first ? "-" + std::to_string(year - 1) : "") +
                                 "年度已删除。");
        return false;
    }
    return true;
}

bool Run::yearRow(int r) {
    const std::string& account = cell(r, 1);
    const std::string& yearText = cell(r, 3);
    PlanRow& row = startRow(r, RowKind::AccountYear, "正在删除年度:" + yearText + "年");
    row.account = account;
    row.name = cell(r, 2);
    row.years = {yearText};
    if (request_.productVariant == "V9N") return spanYears(account, yearText);
    return DeleteAccountYear(account, yearText, changes_, deleteDatabases_, session_.msg,
                             session_.sqlVersion);
}

bool Run::deleteYears(const std::string& account) {
    if (!allRowsTicked()) return loop([&](int r) { return yearRow(r); });
    begin(1);
    if (stopHere()) return end(false);
    PlanRow& row = startRow(1, RowKind::Account, "正在删除账套:[" + account + "]" + cell(1, 2));
    row.account = account;
    row.name = cell(1, 2);
    row.wholeAccount = true;
    row.wholeAccountWords = "年度列表中的全部年度都已勾选，因此删除的是整个账套[" + account +
                            "]：它在系统管理中的全部登记" +
                            (deleteDatabases_ ? "和它的全部数据库" : "") + "，而不只是列出的年度。";
    for (int r = 1; r < grid_.rowCount(); ++r)
        if (grid_.isTicked(r)) row.years.push_back(cell(r, 3));
    if (!finishRow(DeleteAccount(account, changes_, deleteDatabases_, session_.msg,
                                 session_.sqlVersion, &leftBehind_)))
        return end(false);
    for (int r = 1; r < grid_.rowCount(); ++r)
        if (grid_.isTicked(r)) rowDone(r);
    setProgressValue(++done_);
    return end(true);
}

// Stops the task service when the rule holds and it exists; false when it would not stop
// or could not even be looked up (that is not "no such service").
bool stopTaskService(bool rule, Changes& changes, DeletionSession& session, bool& stopped) {
    stopped = false;
    if (!rule) return true;
    std::string lookupError;
    const bool exists = services::ServiceExists(kTaskServiceName, lookupError);
    if (!lookupError.empty()) {
        session.msg = withReason(kCannotStopService, lookupError);
        return false;
    }
    if (!exists) return true;
    std::string stopError;
    if (!changes.stopService(kTaskServiceName, stopError)) {
        session.msg = withReason(kCannotStopService, stopError);
        return false;
    }
    stopped = true;
    return true;
}

// Starts the service this run stopped; the text of a notice when it did not start.
std::string restartTaskService(Changes& changes) {
    std::string error;
    if (changes.startService(kTaskServiceName, error)) return {};
    return withReason("V9TaskService服务未能重新启动，请手动启动该服务。", error);
}

std::string leftBehindNote(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    return "\n以下数据库的名称与账套的数据库相似，未删除：" + detail::joinNames(names) +
           "。如需删除，请在“SQL”模式中勾选删除。";
}

// How one pass over the rows ended, and what the window says besides its result.
struct Pass {
    RunEnd end = RunEnd::Failed;
    int rowsDone = 0;
    int rowsTotal = 0;
    std::string serviceNotice;  // the task service did not start again
    std::string note;           // look-alike databases left in place
};

// The loops and the service around them, once planning and once running.
Pass walk(const DeletionRequest& request, DeletionSession& session, const DeletionUi& ui,
          Changes& changes, Plan& plan) {
    const bool serviceRule = request.productVariant == "V9N" && request.deleteDatabasesChecked;
    Run run(request, session, ui, request.deleteDatabasesChecked, changes, plan);
    Pass pass;
    bool ok = false;
    bool stopped = false;
    if (request.type == "P+") {
        ok = run.deletePlusAccounts();
    } else if (stopTaskService(serviceRule, changes, session, stopped)) {
        if (request.type == "SQL")
            ok = run.deleteDatabases();
        else if (request.accountFilter == "全部")
            ok = run.deleteAccounts();
        else
            ok = run.deleteYears(request.currentAccount);
        // Started again on every way out, so a failed run does not leave the ERP without it.
        if (stopped) pass.serviceNotice = restartTaskService(changes);
    }
    pass.note = leftBehindNote(run.leftBehind());
    pass.end = ok ? RunEnd::Succeeded : run.stopped() ? RunEnd::Stopped : RunEnd::Failed;
    pass.rowsDone = run.rowsDone();
    pass.rowsTotal = run.rowsTotal();
    return pass;
}

// The protected databases of the plan whose names the user did not type: "" when none.
std::string untypedName(const Plan& plan, const PlanAnswer& answer) {
    for (const std::string& name : plan.namesToConfirm) {
        const bool typed =
            std::any_of(answer.typedNames.begin(), answer.typedNames.end(),
                        [&](const std::string& t) { return SameDatabaseName(t, name); });
        if (!typed) return name;
    }
    return {};
}

std::string localTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

Plan newPlan(const DeletionRequest& request) {
    Plan plan;
    plan.server = request.server;
    plan.login = request.login;
    plan.type = request.type;
    plan.productVariant = request.productVariant;
    plan.deleteDatabases = request.deleteDatabasesChecked;
    plan.plannedAt = localTime("%Y-%m-%d %H:%M:%S");
    return plan;
}

// The backups of a run: only when it drops databases and the box is ticked; the folder
// is the request's or else the server's default. False (msg set) when there is none.
bool backupOptions(const DeletionRequest& request, DeletionSession& session, Plan& plan,
                   BackupOptions& options) {
    options.enabled =
        request.backup.checked && (request.type == "SQL" || request.deleteDatabasesChecked);
    if (!options.enabled) return true;
    options.folder =
        request.backup.folder.empty() ? DefaultBackupFolder(session.conn) : request.backup.folder;
    if (options.folder.empty()) {
        session.msg = "未能从服务器读取默认的备份文件夹，请在Config.ini的[Backup]节用Folder=指定。";
        return false;
    }
    options.stamp = localTime("%Y%m%d_%H%M%S");
    options.timeoutSeconds = request.backup.timeoutSeconds;
    plan.backupFolder = options.folder;
    plan.backupStamp = options.stamp;
    return true;
}

// After planning: the statement forms of the planned backups, or no backup folder when
// the run backs nothing up.
void noteBackupForms(Plan& plan, const std::string& sqlVersion) {
    const bool any = std::any_of(plan.steps.begin(), plan.steps.end(), [](const PlanStep& step) {
        return step.kind == StepKind::BackupDatabase;
    });
    if (!any) plan.backupFolder.clear();
    plan.backupPlainForms = any && detail::isSqlServer2000(sqlVersion);
}

// The status line while a backup or its verification runs.
std::function<void(const std::string&, bool, int)> backupProgress(const DeletionUi& ui) {
    return [&ui](const std::string& database, bool verifying, int percent) {
        if (!ui.setStatus) return;
        ui.setStatus((verifying ? "正在校验备份：" : "正在备份数据库：") + database + "（" +
                     std::to_string(percent) + "%）");
    };
}

// What the result message adds when the run took backups: where they are.
std::string backupNote(const Plan& plan) {
    const bool taken = std::any_of(plan.steps.begin(), plan.steps.end(), [](const PlanStep& step) {
        return step.kind == StepKind::BackupDatabase && step.outcome == StepOutcome::Done;
    });
    return taken ? "\n删除前的备份保存在服务器的文件夹：" + plan.backupFolder : std::string();
}

// Planning: reads as usual, every change recorded; nothing of it stays on the server.
bool buildPlan(const DeletionRequest& request, DeletionSession& session, const DeletionUi& ui,
               Plan& plan, const BackupOptions& backup) {
    Changes changes(session.conn, ChangeMode::Planning, plan);
    changes.setBackup(backup);
    if (!changes.beginPlanning(session.msg)) return false;
    const bool ok = walk(request, session, ui, changes, plan).end == RunEnd::Succeeded;
    changes.endPlanning();
    return ok;
}

PlanAnswer ask(const DeletionUi& ui, const Plan& plan) {
    if (ui.confirmPlan) return ui.confirmPlan(plan);
    PlanAnswer answer;
    answer.yes = ui.showMsg(MsgKind::Question, kConfirmQuestion) != MsgAnswer::No;
    return answer;
}

void showResult(const DeletionUi& ui, MsgKind kind, const std::string& text,
                const std::string& reportPath) {
    if (ui.showResult)
        ui.showResult(kind, text, reportPath);
    else
        ui.showMsg(kind, text);
}

}  // namespace

std::string StoppedText(int done, int total) {
    return "删除已按要求停止：已完成 " + std::to_string(done) + " 项，其余 " +
           std::to_string(total - done) + " 项没有执行。";
}

DeletionOutcome RunDeletion(const DeletionRequest& request, DeletionSession& session,
                            const DeletionUi& ui, bool& bDeleteDB, RunRecord* record) {
    session.msg.clear();
    if (catalogue::SelectedCount(*request.grid) < 1) {
        ui.showMsg(MsgKind::Error, "请选择删除项目！");
        return DeletionOutcome::NothingSelected;
    }
    const bool erp = catalogue::IsErpType(request.type);
    if (!erp && request.type != "P+" && request.type != "SQL") return DeletionOutcome::UnknownType;

    Plan plan = newPlan(request);
    BackupOptions backup;
    if (!backupOptions(request, session, plan, backup) ||
        !buildPlan(request, session, ui, plan, backup)) {
        // Nothing was changed: the run would have stopped at this point.
        ui.showMsg(MsgKind::Error, withReason(kPlanFailed, session.msg));
        return DeletionOutcome::Failed;
    }
    noteBackupForms(plan, session.sqlVersion);
    const PlanAnswer answer = ask(ui, plan);
    if (!answer.yes) return DeletionOutcome::Declined;
    if (const std::string name = untypedName(plan, answer); !name.empty()) {
        ui.showMsg(MsgKind::Error, "数据库[" + name +
                                       "]是ERP的系统数据库，只有在确认时输入它的名称后才会删除。"
                                       "没有删除任何内容。");
        return DeletionOutcome::Declined;
    }
    bDeleteDB = request.deleteDatabasesChecked;
    session.msg.clear();
    if (backup.enabled && !answer.backupFolder.empty() && answer.backupFolder != backup.folder) {
        RetargetBackups(plan, answer.backupFolder);
        backup.folder = answer.backupFolder;
    }
    backup.progress = backupProgress(ui);

    RunSummary summary;
    summary.startedAt = localTime("%Y-%m-%d %H:%M:%S");
    const std::string reportPath =
        ReportPath(config::DocumentsFolder(), localTime("%Y%m%d-%H%M%S"));
    const auto started = std::chrono::steady_clock::now();
    Changes changes(session.conn, ChangeMode::Running, plan, answer.typedNames);
    changes.setBackup(backup);
    const Pass pass = walk(request, session, ui, changes, plan);
    summary.end = pass.end;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary.finishedAt = localTime("%Y-%m-%d %H:%M:%S");
    switch (summary.end) {
        case RunEnd::Succeeded:
            summary.message = "已成功删除！" + pass.note + backupNote(plan);
            break;
        case RunEnd::Stopped:
            summary.message =
                StoppedText(pass.rowsDone, pass.rowsTotal) + pass.note + backupNote(plan);
            break;
        case RunEnd::Failed:
            summary.message = session.msg.empty() ? "" : session.msg + pass.note + backupNote(plan);
            break;
    }
    if (summary.end != RunEnd::Failed)
        showResult(ui, MsgKind::Notice, summary.message, reportPath);
    else if (!summary.message.empty())
        showResult(ui, MsgKind::Error, summary.message, reportPath);
    if (!pass.serviceNotice.empty()) ui.showMsg(MsgKind::Notice, pass.serviceNotice);
    std::string reportError;
    const bool written = config::WriteTextFile(reportPath, ReportText(plan, summary), reportError);
    if (record) {
        record->plan = plan;
        record->summary = summary;
        record->reportPath = written ? reportPath : std::string();
        record->reportError = reportError;
    }
    if (summary.end == RunEnd::Stopped) return DeletionOutcome::Stopped;
    if (summary.end == RunEnd::Failed) return DeletionOutcome::Failed;
    ui.reload();
    return DeletionOutcome::Succeeded;
}

}  // namespace qk::deletion
