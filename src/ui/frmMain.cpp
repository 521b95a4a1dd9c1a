#include "ui/frmMain.h"

#include "catalogue/CatalogueSql.h"
#include "config/Config.h"
#include "detect/ProductDetection.h"
#include "ui/CatalogueModel.h"
#include "ui/ComboFill.h"
#include "ui/MainWorker.h"
#include "ui/SkinFrame.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"
#include "ui/frmMsg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTableView>

namespace qk::ui {
namespace {

const QString kAllAccounts = QStringLiteral("全部");

}  // namespace

QString frmMain::CaptionText(const std::string& productType, const std::string& sqlVersion) {
    return QStringLiteral("清库助手") + QStringLiteral(" For ") +
           QString::fromStdString(productType) + QStringLiteral(" 数据库版本：") +
           QString::fromStdString(sqlVersion);
}

void frmMain::Form_Load() {
    if (loaded_) return;
    loaded_ = true;
    frame_->setCaption(CaptionText(context_.productType, context_.sqlVersion));
    // The type list comes from the server; choosing its first type is a type change,
    // whose steps fill the account filter and end in the first catalogue load.
    LoadTypeList();
}

void frmMain::LoadTypeList() {
    cboType_->clear();
    if (!context_.master) {
        cboType_Click();  // no server: nothing to list
        return;
    }
    workStarted();
    const std::string loginVersion = context_.loginVersion;
    worker_->post([loginVersion](MainWorker& worker) { worker.loadTypeList(loginVersion); });
}

void frmMain::onTypeListLoaded(const QStringList& items, const QString& error) {
    cboType_->addItems(items);
    SetListIndex(*cboType_, 0);
    if (!error.isEmpty()) ShowMsg(MsgKind::Error, error);
    cboType_Click();
    workFinished();
}

void frmMain::cboType_Click() {
    cType = cboType_->currentText().toStdString();
    lblAcc_->show();
    cboAcc_->show();
    chkDeleteDB_->setChecked(false);
    deleteBoxEnabled_ = true;

    std::string accountQuery;
    if (catalogue::IsErpType(cType)) {
        accountQuery = catalogue::AccountFilterStatement();
    } else if (cType == "SQL") {
        lblAcc_->hide();
        cboAcc_->hide();
        chkDeleteDB_->setChecked(true);
        deleteBoxEnabled_ = false;
    }
    chkDeleteDB_->setEnabled(deleteBoxEnabled_ && !busyShown_);
    chkBackup_->setChecked(false);
    updateBackupBox();
    fillAccountFilter(accountQuery);
}

// Step 4 and 5 of the type change. The filter is filled quietly, so the catalogue is
// loaded once, after it; a failing account query leaves filter and grid empty.
void frmMain::fillAccountFilter(const std::string& accountQuery) {
    if (accountQuery.empty()) {
        cboAcc_->clear();
        cboAcc_->addItem(kAllAccounts);
        SetListIndex(*cboAcc_, 0);
        LoadDB();
        return;
    }
    if (!context_.tempdb) {
        cboAcc_->clear();
        model_->clear();
        return;
    }
    workStarted();
    worker_->post([accountQuery](MainWorker& worker) { worker.loadAccounts(accountQuery); });
}

void frmMain::onAccountsLoaded(bool ok, bool anyRow, const QStringList& values,
                               const QString& error) {
    if (!ok) {
        cboAcc_->clear();
        model_->clear();
        if (!error.isEmpty()) ShowMsg(MsgKind::Error, error);
    } else {
        FillComboFromValues(*cboAcc_, anyRow, values, ComboFillAllFirst);
        LoadDB();
    }
    workFinished();
}

void frmMain::LoadDB() {
    model_->clear();
    chkBackup_->setChecked(false);  // asked again for every grid
    cType = cboType_->currentText().toStdString();
    const catalogue::CatalogueKind kind =
        catalogue::ChooseCatalogue(cType, cboAcc_->currentText().toStdString(), cCurAcc);
    if (kind == catalogue::CatalogueKind::None || !context_.master)
        return;  // no loader (or no server): the grid stays empty

    catalogue::CatalogueContext loadContext;
    loadContext.majorVersion = catalogue::MajorVersionFromText(context_.sqlVersion);
    loadContext.v9n = context_.productVariant == "V9N";
    loadContext.account = cCurAcc;
    workStarted();
    worker_->post(
        [kind, loadContext](MainWorker& worker) { worker.loadCatalogue(kind, loadContext); });
}

void frmMain::onCatalogueLoaded(const CatalogueResult& result) {
    showCatalogue(result.grid);
    if (!result.ok)
        ShowMsg(MsgKind::Error, result.error);
    else
        finishGrid();
    workFinished();
}

void frmMain::showCatalogue(catalogue::Grid grid) {
    const std::vector<int> widths = grid.widthsTwips;
    model_->setGrid(std::move(grid));
    QHeaderView* header = grdTable_->horizontalHeader();
    for (int column = 0; column < static_cast<int>(widths.size()); ++column)
        header->resizeSection(column, twipsToPixels(widths[static_cast<size_t>(column)]));
}

// Current row 1, the first row under the header.
void frmMain::finishGrid() {
    if (model_->rowCount() == 0) return;
    grdTable_->setCurrentIndex(model_->index(0, 0));
    grdTable_->scrollToTop();
}

void frmMain::toggleCurrentTick() {
    const QModelIndex current = grdTable_->currentIndex();
    if (current.isValid() && current.column() == 0) model_->toggleTick(current.row());
}

bool frmMain::HasSelection() const {
    return SelectedCount() >= 1;
}

int frmMain::SelectedCount() const {
    return model_->selectedCount();
}

const catalogue::Grid& frmMain::grid() const {
    return model_->grid();
}

QString frmMain::accountFilterText() const {
    return cboAcc_->currentText();
}

bool frmMain::deleteDatabasesChecked() const {
    return chkDeleteDB_->isChecked();
}

// A backup only where databases will be dropped (and not changed while server work runs).
void frmMain::updateBackupBox() {
    const bool drops = chkDeleteDB_->isChecked();
    if (!drops) chkBackup_->setChecked(false);
    chkBackup_->setEnabled(drops && !busyShown_);
}

std::string frmMain::configFolder() const {
    return context_.configFolder.empty() ? config::ProgramFolder() : context_.configFolder;
}

deletion::BackupRequest frmMain::backupRequest() const {
    const config::BackupSettings settings = config::LoadBackupSettingsFrom(configFolder());
    return {chkDeleteDB_->isChecked() && chkBackup_->isChecked(), settings.folder,
            settings.timeoutSeconds};
}

bool frmMain::rememberBackupFolder(const std::string& folder, std::string& msg) const {
    return config::SaveBackupFolder(folder, configFolder(), msg);
}

void frmMain::showAbout() {
    frmAbout& about = frmAbout::instance();
    about.cToolName = QStringLiteral("清库助手");
    about.cToolVersion = QStringLiteral("V1.0");
    about.cCopyRight = frmAbout::defaultCopyRight();
    about.cMaker = frmAbout::defaultMaker();
    about.showModeless();
}

void frmMain::showEvent(QShowEvent* event) {
    Form_Load();  // a caller that did not load the window first
    QWidget::showEvent(event);
}

void frmMain::closeEvent(QCloseEvent* event) {
    event->ignore();  // the program's end decides; the window stays until then
    requestEnd();
}

// 取消, the close picture or the system's close. During a run: asks, then stops the run
// after its current row and ends once it has stopped.
void frmMain::requestEnd() {
    if (!running_) {
        emit programEndRequested();
        return;
    }
    if (endAfterRun_) return;
    if (ShowMsg(MsgKind::Question,
                QStringLiteral("正在删除，退出前将在当前项目完成后停止。确认退出吗？")) ==
        MsgAnswer::No)
        return;
    endAfterRun_ = true;
    requestStop();
}

void frmMain::requestStop() {
    if (!running_ || !stop_) return;
    stop_->store(true);
    setBusy(true);
}

void frmMain::workStarted() {
    ++pending_;
    setBusy(true);
}

void frmMain::workFinished() {
    if (pending_ > 0) --pending_;
    setBusy(isBusy());
    if (!isBusy()) emit serverWorkDone();
}

// While server work runs: a busy cursor, the status line, and no control that would start
// other server work. During a run its own status and progress show instead, and 停止
// stands in 取消's place.
void frmMain::setBusy(bool busy) {
    const bool starting = busy && !busyShown_;
    const bool ending = !busy && busyShown_;
    if (starting) focusBeforeBusy_ = focusWidget() ? focusWidget() : cboType_;
    busyShown_ = busy;
    const QList<QWidget*> serverControls{cboType_,    cboAcc_,    cmdBrush_,
                                         cmdConfirm_, cmdSelect_, cmdClear_};
    for (QWidget* control : serverControls) control->setEnabled(!busy);
    chkDeleteDB_->setEnabled(deleteBoxEnabled_ && !busy);
    updateBackupBox();
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    labStatus_->setVisible(busy && !running_);
    cmdStop_->setVisible(running_);
    cmdStop_->setEnabled(running_ && !(stop_ && stop_->load()));
    cmdCancel_->setVisible(!running_);
    // A control that had the focus gets it back, unless the user has put it elsewhere.
    if (starting) focusWhileBusy_ = focusWidget();
    if (ending && focusBeforeBusy_ && focusBeforeBusy_->isEnabled() &&
        focusBeforeBusy_->isVisible() && (!focusWhileBusy_ || focusWidget() == focusWhileBusy_))
        focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
}

void frmMain::centreOnScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grdTable_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            toggleCurrentTick();
            return true;
        }
        if (key->matches(QKeySequence::SelectAll)) {  // Ctrl+A in the grid is 全选
            cmdSelect_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qk::ui
