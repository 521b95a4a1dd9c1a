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
//
// Server work (type list, account filter, catalogue, deletion) runs on the window's
// MainWorker thread: the steps below start it and return; the window stays painted and
// movable, shows a busy cursor and a status line, and keeps the controls that would
// start other server work disabled until it is done (isBusy, serverWorkDone). During a
// run the 取消 button gives way to 停止, which ends the run after its current row;
// closing the window during a run asks first, then waits for the current row.
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <memory>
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
class MainWorker;
class PictureButton;
class SkinFrame;
struct CatalogueResult;
struct DeletionJob;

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

    // Server work is under way (a load, a run, or the reload after it).
    bool isBusy() const { return pending_ > 0 || running_; }
    // A run is under way.
    bool isRunning() const { return running_; }
    // 停止: the run ends after its current row.
    void requestStop();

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
    // During a run it comes once the run has stopped after its current row.
    void programEndRequested();
    // cmdConfirm was pressed; the deletion driver runs right after.
    void deletionRequested();
    // The server work started from the window is all done (the window is idle again).
    void serverWorkDone();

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
    void connectWorker();
    void fillAccountFilter(const std::string& accountQuery);
    void onTypeListLoaded(const QStringList& items, const QString& error);
    void onAccountsLoaded(bool ok, bool anyRow, const QStringList& values, const QString& error);
    void onCatalogueLoaded(const CatalogueResult& result);
    void onDeletionFinished(DeletionJob& job);
    // One more (or one less) piece of server work; the window is busy while any is left.
    void workStarted();
    void workFinished();
    void setBusy(bool busy);
    void requestEnd();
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

    QThread workerThread_;
    MainWorker* worker_ = nullptr;  // lives on workerThread_
    int pending_ = 0;               // pieces of server work asked for and not answered
    bool running_ = false;
    bool busyShown_ = false;
    bool endAfterRun_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    QPointer<QWidget> focusBeforeBusy_;  // given back when the work is done
    QPointer<QWidget> focusWhileBusy_;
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
    PictureButton* cmdStop_ = nullptr;  // in cmdCancel's place during a run
    QLabel* labStatus_ = nullptr;       // what the window waits for, during loads
    bool deleteBoxEnabled_ = true;      // chkDeleteDB's state apart from busy
};

}  // namespace qk::ui
