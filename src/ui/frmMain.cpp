#include "ui/frmMain.h"

#include "catalogue/CatalogueSql.h"
#include "config/Config.h"
#include "detect/ProductDetection.h"
#include "ui/CatalogueModel.h"
#include "ui/ComboFill.h"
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

// The error dialog with the server's text of a failed statement.
void showDbError(const db::DbError& error)
{
    ShowMsg(MsgKind::Error, QString::fromStdString(error.description()));
}

}  // namespace

QString frmMain::CaptionText(const std::string& productType, const std::string& sqlVersion)
{
    return QStringLiteral("清库助手") + QStringLiteral(" For ") + QString::fromStdString(productType)
        + QStringLiteral(" 数据库版本：") + QString::fromStdString(sqlVersion);
}

void frmMain::Form_Load()
{
    if (loaded_)
        return;
    loaded_ = true;
    frame_->setCaption(CaptionText(context_.productType, context_.sqlVersion));
    LoadTypeList();
    // Choosing the first type is a type change: its steps fill the account filter and
    // end in the first catalogue load.
    cboType_Click();
}

void frmMain::LoadTypeList()
{
    cboType_->clear();
    if (!context_.master)
        return;  // no server: nothing to list
    db::DbError error;
    const std::vector<std::string> items =
        detect::TypeListItems(context_.loginVersion, *context_.master, error);
    for (const std::string& item : items)
        cboType_->addItem(QString::fromStdString(item));
    SetListIndex(*cboType_, 0);
    if (!error.empty())
        showDbError(error);
}

void frmMain::cboType_Click()
{
    cType = cboType_->currentText().toStdString();
    lblAcc_->show();
    cboAcc_->show();
    chkDeleteDB_->setChecked(false);
    chkDeleteDB_->setEnabled(true);

    std::string accountQuery;
    if (catalogue::IsErpType(cType)) {
        accountQuery = catalogue::AccountFilterStatement();
    } else if (cType == "SQL") {
        lblAcc_->hide();
        cboAcc_->hide();
        chkDeleteDB_->setChecked(true);
        chkDeleteDB_->setEnabled(false);
    }
    chkBackup_->setChecked(false);
    updateBackupBox();
    fillAccountFilter(accountQuery);
}

// Step 4 and 5 of the type change. The filter is filled quietly, so the catalogue is
// loaded once, after it; a failing account query leaves filter and grid empty.
void frmMain::fillAccountFilter(const std::string& accountQuery)
{
    if (accountQuery.empty()) {
        cboAcc_->clear();
        cboAcc_->addItem(kAllAccounts);
        SetListIndex(*cboAcc_, 0);
        LoadDB();
        return;
    }
    db::DbError error;
    if (!context_.tempdb || !FillComboFromQuery(*cboAcc_, accountQuery, "Acc", *context_.tempdb,
                                                ComboFillAllFirst, error)) {
        cboAcc_->clear();
        model_->clear();
        if (!error.empty())
            showDbError(error);
        return;
    }
    LoadDB();
}

void frmMain::LoadDB()
{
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
    catalogue::Grid grid;
    db::DbError error;
    const bool loaded = catalogue::LoadCatalogue(kind, loadContext, *context_.master, grid, error);
    showCatalogue(std::move(grid));
    if (!loaded) {
        showDbError(error);
        return;
    }
    finishGrid();
}

void frmMain::showCatalogue(catalogue::Grid grid)
{
    const std::vector<int> widths = grid.widthsTwips;
    model_->setGrid(std::move(grid));
    QHeaderView* header = grdTable_->horizontalHeader();
    for (int column = 0; column < static_cast<int>(widths.size()); ++column)
        header->resizeSection(column, twipsToPixels(widths[static_cast<size_t>(column)]));
}

// Current row 1, the first row under the header.
void frmMain::finishGrid()
{
    if (model_->rowCount() == 0)
        return;
    grdTable_->setCurrentIndex(model_->index(0, 0));
    grdTable_->scrollToTop();
}

void frmMain::toggleCurrentTick()
{
    const QModelIndex current = grdTable_->currentIndex();
    if (current.isValid() && current.column() == 0)
        model_->toggleTick(current.row());
}

bool frmMain::HasSelection() const
{
    return SelectedCount() >= 1;
}

int frmMain::SelectedCount() const
{
    return model_->selectedCount();
}

const catalogue::Grid& frmMain::grid() const
{
    return model_->grid();
}

QString frmMain::accountFilterText() const
{
    return cboAcc_->currentText();
}

bool frmMain::deleteDatabasesChecked() const
{
    return chkDeleteDB_->isChecked();
}

// A backup only where databases will be dropped.
void frmMain::updateBackupBox()
{
    const bool drops = chkDeleteDB_->isChecked();
    if (!drops)
        chkBackup_->setChecked(false);
    chkBackup_->setEnabled(drops);
}

std::string frmMain::configFolder() const
{
    return context_.configFolder.empty() ? config::ProgramFolder() : context_.configFolder;
}

deletion::BackupRequest frmMain::backupRequest() const
{
    const config::BackupSettings settings = config::LoadBackupSettingsFrom(configFolder());
    return {chkBackup_->isEnabled() && chkBackup_->isChecked(), settings.folder, settings.timeoutSeconds};
}

bool frmMain::rememberBackupFolder(const std::string& folder, std::string& msg) const
{
    return config::SaveBackupFolder(folder, configFolder(), msg);
}

void frmMain::showAbout()
{
    frmAbout& about = frmAbout::instance();
    about.cToolName = QStringLiteral("清库助手");
    about.cToolVersion = QStringLiteral("V1.0");
    about.cCopyRight = frmAbout::defaultCopyRight();
    about.cMaker = frmAbout::defaultMaker();
    about.showModeless();
}

void frmMain::showEvent(QShowEvent* event)
{
    Form_Load();  // a caller that did not load the window first
    QWidget::showEvent(event);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit programEndRequested();
}

void frmMain::centreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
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
