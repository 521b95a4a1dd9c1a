/*
 * Implements the plan and delete commands by opening one catalogue view, ticking the selected rows
 * and handing the resulting request to the deletion driver, with console callbacks in place of the
 * window's. Both commands go through prepare, which opens the view, applies the selection, refuses
 * system databases and fills the DeletionRequest from the options and the startup globals;
 * runDriver then calls RunDeletion in a session on the master connection. The commands differ in
 * the confirmPlan callback given to makeUi: plan keeps the built Plan and answers no, so nothing
 * changes, while delete checks --confirm-name, then --yes or a typed yes. A Prepared must stay in
 * place through the run because its request points at its own grid.
 */
#include "cli/DeletionCommands.h"

#include <algorithm>
#include <optional>

#include "cli/CliProgress.h"
#include "cli/CliView.h"
#include "cli/Console.h"
#include "cli/PlanJson.h"
#include "config/Config.h"
#include "config/Files.h"
#include "deletion/DeletionDriver.h"
#include "startup/GlobalVar.h"

namespace qk::cli {
namespace {

using deletion::DeletionOutcome;
using deletion::Plan;
using deletion::PlanAnswer;

// The view with the selection ticked, and the driver's request for it.
struct Prepared {
    CatalogueView view;
    catalogue::Grid grid;
    // Once prepare has run this holds the address of grid, so copying or moving a Prepared
    // afterwards leaves the request pointing at the old grid.
    deletion::DeletionRequest request;
};

// A ticked database that the core never drops (master … SSISDB): refused before the
// plan, which the core would not build for it.
bool refusedSelection(const Prepared& p, std::string& msg) {
    // Only these two kinds list database names; for any other kind databaseRows is false and the
    // loop body never runs.
    const bool databaseRows = p.view.kind == catalogue::CatalogueKind::Databases ||
                              p.view.kind == catalogue::CatalogueKind::PlusAccounts;
    // Rows start at 1, leaving row 0 out; column 0 holds the tick mark "Y" and column 1 the name
    // that is checked.
    for (int r = 1; databaseRows && r < p.grid.rowCount(); ++r) {
        const std::string& name = p.grid.cell(r, 1);
        if (p.grid.cell(r, 0) == "Y" &&
            deletion::ProtectionOf(name) == deletion::Protection::Refused) {
            msg = "数据库 " + name + " 是 SQL Server 的系统数据库，永远不会删除";
            // The first refused name ends the scan, so only one name is reported even when several
            // are ticked.
            return true;
        }
    }
    return false;
}

// Stops at the first step that fails: an OpenView failure passes its own code through, a selection
// that cannot be applied is BadUsage, and a ticked system database is Refused; msg carries the
// text in each case.
ExitCode checkedSelection(const CliOptions& options, Prepared& p, std::string& msg) {
    const ExitCode code = OpenView(options, p.view, p.grid, msg);
    if (code != ExitCode::Success) return code;
    if (!ApplySelection(p.grid, p.view.kind, options.selection, msg)) return ExitCode::BadUsage;
    return refusedSelection(p, msg) ? ExitCode::Refused : ExitCode::Success;
}

// The view with the selection ticked and the request for it; the message of a failure
// is shown here.
ExitCode prepare(const CliOptions& options, Prepared& p) {
    std::string msg;
    if (const ExitCode code = checkedSelection(options, p, msg); code != ExitCode::Success) {
        Message(msg);
        return code;
    }
    deletion::DeletionRequest& r = p.request;
    // The request keeps the address of p.grid, which is why p must outlive the driver run.
    r.grid = &p.grid;
    r.type = p.view.type;
    r.accountFilter = p.view.accountFilter;
    r.currentAccount = p.view.context.account;
    // A view of type "SQL" always drops databases, with or without the option.
    r.deleteDatabasesChecked = options.deleteDatabases || p.view.type == "SQL";  // as the window
    r.productVariant = startup::gProductVariant;
    r.server = startup::gServer;
    r.login = startup::gDbUser;
    // Backups as the window takes them, the time-out from Config.ini's [Backup].
    r.backup = {options.backupFolder.has_value(), options.backupFolder.value_or(""),
                config::LoadBackupSettings().timeoutSeconds};
    return ExitCode::Success;
}

// The driver's side of the window, on stderr; `confirm` answers the plan.
deletion::DeletionUi makeUi(CliProgress* progress, std::function<PlanAnswer(const Plan&)> confirm) {
    // Every progress callback checks for null, because RunPlan passes no progress at all.
    deletion::DeletionUi ui;
    ui.showMsg = [](MsgKind kind, const std::string& text) {
        if (kind != MsgKind::Question) Message(text);
        return MsgAnswer::No;  // a plain question is never asked: confirmPlan answers
    };
    ui.showProgress = [progress](bool visible) {
        if (progress) progress->show(visible);
    };
    ui.setProgressMaximum = [progress](int maximum) {
        if (progress) progress->setMaximum(maximum);
    };
    ui.setProgressValue = [progress](int value) {
        if (progress) progress->setValue(value);
    };
    ui.setStatus = [progress](const std::string& status) {
        if (progress) progress->setStatus(status);
    };
    // There is no window grid to refresh; the command ends after the run.
    ui.reload = [] {};
    ui.confirmPlan = std::move(confirm);
    // The third argument is ignored; only the text is printed.
    ui.showResult = [](MsgKind, const std::string& text, const std::string&) { Message(text); };
    return ui;
}

DeletionOutcome runDriver(Prepared& p, const deletion::DeletionUi& ui,
                          deletion::RunRecord* record) {
    deletion::DeletionSession session{*startup::gConnMaster, startup::gMsg, startup::gSqlVersion};
    // The driver is given this flag starting at false; its value is not read after the call.
    bool bDeleteDB = false;
    return deletion::RunDeletion(p.request, session, ui, bDeleteDB, record);
}

// The protected databases the plan drops whose names --confirm-name does not give.
std::vector<std::string> unconfirmedNames(const Plan& plan, const std::vector<std::string>& typed) {
    // A name counts as given when any typed name matches it under SameDatabaseName, so the order
    // of --confirm-name values, repeats, or names the plan does not need have no effect.
    std::vector<std::string> missing;
    for (const std::string& name : plan.namesToConfirm) {
        const bool given = std::any_of(typed.begin(), typed.end(), [&](const std::string& t) {
            return deletion::SameDatabaseName(t, name);
        });
        if (!given) missing.push_back(name);
    }
    return missing;
}

// The first number counts plan rows, the second the rows figure of the totals, so the two can
// differ.
std::string planSummary(const Plan& plan) {
    const deletion::PlanTotals t = plan.totals();
    return "计划：" + std::to_string(plan.rows.size()) + " 行，" + std::to_string(t.rows) +
           " 条登记记录，" + std::to_string(t.databases) + " 个数据库，" +
           std::to_string(t.folders) + " 个文件夹";
}

// The delete command's answer to the plan; `refusal` receives why it said no.
PlanAnswer confirmDelete(const CliOptions& options, const Plan& plan, CliProgress& progress,
                         std::optional<ExitCode>& refusal) {
    // Checks run in a fixed order: every unconfirmed protected name is printed before refusing,
    // then a non-terminal stdin without --yes is refused, then an interactive answer must be
    // typed.
    const std::vector<std::string> missing = unconfirmedNames(plan, options.confirmNames);
    for (const std::string& name : missing)
        Message("数据库 " + name + " 是 ERP 的系统数据库：要删除它，请加 --confirm-name " + name);
    if (!missing.empty()) {
        refusal = ExitCode::Refused;
        // An empty PlanAnswer declines the plan; refusal tells RunDelete which exit code to use.
        return {};
    }
    if (!options.yes) {
        if (!StdinIsTerminal()) {
            Message("没有确认：不在终端上运行时请加 --yes");
            refusal = ExitCode::Refused;
            return {};
        }
        Write(Stream::Err,
              std::string(deletion::kConfirmQuestion) + "\n" + deletion::PlanText(plan));
        std::string answer;
        // A failed read, such as end of input, counts as cancelling; the comparison is exact, so
        // "YES" or "y" cancel too.
        if (!ReadLine("输入 yes 继续：", answer) || answer != "yes") {
            Message("已取消，没有删除任何内容");
            refusal = ExitCode::Refused;
            return {};
        }
    } else {
        // With --yes the full plan text is not shown, only the one-line summary.
        Message(planSummary(plan));
    }
    // The progress display starts only once the plan has been accepted.
    progress.start();
    // The accepted answer passes the typed names on to the driver.
    return {true, options.confirmNames, {}};
}

}  // namespace

ExitCode RunPlan(const CliOptions& options) {
    Prepared p;
    if (const ExitCode code = prepare(options, p); code != ExitCode::Success) return code;
    std::optional<Plan> plan;
    // The callback copies the plan and declines, so the driver stops at confirmation without
    // changing anything.
    const auto ui = makeUi(nullptr, [&plan](const Plan& built) {
        plan = built;
        return PlanAnswer{};  // no: nothing is changed
    });
    // The outcome is not needed: whether the callback ran decides success.
    runDriver(p, ui, nullptr);
    if (!plan) return ExitCode::Failed;  // the driver showed why the plan could not be built
    // The script file is written before anything goes to stdout, so a write failure leaves stdout
    // empty.
    if (options.sqlFile) {
        std::string error;
        if (!config::WriteTextFile(*options.sqlFile, deletion::PlanScript(*plan), error)) {
            Message("无法写入 " + *options.sqlFile + "：" + error);
            return ExitCode::Failed;
        }
    }
    Write(Stream::Out,
          options.format == OutputFormat::Json ? PlanJson(*plan) : deletion::PlanText(*plan));
    // Lists the names a later delete must pass, so that run is not refused for them.
    for (const std::string& name : plan->namesToConfirm)
        Message("删除时需要 --confirm-name " + name);
    return ExitCode::Success;
}

ExitCode RunDelete(const CliOptions& options) {
    Prepared p;
    if (const ExitCode code = prepare(options, p); code != ExitCode::Success) return code;
    // CliProgress is told whether stderr is a terminal.
    CliProgress progress(IsTerminal(Stream::Err));
    std::optional<ExitCode> refusal;
    bool asked = false;
    const auto ui = makeUi(&progress, [&](const Plan& plan) {
        asked = true;
        return confirmDelete(options, plan, progress, refusal);
    });
    deletion::RunRecord record;
    const DeletionOutcome outcome = runDriver(p, ui, &record);
    // A refusal made during confirmation takes precedence over whatever outcome the driver
    // returned.
    if (refusal) return *refusal;
    // asked is false only when the driver never reached confirmation.
    if (!asked) return ExitCode::Failed;  // no plan: the driver showed why, nothing changed
    // At most one report line is printed: the path when the driver wrote one, otherwise its error
    // if any.
    if (!record.reportPath.empty())
        Message("报告：" + record.reportPath);
    else if (!record.reportError.empty())
        Message("报告未能写入：" + record.reportError);
    switch (outcome) {
        case DeletionOutcome::Succeeded: return ExitCode::Success;
        case DeletionOutcome::Failed:  // a server that no longer matches the plan is a refusal
            return record.summary.message.find(deletion::kPlanDiffers) != std::string::npos
                       ? ExitCode::Refused
                       : ExitCode::Failed;
        case DeletionOutcome::Declined:
        case DeletionOutcome::Stopped: return ExitCode::Refused;
        // These two outcomes, and any value outside the switch, fall through to BadUsage.
        case DeletionOutcome::NothingSelected:
        case DeletionOutcome::UnknownType: break;
    }
    return ExitCode::BadUsage;
}

}  // namespace qk::cli
