// The delete button of the main window: hands the window's state to the deletion
// driver, which runs on the window's worker thread; asks with the plan of the run, shows
// its status and progress as they come, and after a run that did not finish shows each
// row's result in the column "结果".
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

#include "deletion/DeletionDriver.h"
#include "ui/CatalogueModel.h"
#include "ui/MainWorker.h"
#include "ui/Twips.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"
#include "ui/frmPlan.h"

namespace qk::ui {
namespace {

// Asks with the plan; a backup folder the user changed there is remembered in Config.ini
// (a failure to write it lands in configError, for after the run).
deletion::PlanAnswer confirm(frmMain& window, const deletion::Plan& plan,
                             std::string& configError) {
    deletion::PlanAnswer answer = frmPlan(plan, &window).ask();
    if (answer.yes && !answer.backupFolder.empty() && answer.backupFolder != plan.backupFolder)
        window.rememberBackupFolder(answer.backupFolder, configError);
    return answer;
}

// The window's side of a run, on the window's thread (CallsOnWindowThread makes it
// callable from the run).
deletion::DeletionUi windowSide(frmMain& window, QProgressBar* bar, QLabel* report,
                                std::string& configError) {
    deletion::DeletionUi ui;
    ui.showMsg = [](MsgKind kind, const std::string& text) {
        return ShowMsg(kind, QString::fromStdString(text));
    };
    ui.showProgress = [bar, report](bool visible) {
        bar->setMinimum(0);
        bar->setVisible(visible);
        report->setVisible(visible);
    };
    ui.setProgressMaximum = [bar](int maximum) { bar->setMaximum(maximum); };
    ui.setProgressValue = [bar](int value) { bar->setValue(value); };
    ui.setStatus = [report](const std::string& text) {
        // The status line is named by its text: setText tells screen readers each new one.
        report->setText(QString::fromStdString(text));
        report->adjustSize();
    };
    ui.reload = [&window] { window.cboType_Click(); };
    // A row already deleted when a later one fails: no longer ticked, shown as done.
    ui.rowDone = [&window](int gridRow) { window.model()->markDone(gridRow); };
    ui.confirmPlan = [&window, &configError](const deletion::Plan& plan) {
        return confirm(window, plan, configError);
    };
    ui.showResult = [](MsgKind kind, const std::string& text, const std::string& reportPath) {
        QString shown = QString::fromStdString(text);
        if (!reportPath.empty())
            shown += QStringLiteral("\n报告已保存：") + QString::fromStdString(reportPath);
        ShowMsg(kind, shown);
    };
    return ui;
}

// The text of "结果" per grid row: 成功, 失败 or 未执行 for each row of the plan.
std::vector<std::string> resultTexts(const deletion::Plan& plan, size_t gridRows) {
    std::vector<std::string> texts(gridRows);
    for (const deletion::PlanRow& row : plan.rows) {
        if (row.gridRow <= 0 || static_cast<size_t>(row.gridRow) >= gridRows) continue;
        std::string& text = texts[static_cast<size_t>(row.gridRow)];
        if (row.outcome == deletion::StepOutcome::Done)
            text = "成功";
        else if (row.outcome == deletion::StepOutcome::Failed)
            text = "失败";
        else
            text = "未执行";
    }
    return texts;
}

}  // namespace

void frmMain::cmdConfirm_Click() {
    emit deletionRequested();
    if (!context_.master || isBusy()) return;
    std::string& version = context_.sqlVersionText ? *context_.sqlVersionText : ownVersion_;
    if (version.empty()) version = context_.sqlVersion;

    auto job = std::make_shared<DeletionJob>();
    // The grid is copied: rows are marked done in the model's as they go, and the reload
    // at the end of a successful run replaces it.
    job->grid = grid();
    job->request.grid = &job->grid;
    job->request.type = cType;
    job->request.accountFilter = accountFilterText().toStdString();
    job->request.currentAccount = cCurAcc;
    job->request.deleteDatabasesChecked = deleteDatabasesChecked();
    job->request.productVariant = context_.productVariant;
    job->request.server = context_.server;
    job->request.login = context_.login;
    job->request.backup = backupRequest();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    job->ui =
        CallsOnWindowThread(this, windowSide(*this, ProBar_, labReport_, job->configError), stop_);
    job->message = context_.message ? context_.message : &ownMessage_;
    job->sqlVersion = &version;
    job->deleteDatabases = bDeleteDB;
    running_ = true;
    workStarted();
    worker_->post([job](MainWorker& worker) { worker.runDeletion(job); });
}

void frmMain::onDeletionFinished(DeletionJob& job) {
    bDeleteDB = job.deleteDatabases;
    running_ = false;
    stop_.reset();
    const bool unfinished = job.outcome == deletion::DeletionOutcome::Failed ||
                            job.outcome == deletion::DeletionOutcome::Stopped;
    // A plan that failed to build has no rows: nothing was run, nothing to show.
    if (unfinished && !job.record.plan.rows.empty()) {
        model_->setResults(resultTexts(job.record.plan, job.grid.rows.size()));
        grdTable_->horizontalHeader()->resizeSection(model_->resultColumn(), twipsToPixels(900));
    }
    if (!job.record.reportError.empty())
        ShowMsg(MsgKind::Error, QStringLiteral("清库报告未能保存：") +
                                    QString::fromStdString(job.record.reportError));
    if (!job.configError.empty())
        ShowMsg(MsgKind::Error, QStringLiteral("备份文件夹未能记入Config.ini：") +
                                    QString::fromStdString(job.configError));
    workFinished();
    if (endAfterRun_) emit programEndRequested();
}

}  // namespace qk::ui
