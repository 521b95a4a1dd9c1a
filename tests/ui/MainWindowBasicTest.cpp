// The main window without a server: the catalogue model, the controls and their
// places, the title text, the buttons that leave the window, and the about box.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QWindow>
#include <QtTest>

#include "ui/CatalogueModel.h"
#include "ui/SkinFrame.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

using qk::catalogue::Grid;
using qk::ui::CatalogueModel;
using qk::ui::frmAbout;
using qk::ui::frmMain;

namespace {

// Tests the main window and its catalogue model with no server, using QtTest. The model tests load
// a Grid whose first row is the header and whose other rows become view rows. They check ticks in
// column 0, select-all and clear-all, placeholder rows, rows marked as deleted, and a 10000-row
// load. The window tests build frmMain from an empty MainContext and check each control's twips
// rectangle converted to pixels, its tooltip, its visibility and its text, and the caption format.
// They also check that cancel, the exit picture and a system close emit programEndRequested, while
// confirm emits only deletionRequested, and that the about box is one modeless instance that can
// be reopened.
Grid accountsGrid() {
    Grid grid;
    // Row 0 is the header, so these four rows give three view rows; account "005" has an empty
    // name so an empty cell can be checked.
    grid.rows = {{"选择", "账套号", "账套名称", "状态"},
                 {"", "001", "示范账套一", "正常"},
                 {"", "004", "未建库账套", "物理数据库丢失"},
                 {"", "005", "", "系统管理控制之外"}};
    grid.widthsTwips = {600, 1000, 4000, 2000};
    return grid;
}

// Reads through index().data(), so only view rows are listed and the header row never appears.
QStringList columnTexts(const CatalogueModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

}  // namespace

// QTest runs each private slot as a test, and each slot ending in _data supplies the rows for the
// slot of the same name.
class MainWindowBasicTest : public QObject {
    Q_OBJECT
private slots:
    void modelShowsHeaderAndDataRows();
    void modelTickRules_data();
    void modelTickRules();
    void modelSelectAllAndClearAll();
    void modelLoadsTenThousandRowsInOneReset();
    void controlsOfTheWindow_data();
    void controlsOfTheWindow();
    void captionText_data();
    void captionText();
    void withoutServerNothingIsRead();
    void cancelCloseAndConfirmOnlySignal();
    void aboutBoxIsModelessAndSingle();
};

void MainWindowBasicTest::modelShowsHeaderAndDataRows() {
    CatalogueModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);

    model.setGrid(accountsGrid());
    // Four grid rows give three view rows, because row 0 becomes the header; the column count
    // comes from the header's four cells.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("账套名称"));
    QCOMPARE(columnTexts(model, 1), (QStringList{"001", "004", "005"}));
    QCOMPARE(model.index(2, 2).data().toString(), QString());
    // The view cannot edit the tick column; these tests change ticks only through toggleTick,
    // setData and setAllTicks.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

    // A failed load keeps the header only: columns, no rows.
    Grid headerOnly;
    headerOnly.rows = {{"选择", "数据库", "状态", "路径"}};
    // Loading a second grid replaces the first one completely, so the row count drops from 3 to 0.
    model.setGrid(headerOnly);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("路径"));
}

void MainWindowBasicTest::modelTickRules_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("countAfter");
    // Toggling gives "Y" only from an empty cell; any other text, including "N" and a lower-case
    // "y", becomes empty, and only an exact "Y" counts as selected.
    QTest::newRow("empty is ticked") << ""
                                     << "Y" << 1;
    QTest::newRow("Y is unticked") << "Y"
                                   << "" << 0;
    QTest::newRow("other text is not a tick and is cleared") << "N"
                                                             << "" << 0;
    QTest::newRow("lower-case y is not a tick") << "y"
                                                << "" << 0;
}

void MainWindowBasicTest::modelTickRules() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, countAfter);
    CatalogueModel model;
    model.setGrid(accountsGrid());
    // On a normal row, setData accepts any text, so the cell can be seeded with non-tick values
    // before the toggle.
    QVERIFY(model.setData(model.index(1, 0), before));
    QCOMPARE(model.selectedCount(), before == "Y" ? 1 : 0);
    model.toggleTick(1);
    QCOMPARE(model.index(1, 0).data().toString(), after);
    QCOMPARE(model.selectedCount(), countAfter);
    QCOMPARE(model.grid().cell(2, 0), after.toStdString());  // view row 1 is grid row 2
}

void MainWindowBasicTest::modelSelectAllAndClearAll() {
    CatalogueModel model;
    model.setGrid(accountsGrid());
    QSignalSpy changed(&model, &CatalogueModel::dataChanged);
    model.setAllTicks(true);
    QCOMPARE(model.selectedCount(), 3);
    QCOMPARE(columnTexts(model, 0), (QStringList{"Y", "Y", "Y"}));
    // Ticking all three rows emits dataChanged once for the whole column, not once per row.
    QCOMPARE(changed.count(), 1);
    model.toggleTick(0);
    QCOMPARE(model.selectedCount(), 2);
    model.toggleTick(0);
    QCOMPARE(model.selectedCount(), 3);
    model.setAllTicks(false);
    QCOMPARE(model.selectedCount(), 0);
    QCOMPARE(columnTexts(model, 0), (QStringList{"", "", ""}));

    // The placeholder row of an empty result can never be ticked, nor can a row that a
    // failed run already deleted.
    Grid empty;
    empty.rows = {{"选择", "数据库", "状态", "路径"}, {"", "", "", ""}};
    empty.placeholder = true;
    model.setGrid(empty);
    model.setAllTicks(true);
    model.toggleTick(0);
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("Y")));
    QCOMPARE(model.selectedCount(), 0);
    QCOMPARE(model.index(0, 0).data().toString(), QString());

    model.setGrid(accountsGrid());
    model.setAllTicks(true);
    // markDone(2) shows "已删除" in view row 1, so its argument counts grid rows including the
    // header; the selected count drops from 3 to 2.
    model.markDone(2);
    QCOMPARE(model.selectedCount(), 2);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("已删除"));
    // Neither toggling nor clearing and re-ticking everything overwrites the done marker, and the
    // row is not counted as selected.
    model.toggleTick(1);
    model.setAllTicks(false);
    model.setAllTicks(true);
    QCOMPARE(model.selectedCount(), 2);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("已删除"));
}

void MainWindowBasicTest::modelLoadsTenThousandRowsInOneReset() {
    Grid big;
    big.rows.push_back({"选择", "数据库", "状态", "路径"});
    for (int i = 0; i < 10000; ++i)
        big.rows.push_back(
            {"", "db" + std::to_string(i), "正常", "/data/db" + std::to_string(i) + ".mdf"});
    CatalogueModel model;
    QSignalSpy resets(&model, &CatalogueModel::modelReset);
    QSignalSpy inserts(&model, &CatalogueModel::rowsInserted);
    // The whole grid arrives as a single model reset with no rowsInserted signals; moving the grid
    // in avoids copying 10000 rows.
    model.setGrid(std::move(big));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(model.rowCount(), 10000);
    QCOMPARE(model.index(9999, 1).data().toString(), QStringLiteral("db9999"));
    model.setAllTicks(true);
    QCOMPARE(model.selectedCount(), 10000);
}

void MainWindowBasicTest::controlsOfTheWindow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("hidden");
    // Each data row is named after the control it checks; hidden defaults to false, so only ProBar
    // and labReport are expected to start hidden.
    auto row = [](const char* name, const char* text, const char* tip, QRect twips,
                  bool hidden = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text)
                            << QString::fromUtf8(tip) << twips << hidden;
    };
    row("labType", "数据库类型:", "", QRect(360, 600, 990, 180));
    row("cboType", "", "选择查询方式", QRect(1440, 520, 2295, 300));
    row("lblAcc", "账套:", "", QRect(3960, 600, 450, 180));
    row("cboAcc", "", "选择查询方式", QRect(4560, 520, 3135, 300));
    row("chkDeleteDB", "删除数据库", "", QRect(10440, 560, 1260, 255));
    row("grdTable", "", "", QRect(360, 960, 11295, 5775));
    row("cmdSelect", "全选", "全选", QRect(360, 6960, 975, 375));
    row("cmdClear", "全清", "全清", QRect(1560, 6960, 975, 375));
    row("cmdBrush", "刷新", "", QRect(2760, 6960, 975, 375));
    row("ProBar", "", "", QRect(3960, 6960, 1890, 375), true);
    row("labReport", "", "", QRect(6000, 7080, 720, 180), true);
    row("cmdConfirm", "确定", "确定", QRect(9480, 6960, 975, 375));
    row("cmdCancel", "取消", "取消", QRect(10680, 6960, 975, 375));
}

void MainWindowBasicTest::controlsOfTheWindow() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(QRect, twips);
    QFETCH(bool, hidden);
    // An empty MainContext means there is no server connection, so only the layout built by the
    // window is tested.
    frmMain window(qk::ui::MainContext{});
    window.show();
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window.size(), qk::ui::SkinFrame::designSize());

    auto* control = window.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), qk::ui::twipsToPixels(twips));
    QCOMPARE(control->toolTip(), tip);
    QCOMPARE(control->isHidden(), hidden);
    // Text is compared only for labels and buttons, and combos only have to be non-editable; for
    // grdTable, ProBar and similar controls only the geometry, tip and hidden state are checked.
    if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), text);
    if (auto* combo = qobject_cast<QComboBox*>(control)) QVERIFY(!combo->isEditable());
}

void MainWindowBasicTest::captionText_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("caption");
    // The caption is "清库助手 For ", then the type, then " 数据库版本：", then the version. An empty type
    // therefore leaves two spaces, and an empty version ends the text at the colon.
    QTest::newRow("P+") << "P+"
                        << "SQL Server 2005 SP2 企业版"
                        << "清库助手 For P+ 数据库版本：SQL Server 2005 SP2 企业版";
    QTest::newRow("no type: two blanks") << ""
                                         << "SQL Server 2008 R2 标准版"
                                         << "清库助手 For  数据库版本：SQL Server 2008 R2 标准版";
    QTest::newRow("no version") << "P"
                                << ""
                                << "清库助手 For P 数据库版本：";
}

void MainWindowBasicTest::captionText() {
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, caption);
    QCOMPARE(frmMain::CaptionText(type.toStdString(), version.toStdString()), caption);
}

void MainWindowBasicTest::withoutServerNothingIsRead() {
    frmMain window(qk::ui::MainContext{});
    window.show();  // the first show loads the window
    // With no type and no version read, the caption follows the empty-type form from
    // captionText_data.
    QCOMPARE(window.findChild<QLabel*>("labCaption")->text(),
             QStringLiteral("清库助手 For  数据库版本："));
    QCOMPARE(window.findChild<QComboBox*>("cboType")->count(), 0);
    // The account box still shows "全部" even though cboType was given no items and the model has no
    // columns.
    QCOMPARE(window.findChild<QComboBox*>("cboAcc")->currentText(), QStringLiteral("全部"));
    QCOMPARE(window.model()->columnCount(), 0);
    // Loading without a server must not pop up the message box.
    QVERIFY(!qk::ui::frmMsg::instance().isVisible());
}

void MainWindowBasicTest::cancelCloseAndConfirmOnlySignal() {
    frmMain window(qk::ui::MainContext{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy ends(&window, &frmMain::programEndRequested);
    QSignalSpy deletions(&window, &frmMain::deletionRequested);

    QTest::mouseClick(window.findChild<QAbstractButton*>("cmdCancel"), Qt::LeftButton);
    QCOMPARE(ends.count(), 1);
    // The exit picture ends the program the same way the cancel button does, so the count rises to
    // 2.
    QTest::mouseClick(window.findChild<QAbstractButton*>("imgExit"), Qt::LeftButton);
    QCOMPARE(ends.count(), 2);
    // Closed by the system (Alt+F4, the taskbar, the window manager): the same end.
    window.windowHandle()->close();
    // After the system close the window is shown again, so the confirm click below goes to a
    // visible window.
    QCOMPARE(ends.count(), 3);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    // Confirm only emits deletionRequested; with no server it neither ends the program, shows the
    // progress bar nor opens the message box.
    QCOMPARE(deletions.count(), 1);
    QCOMPARE(ends.count(), 3);
    QVERIFY(window.progressBar()->isHidden());
    QVERIFY(!qk::ui::frmMsg::instance().isVisible());
}

void MainWindowBasicTest::aboutBoxIsModelessAndSingle() {
    frmMain window(qk::ui::MainContext{});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* aboutLabel = window.findChild<QLabel*>("labAbout");
    QCOMPARE(aboutLabel->text(), QStringLiteral("关于"));

    QTest::mouseClick(aboutLabel, Qt::LeftButton);
    frmAbout& about = frmAbout::instance();
    QVERIFY(about.isVisible());
    QVERIFY(!about.isModal());
    QVERIFY(about.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(about.findChild<QLabel*>("labHint")->text(), QStringLiteral("关于"));
    QCOMPARE(about.findChild<QLabel*>("labHeading")->text(), QStringLiteral("版权信息"));
    QCOMPARE(about.findChild<QLabel*>("LabToolText")->text(), QStringLiteral("清库助手V1.0"));
    QVERIFY(!about.findChild<QLabel*>("labMaker")->text().isEmpty());
    QVERIFY(!about.findChild<QLabel*>("labCopyRight")->text().isEmpty());
    QCOMPARE(about.findChild<QPlainTextEdit*>("txtMessage")->toPlainText(),
             frmAbout::defaultWarning());
    QVERIFY(!about.findChild<QLabel*>("picLogo")->pixmap().isNull());

    // The main window stays usable, and a second click brings up the same box.
    QVERIFY(window.isEnabled());
    QTest::mouseClick(aboutLabel, Qt::LeftButton);
    // Counts every top-level frmAbout widget after the second click, which proves that no second
    // box was created.
    int aboutBoxes = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        aboutBoxes += qobject_cast<frmAbout*>(top) ? 1 : 0;
    QCOMPARE(aboutBoxes, 1);
    QVERIFY(about.isVisible());

    // The close picture closes the box only; the texts stay for the next opening.
    QTest::mouseClick(about.findChild<QAbstractButton*>("picExit"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QVERIFY(window.isVisible());
    // Closing keeps cToolName and cToolVersion, so reopening shows the same texts.
    QCOMPARE(about.cToolName + about.cToolVersion, QStringLiteral("清库助手V1.0"));
    QTest::mouseClick(aboutLabel, Qt::LeftButton);
    QVERIFY(about.isVisible());
    // instance() keeps returning the same object after a close and reopen.
    QCOMPARE(&frmAbout::instance(), &about);
    about.close();
}

// QTEST_MAIN creates the application and runs the slots; the .moc include after it supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(MainWindowBasicTest)
#include "MainWindowBasicTest.moc"
