#pragma once
// What runs when the user confirms a deletion: the checks and the question, the ERP
// task service around a V9N run, and the loops over the ticked grid rows.
#include <functional>
#include <string>

#include "catalogue/Catalogue.h"
#include "common/Message.h"
#include "deletion/Plan.h"

namespace qk::db {
class Connection;
}

namespace qk::deletion {

inline constexpr const char* kTaskServiceName = "V9TaskService";

// chkBackup: every database the run drops is backed up and the backup verified first,
// into `folder` on the server's machine ("" = the server's default folder), with that
// query time-out for BACKUP and RESTORE (0 = none).
struct BackupRequest {
    bool checked = false;
    std::string folder;
    int timeoutSeconds = 0;
};

// What the main window shows at the moment of the confirmation.
struct DeletionRequest {
    const catalogue::Grid* grid = nullptr;  // row 0 header; column 0 "Y" = ticked
    std::string type;                       // cType
    std::string accountFilter;              // text of cboAcc ("全部" = whole accounts)
    std::string currentAccount;             // cCurAcc, the account of a year view
    bool deleteDatabasesChecked = false;    // chkDeleteDB
    std::string productVariant;             // gProductVariant
    std::string server;                     // gServer and gDbUser, for the plan and report
    std::string login;
    BackupRequest backup;  // chkBackup and the [Backup] settings
};

// The window's side of a run. Status and progress must show at once (repaint).
struct DeletionUi {
    MessageCallback showMsg;
    std::function<void(bool visible)> showProgress;  // ProBar and labReport
    std::function<void(int maximum)> setProgressMaximum;
    std::function<void(int value)> setProgressValue;
    std::function<void(const std::string& text)> setStatus;  // labReport
    std::function<void()> reload;  // the type-change steps after a successful run
    // Shows the plan below kConfirmQuestion with 是 / 否 and returns the answer (with the
    // names the user typed for protected databases). When not set, the plain question
    // (showMsg kind 2 with kConfirmQuestion) is asked and no name counts as typed.
    std::function<PlanAnswer(const Plan&)> confirmPlan;
    // The result message of a confirmed run (kind 1 "已成功删除！" or kind 4 with the
    // failure text) with the path its report is written to right after. When not set,
    // showMsg shows the text alone.
    std::function<void(MsgKind kind, const std::string& text, const std::string& reportPath)>
        showResult;
    // A grid row that this run deleted (may be empty): after a failed run the window
    // shows it as done and it can no longer be ticked.
    std::function<void(int gridRow)> rowDone;
    // Asked before each row of a confirmed run (never inside a row): true ends the run
    // there; the rows after it are not reached. Not set: the run goes on to the end.
    std::function<bool()> stopRequested;
};

// What the last run did: its plan with each step's and each row's outcome, how it
// ended, and where its report was written ("" with reportError when it could not be).
struct RunRecord {
    Plan plan;
    RunSummary summary;
    std::string reportPath;
    std::string reportError;
};

// The run's shared values: the connection to "master", gMsg and gSqlVersion.
struct DeletionSession {
    db::Connection& conn;
    std::string& msg;
    std::string& sqlVersion;
};

enum class DeletionOutcome { NothingSelected, Declined, Succeeded, Failed, UnknownType, Stopped };

// The first line of the failure shown when the plan cannot be made (nothing was changed);
// the reason follows on the next line.
inline constexpr const char* kPlanFailed = "删除计划未能生成，没有删除任何内容。";
// The notice after a run that was asked to stop after `done` of its `total` rows.
std::string StoppedText(int done, int total);

// The handler of the delete button. bDeleteDB receives the check box's state when the
// user confirms. Only ticked data rows count: the placeholder row of an empty view is
// never a selection. The plan of the whole run is built before the question (a planning
// failure is shown and nothing is changed); the run then does exactly the plan's steps,
// and after the result message the report is written. A task service this run stopped
// is started again on every way out; when it does not start, a notice follows the run's
// own result. A failure message says what failed and what was already done before the
// server's text. `record`, when given, receives the plan with its outcomes and the
// report's path.
DeletionOutcome RunDeletion(const DeletionRequest& request, DeletionSession& session,
                            const DeletionUi& ui, bool& bDeleteDB, RunRecord* record = nullptr);

}  // namespace qk::deletion
