/*
 * Builds the deletion confirmation from a private copy of the plan. The layout is built bottom-up:
 * name boxes just above the button row, the backup folder above them, and the plan list with its
 * totals filling the rest below the question. Every edit of a name box or the folder re-runs
 * updateYes, which enables 是 only when namesMatch holds and the folder, if there is one, is not
 * blank. A changed folder is applied to plan_ through RetargetBackups and the tree is refilled.
 * ask resets the result, runs the modal loop, and answer checks the names again.
 */
#include "ui/frmPlan.h"

#include "config/Files.h"
#include "deletion/Backup.h"
#include "ui/PlanList.h"
#include "ui/SkinDialog.h"
#include "ui/SkinPictures.h"
#include "ui/SkinWidgets.h"
#include "ui/Twips.h"
#include "ui/WindowDrag.h"
#include "ui/frmMsg.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTreeWidget>

namespace qk::ui {
namespace {

// Every layout value here is in twips and is converted through twipsRect or twipsToPixels.
constexpr int kWidth = 9900, kHeight = 7200, kTitleHeight = 375, kMargin = 300;
constexpr int kQuestionTop = 540, kSignSide = 480, kListTop = 1140;
// The button row sits 240 twips above the bottom edge: 7200 − 240 − 375 gives a top of 6585.
constexpr int kButtonTop = kHeight - 240 - 375, kButtonWidth = 975, kButtonHeight = 375;
constexpr int kSaveWidth = 1215, kButtonGap = 240;
constexpr int kLineHeight = 300, kNameBoxPitch = 390, kNameLabelWidth = 5400;
constexpr int kBackupLabelWidth = 3600;

// UTF-8 with its byte order mark, so that the editors and sqlcmd on a Chinese Windows
// do not read the file in the local code page.
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// This is the default PathChooser; setPathChooser replaces it. It returns an empty string when
// cancelled, and savePlanAsked then does nothing.
QString defaultChooser(QWidget* parent, const QString& suggestedPath) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("保存计划"), suggestedPath,
                                        QStringLiteral("T-SQL 脚本 (*.sql)"));
}

// "<documents>/清库助手/清库计划-<yyyyMMdd-HHmmss>.sql"; the documents folder itself
// while the program's folder does not exist yet.
QString suggestedScriptPath() {
    // If the program's own folder is missing, the file is suggested in the documents folder
    // itself, not in a folder that does not exist yet.
    const QDir documents(QString::fromStdString(config::DocumentsFolder()));
    const QString name =
        QStringLiteral("清库计划-%1.sql")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString ownFolder = documents.filePath(QStringLiteral("清库助手"));
    return QDir(ownFolder).exists() ? QDir(ownFolder).filePath(name) : documents.filePath(name);
}

// Only one ending is stripped, ignoring case: "a.SQL" becomes "a", "a.sql.txt" becomes "a.sql",
// and "a" stays "a".
QString basePath(const QString& path) {
    for (const QString& ending : {QStringLiteral(".sql"), QStringLiteral(".txt")})
        if (path.endsWith(ending, Qt::CaseInsensitive))
            return path.left(path.size() - ending.size());
    return path;
}

bool writeFile(const QString& path, const std::string& text, QString& error) {
    std::string msg;
    // On failure the error names the path, so the message says which of the two files failed.
    if (config::WriteTextFile(path.toStdString(), kUtf8Mark + text, msg)) return true;
    error = QStringLiteral("计划未能保存到 %1：%2").arg(path, QString::fromStdString(msg));
    return false;
}

}  // namespace

frmPlan::frmPlan(const deletion::Plan& plan, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), plan_(plan), chooser_(defaultChooser) {
    setObjectName(QStringLiteral("frmPlan"));
    setWindowTitle(QStringLiteral("删除确认"));
    setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    addDialogTitle(this, QStringLiteral("删除确认"), 3000);
    picExit_ = addDialogClose(this, kWidth);
    createQuestion();
    // Example with two names and a backup folder. The name boxes start at 6585 − 180 − 2×390 =
    // 5625 and the folder row at 5625 − 390 = 5235. The totals line then sits at 5235 − 300 − 90 =
    // 4845, which leaves the list 4845 − 60 − 1140 = 3645 twips tall.
    const int namesTop = createNameBoxes(kButtonTop - 180);
    createPlanList(createBackupFolder(namesTop));
    createButtons();
    // Tab goes down the dialog: the plan, the backup folder and the name boxes below it,
    // then the buttons.
    QWidget* previous = treePlan_;
    // The folder box exists only when the plan has a backup folder, so the tab chain skips it
    // otherwise.
    if (txtBackupFolder_) {
        setTabOrder(previous, txtBackupFolder_);
        previous = txtBackupFolder_;
    }
    for (const NameBox& box : nameBoxes_) {
        setTabOrder(previous, box.edit);
        previous = box.edit;
    }
    // This runs once before the dialog shows, so 是 starts from the state of the still-empty boxes.
    updateYes();
    WindowDragger::install(this);
}

void frmPlan::createQuestion() {
    auto* sign = new QLabel(this);
    sign->setObjectName(QStringLiteral("picQuery"));
    sign->setAccessibleName(QStringLiteral("询问"));
    sign->setGeometry(twipsRect(kMargin, kQuestionTop, kSignSide, kSignSide));
    sign->setPixmap(questionPicture(twipsToPixels(kSignSide)));
    sign->setScaledContents(true);

    labQuestion_ = new QLabel(QString::fromUtf8(deletion::kConfirmQuestion), this);
    labQuestion_->setObjectName(QStringLiteral("labQuestion"));
    labQuestion_->setGeometry(twipsRect(960, kQuestionTop, kWidth - 960 - kMargin, kSignSide));
    labQuestion_->setWordWrap(true);
    QFont bold = labQuestion_->font();
    bold.setBold(true);
    labQuestion_->setFont(bold);
}

// The name boxes stand above bottomTwips, one line each; returns the top of the first.
int frmPlan::createNameBoxes(int bottomTwips) {
    const int count = static_cast<int>(plan_.namesToConfirm.size());
    // With no names, top equals bottomTwips and no box is made.
    const int top = bottomTwips - count * kNameBoxPitch;
    for (int i = 0; i < count; ++i) {
        const std::string& database = plan_.namesToConfirm[static_cast<size_t>(i)];
        const QString name = QString::fromStdString(database);
        const int y = top + i * kNameBoxPitch;
        auto* label = new QLabel(
            QStringLiteral("将删除ERP系统数据库 %1，请输入它的名称以确认：").arg(name), this);
        // The database name is part of each object name, so every box stays distinct.
        label->setObjectName(QStringLiteral("labTypedName_%1").arg(name));
        label->setGeometry(twipsRect(kMargin, y, kNameLabelWidth, kLineHeight));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtTypedName_%1").arg(name));
        edit->setAccessibleName(QStringLiteral("%1 的名称").arg(name));
        edit->setAccessibleDescription(label->text());
        label->setBuddy(edit);
        edit->setGeometry(twipsRect(kMargin + kNameLabelWidth + 60, y,
                                    kWidth - 2 * kMargin - kNameLabelWidth - 60, kLineHeight));
        connect(edit, &QLineEdit::textChanged, this, [this] { updateYes(); });
        nameBoxes_.push_back({database, edit});
    }
    return top;
}

// The backup folder stands above bottomTwips when the run backs up; returns its top.
int frmPlan::createBackupFolder(int bottomTwips) {
    // An empty backup folder means the run makes no backups: txtBackupFolder_ stays null and the
    // list reaches down to the name boxes.
    if (plan_.backupFolder.empty()) return bottomTwips;
    const int top = bottomTwips - kNameBoxPitch;
    auto* label = new QLabel(QStringLiteral("删除前备份到数据库服务器上的文件夹："), this);
    label->setObjectName(QStringLiteral("labBackupFolder"));
    label->setGeometry(twipsRect(kMargin, top, kBackupLabelWidth, kLineHeight));
    txtBackupFolder_ = new QLineEdit(QString::fromStdString(plan_.backupFolder), this);
    txtBackupFolder_->setObjectName(QStringLiteral("txtBackupFolder"));
    txtBackupFolder_->setAccessibleName(QStringLiteral("备份文件夹"));
    txtBackupFolder_->setAccessibleDescription(label->text());
    label->setBuddy(txtBackupFolder_);
    txtBackupFolder_->setGeometry(twipsRect(kMargin + kBackupLabelWidth + 60, top,
                                            kWidth - 2 * kMargin - kBackupLabelWidth - 60,
                                            kLineHeight));
    // textChanged only updates 是. Retargeting waits for editingFinished (Enter or focus loss), so
    // half-typed paths are never applied.
    connect(txtBackupFolder_, &QLineEdit::textChanged, this, [this] { updateYes(); });
    connect(txtBackupFolder_, &QLineEdit::editingFinished, this, [this] { takeBackupFolder(); });
    return top;
}

// Moves the planned backups into the folder in the box (not blank, changed).
void frmPlan::takeBackupFolder() {
    if (!txtBackupFolder_) return;
    // The text is trimmed, and a blank or unchanged folder is ignored.
    const std::string folder = txtBackupFolder_->text().trimmed().toStdString();
    if (folder.empty() || folder == plan_.backupFolder) return;
    deletion::RetargetBackups(plan_, folder);
    FillPlanTree(*treePlan_, plan_);
}

// The list fills the room between the question and the totals line above bottomTwips.
void frmPlan::createPlanList(int bottomTwips) {
    // The totals line ends 90 twips above bottomTwips, and the list ends 60 twips above the totals
    // line.
    const int totalsTop = bottomTwips - kLineHeight - 90;
    treePlan_ = new QTreeWidget(this);
    treePlan_->setObjectName(QStringLiteral("treePlan"));
    treePlan_->setAccessibleName(QStringLiteral("删除计划"));
    treePlan_->setGeometry(
        twipsRect(kMargin, kListTop, kWidth - 2 * kMargin, totalsTop - 60 - kListTop));
    treePlan_->setHeaderHidden(true);
    treePlan_->setColumnCount(1);
    // A path too long for a line keeps its ends; every item has its full text as tip.
    treePlan_->setTextElideMode(Qt::ElideMiddle);
    treePlan_->header()->setSectionResizeMode(QHeaderView::Stretch);
    FillPlanTree(*treePlan_, plan_);

    // The totals text is set once here; takeBackupFolder refills only the tree.
    labTotals_ = new QLabel(PlanTotalsText(plan_.totals()), this);
    labTotals_->setObjectName(QStringLiteral("labTotals"));
    labTotals_->setGeometry(twipsRect(kMargin, totalsTop, kWidth - 2 * kMargin, kLineHeight));
}

void frmPlan::createButtons() {
    auto addButton = [this](const char* name, const QString& caption, int left, int width) {
        auto* button = new PictureButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(caption);
        button->setGeometry(twipsRect(left, kButtonTop, width, kButtonHeight));
        return button;
    };
    cmdSavePlan_ = addButton("cmdSavePlan", QStringLiteral("保存计划"), kMargin, kSaveWidth);
    // 否 sits at the right margin, 是 one gap to its left, and 保存计划 at the left margin.
    const int noLeft = kWidth - kMargin - kButtonWidth;
    cmdYes_ =
        addButton("cmdYes", QStringLiteral("是"), noLeft - kButtonGap - kButtonWidth, kButtonWidth);
    cmdNo_ = addButton("cmdNo", QStringLiteral("否"), noLeft, kButtonWidth);
    connect(cmdSavePlan_, &PictureButton::clicked, this, [this] { savePlanAsked(); });
    connect(cmdYes_, &PictureButton::clicked, this, [this] {
        // The folder in the box is applied before accepting, in case editingFinished has not
        // fired. The names are checked again even though 是 is enabled.
        takeBackupFolder();
        if (namesMatch()) accept();
    });
    connect(cmdNo_, &PictureButton::clicked, this, &QDialog::reject);
}

bool frmPlan::namesMatch() const {
    for (const NameBox& box : nameBoxes_)
        if (!deletion::SameDatabaseName(box.edit->text().toStdString(), box.database)) return false;
    return true;
}

void frmPlan::updateYes() {
    // A dialog with no folder box counts as having a folder.
    const bool folderGiven = !txtBackupFolder_ || !txtBackupFolder_->text().trimmed().isEmpty();
    cmdYes_->setEnabled(namesMatch() && folderGiven);
}

deletion::PlanAnswer frmPlan::answer() const {
    deletion::PlanAnswer answer;
    // yes needs both the Accepted result and matching names, so no other path to accept can
    // confirm with wrong names.
    answer.yes = result() == QDialog::Accepted && namesMatch();
    // The folder comes from plan_, which takeBackupFolder may have changed. confirm in the main
    // window compares it with the original plan to decide whether to remember it.
    answer.backupFolder = plan_.backupFolder;
    for (const NameBox& box : nameBoxes_)
        answer.typedNames.push_back(box.edit->text().toStdString());
    return answer;
}

deletion::PlanAnswer frmPlan::ask() {
    // The result starts as Rejected, so any close other than 是 answers no.
    setResult(QDialog::Rejected);
    centreOverActiveWindow(this, screen());
    exec();
    return answer();
}

QString frmPlan::scriptPathFor(const QString& path) {
    return basePath(path) + QStringLiteral(".sql");
}

QString frmPlan::textPathFor(const QString& path) {
    return basePath(path) + QStringLiteral(".txt");
}

bool frmPlan::savePlan(const QString& path, QString& error) const {
    return writeFile(scriptPathFor(path), deletion::PlanScript(plan_), error) &&
           writeFile(textPathFor(path), deletion::PlanText(plan_), error);
}

void frmPlan::savePlanAsked() {
    const QString path = chooser_(this, suggestedScriptPath());
    if (path.isEmpty()) return;
    QString error;
    if (savePlan(path, error))
        ShowMsg(MsgKind::Notice,
                QStringLiteral("计划已保存：\n%1\n%2").arg(scriptPathFor(path), textPathFor(path)));
    else
        ShowMsg(MsgKind::Error, error);
}

void frmPlan::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is set after the show so that it lands on 否 rather than on Qt's default first
    // widget.
    cmdNo_->setFocus(Qt::OtherFocusReason);
}

void frmPlan::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDialogSkin(painter, rect(), twipsToPixels(kTitleHeight));
}

}  // namespace qk::ui
