#include "deletion/DeletionDriver.h"

#include <cctype>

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

// One run: the request, the session and the window, with the loops as members.
class Run {
public:
    Run(const DeletionRequest& request, DeletionSession& session, const DeletionUi& ui,
        bool deleteDatabases)
        : grid_(*request.grid), request_(request), session_(session), ui_(ui),
          deleteDatabases_(deleteDatabases) {}

    bool deleteDatabases() { return loop([&](int r) { return dropRow(r); }); }
    bool deletePlusAccounts() { return loop([&](int r) { return plusRow(r); }); }
    bool deleteAccounts() { return loop([&](int r) { return accountRow(r); }); }
    bool deleteYears(const std::string& account);

    // Databases named like an account's own that its deletion left in place.
    const std::vector<std::string>& leftBehind() const { return leftBehind_; }

private:
    const std::string& cell(int row, int column) const { return grid_.cell(row, column); }

    template <typename RowAction>
    bool loop(RowAction action) {
        begin(catalogue::SelectedCount(grid_));
        int done = 0;
        for (int r = 1; r < grid_.rowCount(); ++r) {
            if (!grid_.isTicked(r)) continue;
            if (!action(r)) return failed(done);
            rowDone(r);
            ui_.setProgressValue(++done);
        }
        return end(true);
    }
    void begin(int maximum) {
        ui_.showProgress(true);
        ui_.setProgressMaximum(maximum);
        ui_.setProgressValue(0);
    }
    bool end(bool ok) {
        ui_.showProgress(false);
        return ok;
    }
    void rowDone(int r) {
        if (ui_.rowDone) ui_.rowDone(r);
    }
    // The failure message begins with the rows this run deleted before the failing one.
    bool failed(int rowsDone) {
        if (rowsDone > 0)
            detail::failWith(session_.msg, "本次已删除" + std::to_string(rowsDone) +
                                               "项（列表中已标为“已删除”）。");
        return end(false);
    }

    bool dropRow(int r) {
        ui_.setStatus("正在删除数据库：" + cell(r, 1));
        return DropDatabase(cell(r, 1), session_.conn, session_.msg, session_.sqlVersion);
    }
    bool plusRow(int r);
    bool plusDatabaseOf(int r, std::string& name);
    bool accountRow(int r) {
        ui_.setStatus("正在删除账套:[" + cell(r, 1) + "]" + cell(r, 2));
        return DeleteAccount(cell(r, 1), session_.conn, deleteDatabases_, session_.msg,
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
    std::vector<std::string> leftBehind_;
};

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
    ui_.setStatus(account.empty() ? "正在删除数据库：" + cell(r, 1)
                                  : "正在删除账套：[" + account + "]" + cell(r, 3));
    std::string name = cell(r, 1);
    if (name.empty() && !plusDatabaseOf(r, name)) return false;
    return DeleteAccountPN(name, session_.conn, deleteDatabases_, session_.msg,
                           session_.sqlVersion, account);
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
    for (int year = first; year <= last; ++year) {
        if (DeleteAccountYear(account, std::to_string(year), session_.conn,
                              deleteDatabases_ && year == first, session_.msg,
                              session_.sqlVersion))
            continue;
        if (year > first)
            detail::failWith(session_.msg, "账套[" + account + "]的" + std::to_string(first) +
                                               (year - 1 > first ? "-" + std::to_string(year - 1) : "") +
                                               "年度已删除。");
        return false;
    }
    return true;
}

bool Run::yearRow(int r) {
    const std::string& account = cell(r, 1);
    const std::string& yearText = cell(r, 3);
    ui_.setStatus("正在删除年度:" + yearText + "年");
    if (request_.productVariant == "V9N") return spanYears(account, yearText);
    return DeleteAccountYear(account, yearText, session_.conn, deleteDatabases_, session_.msg,
                             session_.sqlVersion);
}

bool Run::deleteYears(const std::string& account) {
    if (!allRowsTicked()) return loop([&](int r) { return yearRow(r); });
    begin(1);
    ui_.setStatus("正在删除账套:[" + account + "]" + cell(1, 2));
    if (!DeleteAccount(account, session_.conn, deleteDatabases_, session_.msg,
                       session_.sqlVersion, &leftBehind_))
        return end(false);
    for (int r = 1; r < grid_.rowCount(); ++r)
        if (grid_.isTicked(r)) rowDone(r);
    ui_.setProgressValue(1);
    return end(true);
}

// Stops the task service when the rule holds and it exists; false when it would not stop
// or could not even be looked up (that is not "no such service").
bool stopTaskService(bool rule, DeletionSession& session, bool& stopped) {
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
    if (!services::StopService(kTaskServiceName, stopError)) {
        session.msg = withReason(kCannotStopService, stopError);
        return false;
    }
    stopped = true;
    return true;
}

// Starts the service this run stopped; the text of a notice when it did not start.
std::string restartTaskService() {
    std::string error;
    if (services::StartService(kTaskServiceName, error)) return {};
    return withReason("V9TaskService服务未能重新启动，请手动启动该服务。", error);
}

std::string leftBehindNote(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    return "\n以下数据库的名称与账套的数据库相似，未删除：" + detail::joinNames(names) +
           "。如需删除，请在“SQL”模式中勾选删除。";
}

}  // namespace

DeletionOutcome RunDeletion(const DeletionRequest& request, DeletionSession& session,
                            const DeletionUi& ui, bool& bDeleteDB, RunRecord* record) {
    (void)record;
    session.msg.clear();
    if (catalogue::SelectedCount(*request.grid) < 1) {
        ui.showMsg(4, "请选择删除项目！");
        return DeletionOutcome::NothingSelected;
    }
    if (ui.showMsg(2, kConfirmQuestion) == 0)
        return DeletionOutcome::Declined;
    bDeleteDB = request.deleteDatabasesChecked;
    const bool serviceRule = request.productVariant == "V9N" && bDeleteDB;
    Run run(request, session, ui, bDeleteDB);
    const bool erp = catalogue::IsErpType(request.type);
    if (!erp && request.type != "P+" && request.type != "SQL") return DeletionOutcome::UnknownType;

    bool ok = false;
    bool stopped = false;
    std::string serviceNotice;
    if (request.type == "P+") {
        ok = run.deletePlusAccounts();
    } else if (stopTaskService(serviceRule, session, stopped)) {
        if (request.type == "SQL")
            ok = run.deleteDatabases();
        else if (request.accountFilter == "全部")
            ok = run.deleteAccounts();
        else
            ok = run.deleteYears(request.currentAccount);
        // Started again on every way out, so a failed run does not leave the ERP without it.
        if (stopped) serviceNotice = restartTaskService();
    }
    const std::string note = leftBehindNote(run.leftBehind());
    if (ok)
        ui.showMsg(1, "已成功删除！" + note);
    else if (!session.msg.empty())
        ui.showMsg(4, session.msg + note);
    if (!serviceNotice.empty()) ui.showMsg(1, serviceNotice);
    if (!ok) return DeletionOutcome::Failed;
    ui.reload();
    return DeletionOutcome::Succeeded;
}

}  // namespace qk::deletion
