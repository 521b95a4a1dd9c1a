#pragma once
// What runs when the user confirms a deletion: the checks and the question, the ERP
// task service around a V9N run, and the loops over the ticked grid rows.
#include <functional>
#include <string>

#include "catalogue/Catalogue.h"

namespace qk::db {
class Connection;
}

namespace qk::deletion {

inline constexpr const char* kTaskServiceName = "V9TaskService";

// What the main window shows at the moment of the confirmation.
struct DeletionRequest {
    const catalogue::Grid* grid = nullptr;  // row 0 header; column 0 "Y" = ticked
    std::string type;                       // cType
    std::string accountFilter;              // text of cboAcc ("全部" = whole accounts)
    std::string currentAccount;             // cCurAcc, the account of a year view
    bool deleteDatabasesChecked = false;    // chkDeleteDB
    std::string productVariant;             // gProductVariant
};

// The window's side of a run. Status and progress must show at once (repaint).
struct DeletionUi {
    std::function<int(int kind, const std::string& text)> showMsg;
    std::function<void(bool visible)> showProgress;  // ProBar and labReport
    std::function<void(int maximum)> setProgressMaximum;
    std::function<void(int value)> setProgressValue;
    std::function<void(const std::string& text)> setStatus;  // labReport
    std::function<void()> reload;  // the type-change steps after a successful run
};

// The run's shared values: the connection to "master", gMsg and gSqlVersion.
struct DeletionSession {
    db::Connection& conn;
    std::string& msg;
    std::string& sqlVersion;
};

enum class DeletionOutcome { NothingSelected, Declined, Succeeded, Failed, UnknownType };

// The handler of the delete button. bDeleteDB receives the check box's state when the
// user confirms. A task service this run stopped is started again on every way out.
DeletionOutcome RunDeletion(const DeletionRequest& request, DeletionSession& session,
                            const DeletionUi& ui, bool& bDeleteDB);

}  // namespace qk::deletion
