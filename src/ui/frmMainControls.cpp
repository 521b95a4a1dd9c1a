// The controls of the main window and their design positions.
#include "ui/frmMain.h"

#include "ui/CatalogueModel.h"
#include "ui/CellTipDelegate.h"
#include "ui/MainWorker.h"
#include "ui/SkinFrame.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

namespace qk::ui {
namespace {

// Positions and sizes here are design values in twips, turned into pixels by twipsToPixels; every
// button shares one top edge, width and height, and only its left edge differs.
constexpr int kButtonTop = 6960, kButtonWidth = 975, kButtonHeight = 375;
constexpr int kRowHeight = 400, kHeaderHeight = 500;
constexpr int kControlFontPixels = 12;  // 9 points at 96 dpi, the height of the labels

// Names the widget, places it from a twips rectangle and hands back the same pointer with its own
// type, so a control can be created, placed and stored in one expression.
template <class Widget>
Widget* named(Widget* widget, const char* name, const QRect& twips) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twipsToPixels(twips));
    return widget;
}

}  // namespace

// The order matters: the font and fixed size come first so the controls and centring use them, the
// grid and buttons must exist before connectActions wires them, and connectWorker starts the
// worker thread without asking the server anything.
frmMain::frmMain(MainContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("清库助手"));
    QFont controlFont = font();
    controlFont.setPixelSize(kControlFontPixels);
    setFont(controlFont);
    setFixedSize(SkinFrame::designSize());
    frame_ = new SkinFrame(this);
    createFilterControls();
    createGrid();
    createButtons();
    connectActions();
    connectWorker();
    centreOnScreen();
}

frmMain::~frmMain() {
    // The window ends only when no run is under way; a load still running finishes first.
    workerThread_.quit();
    // Blocks until the worker has returned from its current job; the thread's finished signal then
    // schedules the worker's deletion.
    workerThread_.wait();
}

void frmMain::connectWorker() {
    // Created without a parent, because a QObject with a parent cannot be moved to another thread.
    worker_ = new MainWorker(context_.master, context_.tempdb);
    worker_->moveToThread(&workerThread_);
    connect(&workerThread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The worker lives on another thread, so these connections are queued and each handler runs on
    // the window's thread, where it may touch the controls.
    connect(worker_, &MainWorker::typeListLoaded, this, &frmMain::onTypeListLoaded);
    connect(worker_, &MainWorker::accountsLoaded, this, &frmMain::onAccountsLoaded);
    connect(worker_, &MainWorker::catalogueLoaded, this,
            [this](const std::shared_ptr<CatalogueResult>& result) { onCatalogueLoaded(*result); });
    connect(worker_, &MainWorker::deletionFinished, this,
            [this](const std::shared_ptr<DeletionJob>& job) { onDeletionFinished(*job); });
    workerThread_.setObjectName(QStringLiteral("qingku-server"));
    // Started only after every connection is made, so no result from the worker can arrive
    // unheard.
    workerThread_.start();
}

// Each combo box and check box gets a tooltip or an accessible name and description, since its
// caption alone may say too little.
void frmMain::createFilterControls() {
    labType_ = named(new QLabel(QStringLiteral("数据库类型:"), this), "labType",
                     QRect(360, 600, 990, 180));
    cboType_ = named(new QComboBox(this), "cboType", QRect(1440, 520, 2295, 300));
    cboType_->setToolTip(QStringLiteral("选择查询方式"));
    cboType_->setAccessibleName(QStringLiteral("数据库类型"));
    lblAcc_ =
        named(new QLabel(QStringLiteral("账套:"), this), "lblAcc", QRect(3960, 600, 450, 180));
    cboAcc_ = named(new QComboBox(this), "cboAcc", QRect(4560, 520, 3135, 300));
    cboAcc_->setToolTip(QStringLiteral("选择查询方式"));
    cboAcc_->setAccessibleName(QStringLiteral("账套"));
    cboAcc_->setMaxVisibleItems(20);
    chkDeleteDB_ = named(new QCheckBox(QStringLiteral("删除数据库"), this), "chkDeleteDB",
                         QRect(10440, 560, 1260, 255));
    chkDeleteDB_->setAccessibleDescription(QStringLiteral("删除所选项目的数据库"));
    chkBackup_ = named(new QCheckBox(QStringLiteral("删除前备份"), this), "chkBackup",
                       QRect(9060, 560, 1260, 255));
    chkBackup_->setAccessibleName(QStringLiteral("删除前备份"));
    chkBackup_->setAccessibleDescription(
        QStringLiteral("删除每个数据库之前，先在数据库服务器上备份并校验备份文件"));
    // chkDeleteDB was created before chkBackup, so by default Tab would reach it first; these
    // calls make Tab follow the layout, where chkBackup stands to the left.
    setTabOrder(cboAcc_, chkBackup_);
    setTabOrder(chkBackup_, chkDeleteDB_);
    // chkDeleteDB starts unchecked, so this leaves chkBackup unchecked and disabled until
    // databases will be dropped.
    updateBackupBox();
    labType_->setBuddy(cboType_);  // on Linux a combo box is named by its label
    lblAcc_->setBuddy(cboAcc_);
    for (QLabel* label : {labType_, lblAcc_}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);  // the window's free surface
    }
}

void frmMain::createGrid() {
    model_ = new CatalogueModel(this);
    grdTable_ = named(new QTableView(this), "grdTable", QRect(360, 960, 11295, 5775));
    grdTable_->setModel(model_);
    grdTable_->setItemDelegate(new CellTipDelegate(grdTable_));
    grdTable_->setAccessibleName(QStringLiteral("数据库列表"));
    grdTable_->setAccessibleDescription(
        QStringLiteral("空格键勾选或取消当前行，Ctrl+A 全选，F5 刷新"));
    grdTable_->setTabKeyNavigation(false);  // Tab leaves the grid for the next control
    // Cells are never edited in place; a tick changes only through Space, a double click or 全选 /
    // 全清.
    grdTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Single selection of single cells means a selection holds at most one index, which
    // followAssistiveSelection relies on.
    grdTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    grdTable_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdTable_->setWordWrap(false);
    grdTable_->setCornerButtonEnabled(false);
    grdTable_->verticalHeader()->hide();
    // Fixed row heights keep scrolling through tens of thousands of rows cheap.
    grdTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdTable_->verticalHeader()->setMinimumSectionSize(twipsToPixels(kRowHeight));
    grdTable_->verticalHeader()->setDefaultSectionSize(twipsToPixels(kRowHeight));
    grdTable_->horizontalHeader()->setFixedHeight(twipsToPixels(kHeaderHeight));
    grdTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdTable_->horizontalHeader()->setHighlightSections(false);
    // A click on a column header neither selects nor highlights the column.
    grdTable_->horizontalHeader()->setSectionsClickable(false);
    // The window filters the grid's key presses, so Space and Ctrl+A reach eventFilter before the
    // view handles them.
    grdTable_->installEventFilter(this);
    followAssistiveSelection();
}

// An assistive technology selects a cell (its "Toggle" action) without moving the
// current cell, which clicks and keys always move with the selection. Once the event
// that selected it is over, the current cell and the keyboard focus follow such a
// selection, so that Space then ticks the row the user chose there.
void frmMain::followAssistiveSelection() {
    connect(grdTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            const QModelIndexList chosen = grdTable_->selectionModel()->selectedIndexes();
            // Acts only when exactly one cell is selected and it differs from the current cell; a
            // mouse click, which already moved the current cell, therefore changes nothing here.
            if (chosen.size() != 1 || chosen.first() == grdTable_->currentIndex()) return;
            // NoUpdate moves the current cell without touching the selection, so no further
            // selectionChanged is raised.
            grdTable_->selectionModel()->setCurrentIndex(chosen.first(),
                                                         QItemSelectionModel::NoUpdate);
            grdTable_->setFocus(Qt::OtherFocusReason);
        });
    });
}

// Creates a caption button on the common button row, with left given in twips.
PictureButton* frmMain::addButton(const char* name, const QString& caption, const QString& tip,
                                  int left) {
    auto* button = named(new PictureButton(caption, this), name,
                         QRect(left, kButtonTop, kButtonWidth, kButtonHeight));
    button->setToolTip(tip);
    return button;
}

void frmMain::createButtons() {
    cmdSelect_ = addButton("cmdSelect", QStringLiteral("全选"), QStringLiteral("全选"), 360);
    cmdClear_ = addButton("cmdClear", QStringLiteral("全清"), QStringLiteral("全清"), 1560);
    cmdBrush_ = addButton("cmdBrush", QStringLiteral("刷新"), QString(), 2760);
    cmdBrush_->setShortcut(QKeySequence(Qt::Key_F5));
    cmdConfirm_ = addButton("cmdConfirm", QStringLiteral("确定"), QStringLiteral("确定"), 9480);
    cmdConfirm_->setAccessibleDescription(QStringLiteral("删除所选项目"));
    cmdCancel_ = addButton("cmdCancel", QStringLiteral("取消"), QStringLiteral("取消"), 10680);

    // 停止 takes 取消's place while a run is under way.
    cmdStop_ = addButton("cmdStop", QStringLiteral("停止"),
                         QStringLiteral("当前项目完成后停止删除"), 10680);
    cmdStop_->hide();

    // The progress bar and report label start hidden and are handed out through progressBar() and
    // reportLabel().
    ProBar_ = named(new QProgressBar(this), "ProBar", QRect(3960, 6960, 1890, 375));
    ProBar_->setTextVisible(false);
    ProBar_->setAccessibleName(QStringLiteral("删除进度"));
    ProBar_->hide();
    labReport_ = named(new QLabel(this), "labReport", QRect(6000, 7080, 720, 180));
    labReport_->setAccessibleDescription(QStringLiteral("删除状态"));
    labReport_->hide();
    // Shares the progress bar's area; setBusy shows it only while server work runs outside a run.
    labStatus_ = named(new QLabel(QStringLiteral("正在读取数据，请稍候…"), this), "labStatus",
                       QRect(3960, 7080, 2760, 180));
    labStatus_->hide();
}

void frmMain::connectActions() {
    // activated fires only on a user's choice, not on SetListIndex, so filling the type list does
    // not start a second type change.
    connect(cboType_, &QComboBox::activated, this, [this] { cboType_Click(); });
    connect(cboAcc_, &QComboBox::activated, this, [this] { LoadDB(); });
    // toggled also fires when cboType_Click sets the box from code, so chkBackup follows every
    // change of chkDeleteDB.
    connect(chkDeleteDB_, &QCheckBox::toggled, this, [this] { updateBackupBox(); });
    connect(cmdBrush_, &PictureButton::clicked, this, [this] { LoadDB(); });
    connect(cmdSelect_, &PictureButton::clicked, this, [this] { model_->setAllTicks(true); });
    connect(cmdClear_, &PictureButton::clicked, this, [this] { model_->setAllTicks(false); });
    // A double click toggles only when the current cell is in the tick column, as
    // toggleCurrentTick checks.
    connect(grdTable_, &QTableView::doubleClicked, this, [this] { toggleCurrentTick(); });
    connect(cmdConfirm_, &PictureButton::clicked, this, &frmMain::cmdConfirm_Click);
    // 取消 and the frame's exit picture end the program the same way, asking first during a run.
    connect(cmdCancel_, &PictureButton::clicked, this, &frmMain::requestEnd);
    connect(cmdStop_, &PictureButton::clicked, this, &frmMain::requestStop);
    connect(frame_, &SkinFrame::exitClicked, this, &frmMain::requestEnd);
    connect(frame_, &SkinFrame::aboutClicked, this, [this] { showAbout(); });
    // The title bar's 关于 is a label, out of the tab order: F1 opens the box too.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { showAbout(); });
}

}  // namespace qk::ui
