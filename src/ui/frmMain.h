#pragma once
// The program's working window: product type and account filters, the catalogue
// grid with its tick column, select all / clear all / refresh, and the buttons
// that start a deletion or end the program.
// Keyboard: Tab walks the controls in layout order (out of the grid, not through its
// cells); in the grid Space ticks or unticks the current row and Ctrl+A is 全选; F5 is
// 刷新 and F1 opens the about box; Escape does nothing. A cell chosen through assistive
// technology (its "Toggle" action) becomes the current cell and takes the focus, so
// Space ticks it. Every control carries an accessible name (and a description where
// its caption says too little).
#include <QWidget>

#include <string>

#include "catalogue/Catalogue.h"
#include "deletion/DeletionDriver.h"
#include "ui/MainContext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QTableView;

namespace qk::ui {

class CatalogueModel;
class PictureButton;
class SkinFrame;

class frmMain : public QWidget {
    Q_OBJECT
public:
    // Builds the controls; nothing is read from the server before Form_Load.
    explicit frmMain(MainContext context, QWidget* parent = nullptr);
    ~frmMain() override;

    // The title text: "清库助手 For " + type + " 数据库版本：" + version.
    static QString CaptionText(const std::string& productType, const std::string& sqlVersion);

    // The loading steps, before the window is first shown: title, type list, then the
    // type-change steps of the first type, which end in the first catalogue load.
    // Runs once, at the latest when the window is first shown; later calls do nothing.
    void Form_Load();
    // Fills cboType from the server and chooses its first item without notification.
    void LoadTypeList();
    // The type-change steps: account filter for the chosen type, the "删除数据库" box,
    // then LoadDB. Also run by the deletion driver after a deletion.
    void cboType_Click();
    // Reloads the grid for the chosen type and account filter; clears every tick.
    void LoadDB();

    bool HasSelection() const;
    int SelectedCount() const;

    // The delete button: confirmation, the deletion of the ticked rows with status and
    // progress, then the success notice and a reload, or the first failure.
    void cmdConfirm_Click();

    // Members read and written by the catalogue and the deletion driver.
    std::string cType;    // the type text last taken from cboType
    std::string cCurAcc;  // account code of the account-year view
    bool bDeleteDB = false;

    const MainContext& context() const { return context_; }
    const catalogue::Grid& grid() const;
    CatalogueModel* model() const { return model_; }
    QString accountFilterText() const;
    bool deleteDatabasesChecked() const;
    // chkBackup with the [Backup] settings of Config.ini.
    deletion::BackupRequest backupRequest() const;
    // Remembers the confirmed backup folder in Config.ini when it differs from the one
    // there. False with the reason in msg when the file cannot be written.
    bool rememberBackupFolder(const std::string& folder, std::string& msg) const;
    QProgressBar* progressBar() const { return ProBar_; }
    QLabel* reportLabel() const { return labReport_; }
    QTableView* table() const { return grdTable_; }

signals:
    // cmdCancel, the close picture or the system closing the window: the program ends.
    void programEndRequested();
    // cmdConfirm was pressed; the deletion driver runs right after.
    void deletionRequested();

protected:
    void showEvent(QShowEvent* event) override;
    // Closed by the system (Alt+F4, the taskbar, the window manager): ends the program as
    // cmdCancel does.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createFilterControls();
    void createGrid();
    void followAssistiveSelection();
    void createButtons();
    PictureButton* addButton(const char* name, const QString& caption, const QString& tip,
                             int left);
    void connectActions();
    void fillAccountFilter(const std::string& accountQuery);
    void showCatalogue(catalogue::Grid grid);
    void finishGrid();
    void toggleCurrentTick();
    void updateBackupBox();
    std::string configFolder() const;
    void showAbout();
    void centreOnScreen();

    MainContext context_;
    // gMsg and gSqlVersion of a window whose context gives none.
    std::string ownMessage_;
    std::string ownVersion_;
    bool loaded_ = false;
    SkinFrame* frame_ = nullptr;
    CatalogueModel* model_ = nullptr;

    QLabel* labType_ = nullptr;
    QComboBox* cboType_ = nullptr;
    QLabel* lblAcc_ = nullptr;
    QComboBox* cboAcc_ = nullptr;
    QCheckBox* chkBackup_ = nullptr;  // enabled while databases will be dropped
    QCheckBox* chkDeleteDB_ = nullptr;
    QTableView* grdTable_ = nullptr;
    PictureButton* cmdSelect_ = nullptr;
    PictureButton* cmdClear_ = nullptr;
    PictureButton* cmdBrush_ = nullptr;
    QProgressBar* ProBar_ = nullptr;
    QLabel* labReport_ = nullptr;
    PictureButton* cmdConfirm_ = nullptr;
    PictureButton* cmdCancel_ = nullptr;
};

}  // namespace qk::ui
