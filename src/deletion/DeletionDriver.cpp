#include "deletion/DeletionDriver.h"

#include <cctype>

#include "db/QueryHelpers.h"
#include "db/SqlText.h"
#include "deletion/Deletion.h"
#include "services/Services.h"

namespace qk::deletion {
namespace {

const char* const kTypeMismatch = "类型不匹配";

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

private:
    const std::string& cell(int row, int column) const { return grid_.cell(row, column); }
    bool ticked(int row) const { return cell(row, 0) == "Y"; }

    template <typename RowAction>
    bool loop(RowAction action) {
        begin(catalogue::SelectedCount(grid_));
        int done = 0;
        for (int r = 1; r < grid_.rowCount(); ++r) {
            if (!ticked(r)) continue;
            if (!action(r)) return end(false);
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

    bool dropRow(int r) {
        ui_.setStatus("正在删除数据库：" + cell(r, 1));
        return DropDatabase(cell(r, 1), session_.conn, session_.msg, session_.sqlVersion);
    }
    bool plusRow(int r);
    bool accountRow(int r) {
        ui_.setStatus("正在删除账套:[" + cell(r, 1) + "]" + cell(r, 2));
        return DeleteAccount(cell(r, 1), session_.conn, deleteDatabases_, session_.msg,
                             session_.sqlVersion);
    }
    bool yearRow(int r);
    bool allRowsTicked() const;

    const catalogue::Grid& grid_;
    const DeletionRequest& request_;
    DeletionSession& session_;
    const DeletionUi& ui_;
    bool deleteDatabases_;
};

bool Run::plusRow(int r) {
    const std::string& account = cell(r, 2);
    ui_.setStatus(account.empty() ? "正在删除数据库：" + cell(r, 1)
                                  : "正在删除账套：[" + account + "]" + cell(r, 3));
    std::string name = cell(r, 1);
    if (name.empty()) {
        // The database is missing: the register names it by the account number.
        auto found = db::LookupFieldValue("dsname", "qxtsystem..EAP_Account",
                                          "cast(cAcc_Num as int)=" + db::quoteLiteral(account),
                                          session_.conn);
        if (!found.ok()) {
            session_.msg = found.error.description();
            return false;
        }
        name = db::NullToStr(found.value);
    }
    return DeleteAccountPN(name, session_.conn, deleteDatabases_, session_.msg,
                           session_.sqlVersion, account);
}

bool Run::allRowsTicked() const {
    for (int r = 1; r < grid_.rowCount(); ++r)
        if (cell(r, 0).empty()) return false;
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

bool Run::yearRow(int r) {
    const std::string& account = cell(r, 1);
    const std::string& yearText = cell(r, 3);
    ui_.setStatus("正在删除年度:" + yearText + "年");
    if (request_.productVariant != "V9N")
        return DeleteAccountYear(account, yearText, session_.conn, deleteDatabases_, session_.msg,
                                 session_.sqlVersion);
    int first = 0, last = 0;
    if (yearText.size() < 4 || !yearNumber(yearText.substr(0, 4), first) ||
        !yearNumber(yearText.substr(yearText.size() - 4), last)) {
        session_.msg = kTypeMismatch;
        return false;
    }
    for (int year = first; year <= last; ++year)
        if (!DeleteAccountYear(account, std::to_string(year), session_.conn, deleteDatabases_,
                               session_.msg, session_.sqlVersion))
            return false;
    return true;
}

bool Run::deleteYears(const std::string& account) {
    const bool wholeAccount = allRowsTicked();
    if (!wholeAccount) return loop([&](int r) { return yearRow(r); });
    begin(1);
    ui_.setStatus("正在删除账套:[" + account + "]" + (grid_.rowCount() > 1 ? cell(1, 2) : ""));
    if (!DeleteAccount(account, session_.conn, deleteDatabases_, session_.msg,
                       session_.sqlVersion))
        return end(false);
    ui_.setProgressValue(1);
    return end(true);
}

// Stops the task service when the rule holds and it exists; false when it would not stop.
bool stopTaskService(bool rule, DeletionSession& session, bool& stopped) {
    stopped = false;
    if (!rule || !services::ServiceExists(kTaskServiceName, session.msg)) return true;
    if (!services::StopService(kTaskServiceName, session.msg)) {
        session.msg = "未能停止V9TaskService服务操作中止";
        return false;
    }
    stopped = true;
    return true;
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
        std::string ignored;
        if (stopped) services::StartService(kTaskServiceName, ignored);
    }
    if (!ok) {
        if (!session.msg.empty()) ui.showMsg(4, session.msg);
        return DeletionOutcome::Failed;
    }
    ui.showMsg(1, "已成功删除！");
    ui.reload();
    return DeletionOutcome::Succeeded;
}

}  // namespace qk::deletion
