// Assistive technology and the keyboard: every control of every window carries an
// accessible name, the grid reads its ticks as words, a cut-off cell shows its whole
// text as a tool tip, the focus is visible, and a deletion of one database runs from
// the login to the success notice on key presses alone (against the stand-in).
#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include "MainWaiting.h"
#include "MessageDriver.h"
#include "PlanDriver.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"
#include "ui/frmPlan.h"
#include "ui/frmSQLLogin.h"

using qk::test::ShownMessage;
using qk::test::whenMessageOpen;
using qk::ui::frmMain;
using qk::ui::frmMsg;

namespace {

// Pictures that only draw the skin and say nothing.
const QStringList kDecorations{"impTopLeft", "imgTop",         "imgTopRight",
                               "imgLeft",    "imgRight",       "imgBottomLeft",
                               "imgBottom",  "imgBottomRight", "picBand"};

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The window's own controls (not the inner parts of a table or a combo box) that are
// visible, not decoration, and have no accessible name.
QStringList unnamedControls(QWidget* window) {
    QStringList unnamed;
    if (accessibleName(window).trimmed().isEmpty()) unnamed << window->objectName();
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(window) || kDecorations.contains(child->objectName())) continue;
        if (accessibleName(child).trimmed().isEmpty() && child->accessibleName().isEmpty())
            unnamed << child->objectName() + "/" + child->metaObject()->className();
    }
    return unnamed;
}

// The name a control was given. (On Linux a combo box reads its current item as its
// name and points to its label; the name given is read on Windows.)
QString nameOf(QWidget* window, const char* child) {
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(child));
    if (!widget) return QStringLiteral("<missing %1>").arg(child);
    return widget->accessibleName().isEmpty() ? accessibleName(widget) : widget->accessibleName();
}

qk::catalogue::Grid sampleGrid() {
    qk::catalogue::Grid grid;
    const std::string longPath =
        "D:/Program Files/Microsoft SQL Server/MSSQL12.MSSQLSERVER/MSSQL/"
        "DATA/a rather long folder name/Sales2010.mdf";
    grid.rows = {{"选择", "数据库", "状态", "路径"},
                 {"", "Sales2010", "", longPath},
                 {"Y", "my db", "", "D:/x.mdf"},
                 {"", "财务数据", "", "D:/y.mdf"}};
    grid.widthsTwips = {600, 2000, 1600, 7000};
    return grid;
}

// A confirmation that drops a plain database and the ERP's system database, whose
// name must be typed.
qk::deletion::Plan planWithTypedName() {
    qk::deletion::Plan plan;
    plan.deleteDatabases = true;
    for (const char* name : {"Sales2010", "QXSystem"}) {
        qk::deletion::PlanRow row;
        row.gridRow = static_cast<int>(plan.rows.size()) + 1;
        row.kind = qk::deletion::RowKind::Database;
        row.name = name;
        qk::deletion::PlannedDatabase database;
        database.name = name;
        database.protection = qk::deletion::ProtectionOf(name);
        row.databases = {database};
        plan.rows.push_back(row);
    }
    plan.namesToConfirm = {"QXSystem"};
    return plan;
}

// Key presses go where the keyboard focus is in `window`.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

QString focusName(QWidget* window) {
    return window->focusWidget() ? window->focusWidget()->objectName() : QString();
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void everyWindowNamesItsControls();
    void gridReadsTicksAsWordsAndTipsCutOffCells();
    void tickCellChosenByAssistiveTechnology();
    void focusIsVisibleOnEveryFocusableControl();
    void deletionFromTheKeyboardAlone();
};

void AccessibilityTest::everyWindowNamesItsControls() {
    frmMain main{qk::ui::MainContext{}};
    main.Form_Load();
    main.model()->setGrid(sampleGrid());
    QVERIFY2(unnamedControls(&main).isEmpty(), qPrintable(unnamedControls(&main).join(' ')));
    QCOMPARE(nameOf(&main, "imgExit"), QStringLiteral("关闭"));
    QCOMPARE(nameOf(&main, "cboType"), QStringLiteral("数据库类型"));
    QCOMPARE(nameOf(&main, "cboAcc"), QStringLiteral("账套"));
    QCOMPARE(nameOf(&main, "cmdSelect"), QStringLiteral("全选"));
    QCOMPARE(nameOf(&main, "cmdBrush"), QStringLiteral("刷新"));
    QCOMPARE(nameOf(&main, "labAbout"), QStringLiteral("关于"));

    qk::ui::frmSQLLogin login;
    QVERIFY2(unnamedControls(&login).isEmpty(), qPrintable(unnamedControls(&login).join(' ')));
    QCOMPARE(nameOf(&login, "txtServerName"), QStringLiteral("服务器"));
    QCOMPARE(nameOf(&login, "txtUser"), QStringLiteral("操作员"));
    QCOMPARE(nameOf(&login, "txtPwd"), QStringLiteral("口令"));
    QCOMPARE(nameOf(&login, "cmdConfirm"), QStringLiteral("确定"));
    QCOMPARE(nameOf(&login, "picExit"), QStringLiteral("关闭"));

    // F1 opens the about box with its texts.
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_F1);
    qk::ui::frmAbout& about = qk::ui::frmAbout::instance();
    QVERIFY(about.isVisible());
    QVERIFY2(unnamedControls(&about).isEmpty(), qPrintable(unnamedControls(&about).join(' ')));
    QCOMPARE(nameOf(&about, "picExit"), QStringLiteral("关闭"));
    about.close();

    // The confirmation with the plan and a name to type.
    const qk::deletion::Plan plan = planWithTypedName();
    qk::ui::frmPlan confirmation(plan);
    QVERIFY2(unnamedControls(&confirmation).isEmpty(),
             qPrintable(unnamedControls(&confirmation).join(' ')));
    QStringList planNames;
    for (const char* item : {"picQuery", "treePlan", "txtTypedName_QXSystem", "cmdSavePlan",
                             "cmdYes", "cmdNo", "picExit"})
        planNames << nameOf(&confirmation, item);
    QCOMPARE(planNames,
             (QStringList{"询问", "删除计划", "QXSystem 的名称", "保存计划", "是", "否", "关闭"}));

    // The message dialog with each button set.
    struct Case {
        qk::MsgKind kind;
        const char* answer;
        QStringList names;
    };
    const Case cases[] = {
        {qk::MsgKind::Question, "cmdNo", {"询问", "是", "否", "关闭"}},
        {qk::MsgKind::Notice, "cmdConfirm", {"提示", "确定", "关闭"}},
        {qk::MsgKind::Error, "cmdConfirm", {"错误", "确定", "关闭"}},
    };
    for (const Case& c : cases) {
        QStringList unnamed{"<not open>"}, names;
        ShownMessage shown;
        whenMessageOpen(&shown, QString::fromLatin1(c.answer), [&](frmMsg& dialog) {
            unnamed = unnamedControls(&dialog);
            for (const char* item :
                 {"picWarm", "picQuery", "picError", "cmdYes", "cmdConfirm", "cmdNo", "picExit"}) {
                if (dialog.findChild<QWidget*>(QString::fromLatin1(item))->isVisible())
                    names << nameOf(&dialog, item);
            }
        });
        qk::ui::ShowMsg(c.kind, QStringLiteral("名称"));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(' ')));
        QCOMPARE(names, c.names);
    }
}

void AccessibilityTest::gridReadsTicksAsWordsAndTipsCutOffCells() {
    frmMain window{qk::ui::MainContext{}};
    qk::ui::CatalogueModel* model = window.model();
    window.show();  // loads the window: without a server the grid is empty
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    model->setGrid(sampleGrid());

    // The model and the table's accessible cells read the same words.
    QTableView* table = window.table();
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(table)->tableInterface();
    QVERIFY(cells);
    auto cellName = [&](int row, int column) {
        QAccessibleInterface* cell = cells->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
    };
    QCOMPARE(cellName(0, 0), QStringLiteral("未选择"));
    QCOMPARE(cellName(1, 0), QStringLiteral("已选择"));
    QCOMPARE(cellName(1, 1), QStringLiteral("my db"));
    QCOMPARE(cells->columnDescription(1), QStringLiteral("数据库"));
    model->toggleTick(0);
    model->toggleTick(1);
    QCOMPARE(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("已选择"));
    QCOMPARE(model->index(1, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("未选择"));
    model->markDone(1);  // grid row 1 = view row 0
    QCOMPARE(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("已删除"));

    // A tool tip with the whole text where the cell cuts it off, none elsewhere.
    table->horizontalHeader()->resizeSection(3, 120);
    auto tipAt = [&](int row, int column) {
        QToolTip::hideText();  // hides after a short delay
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("<tip stays>");
        const QRect rect = table->visualRect(model->index(row, column));
        QHelpEvent help(QEvent::ToolTip, rect.center(),
                        table->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(0, 3), QString::fromStdString(sampleGrid().rows[1][3]));
    QCOMPARE(tipAt(1, 3), QString());
    QCOMPARE(tipAt(1, 1), QString());
    table->horizontalHeader()->resizeSection(3, 2000);
    QCOMPARE(tipAt(0, 3), QString());
    QToolTip::hideText();
}

// A tick cell's accessible "Toggle" action (how assistive technology chooses a cell; it
// selects without moving the current cell) makes it the current cell with the focus,
// so that Space ticks that row and no other.
void AccessibilityTest::tickCellChosenByAssistiveTechnology() {
    frmMain window{qk::ui::MainContext{}};
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    qk::ui::CatalogueModel* model = window.model();
    model->setGrid(sampleGrid());  // ticks: no, yes, no
    QTableView* table = window.table();
    table->setCurrentIndex(model->index(0, 1));
    window.findChild<QWidget*>("cboType")->setFocus();

    QAccessibleInterface* cell =
        QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(2, 0);
    QVERIFY(cell && cell->actionInterface());
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE(table->currentIndex(), model->index(2, 0));
    QCOMPARE(focusName(&window), QStringLiteral("grdTable"));
    press(&window, Qt::Key_Space);
    QStringList ticks;
    for (int row = 0; row < model->rowCount(); ++row)
        ticks << model->index(row, 0).data(Qt::AccessibleTextRole).toString();
    QCOMPARE(ticks, (QStringList{"未选择", "已选择", "已选择"}));
}

// Tab walks every focusable control, and each looks different while it has the focus.
void AccessibilityTest::focusIsVisibleOnEveryFocusableControl() {
    auto checkWindow = [](QWidget* window, const QStringList& expected) {
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The mark shows once the keyboard has moved the focus.
        press(window, Qt::Key_Tab);
        press(window, Qt::Key_Tab, Qt::ShiftModifier);
        QStringList visited;
        for (int step = 0; step < 20; ++step) {
            QWidget* focused = window->focusWidget();
            QVERIFY(focused);
            if (visited.contains(focused->objectName())) break;
            visited << focused->objectName();
            const QImage marked = focused->grab().toImage();
            press(window, Qt::Key_Tab);
            QVERIFY2(window->focusWidget() != focused, qPrintable(focused->objectName()));
            QVERIFY2(focused->grab().toImage() != marked, qPrintable(focused->objectName()));
        }
        QCOMPARE(visited, expected);
    };
    frmMain main{qk::ui::MainContext{}};
    main.show();
    main.model()->setGrid(sampleGrid());
    checkWindow(&main, {"cboType", "cboAcc", "chkDeleteDB", "grdTable", "cmdSelect", "cmdClear",
                        "cmdBrush", "cmdConfirm", "cmdCancel"});
    main.hide();
    qk::ui::frmSQLLogin login;
    checkWindow(&login, {"txtServerName", "txtUser", "txtPwd", "cmdConfirm", "cmdCancel"});
    login.hide();
    // The confirmation opens on 否; 是 takes no focus while the typed name is missing.
    const qk::deletion::Plan plan = planWithTypedName();
    qk::ui::frmPlan confirmation(plan);
    checkWindow(&confirmation, {"cmdNo", "treePlan", "txtTypedName_QXSystem", "cmdSavePlan"});
}

void AccessibilityTest::deletionFromTheKeyboardAlone() {
    qk::test::StandinProcess standin;
    std::string startError;
    QVERIFY2(standin.start({"--fixture", "plain"}, &startError), startError.c_str());

    // The login: type over the boxes, Enter confirms.
    qk::ui::frmSQLLogin login;
    QString loginFocus;
    QTimer::singleShot(0, &login, [&] {
        if (!QTest::qWaitForWindowActive(&login)) {
            login.close();
            return;
        }
        loginFocus = focusName(&login);
        press(&login, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(login.focusWidget(), QString::fromStdString(standin.server()));
        press(&login, Qt::Key_Tab);
        press(&login, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(login.focusWidget(), QStringLiteral("sa"));
        press(&login, Qt::Key_Tab);
        QTest::keyClicks(login.focusWidget(), QString::fromStdString(standin.saPassword()));
        press(&login, Qt::Key_Return);
    });
    const std::optional<qk::db::ConnectionText> text = login.ConnSql();
    QCOMPARE(loginFocus, QStringLiteral("txtServerName"));
    QVERIFY(text.has_value());

    qk::db::Connection master, tempdb;
    qk::db::DbError error;
    QVERIFY(master.open({text->server, "master", text->user, text->password}, error));
    QVERIFY(tempdb.open({text->server, "Tempdb", text->user, text->password}, error));
    qk::ui::MainContext context;
    context.master = &master;
    context.tempdb = &tempdb;
    context.sqlVersion = "SQL Server 2005 SP2 企业版";
    frmMain window(context);
    QSignalSpy endRequests(&window, &frmMain::programEndRequested);
    window.Form_Load();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(qk::test::waitIdle(window));
    QCOMPARE(focusName(&window), QStringLiteral("cboType"));

    // "SQL" chosen with the arrow keys; Tab then goes past the hidden account filter to
    // "删除前备份" and past the greyed "删除数据库" into the grid.
    auto* types = window.findChild<QComboBox*>("cboType");
    for (int i = 0; i < types->count() && types->currentText() != "SQL"; ++i) {
        press(&window, Qt::Key_Down);
        QVERIFY(qk::test::waitIdle(window));  // the type's catalogue loads meanwhile
    }
    QCOMPARE(types->currentText(), QStringLiteral("SQL"));
    QCOMPARE(window.cType, std::string("SQL"));
    press(&window, Qt::Key_Tab);
    QCOMPARE(focusName(&window), QStringLiteral("chkBackup"));
    press(&window, Qt::Key_Tab);
    QCOMPARE(focusName(&window), QStringLiteral("grdTable"));

    qk::ui::CatalogueModel* model = window.model();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 1).data().toString() == "my-db") row = r;
    }
    QVERIFY(row >= 0);
    for (int r = window.table()->currentIndex().row(); r < row; ++r) press(&window, Qt::Key_Down);
    press(&window, Qt::Key_Space);
    QCOMPARE(window.SelectedCount(), 1);
    QCOMPARE(model->index(row, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("已选择"));

    // Tab follows the button row from left to right.
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        press(&window, Qt::Key_Tab);
        order << focusName(&window);
    }
    QCOMPARE(order, (QStringList{"cmdSelect", "cmdClear", "cmdBrush", "cmdConfirm"}));

    // The confirmation opens on 否: Shift+Tab to 是, Enter; Enter on the notice's 确定.
    QList<ShownMessage> shown;
    QStringList dialogFocus;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (QWidget* plan = qk::test::openPlanDialog()) {
            dialogFocus << focusName(plan);
            press(plan, Qt::Key_Tab, Qt::ShiftModifier);
            press(plan, Qt::Key_Return);
            return;
        }
        frmMsg& dialog = frmMsg::instance();
        if (!dialog.isVisible()) return;
        shown << qk::test::captureMessage(dialog);
        dialogFocus << focusName(&dialog);
        press(&dialog, Qt::Key_Return);
    });
    answer.start(10);
    press(&window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
    QVERIFY(qk::test::waitIdle(window));
    answer.stop();
    QCOMPARE(dialogFocus, (QStringList{"cmdNo", "cmdConfirm"}));
    QVERIFY2(shown[0].text.startsWith(QStringLiteral("已成功删除！\n报告已保存：")),
             qPrintable(shown[0].text));

    // Only the ticked database went, and it was the only drop sent.
    qk::db::Recordset rs;
    QVERIFY(master.query(
        "select name from master..sysdatabases where name in ('my-db','my db','财务数据')", rs,
        error));
    QCOMPARE(rs.rows.size(), size_t(2));
    for (const auto& r : rs.rows) QVERIFY(r[0].value_or("") != "my-db");
    QVERIFY(master.query("exec sp_standin_statements", rs, error));
    QStringList drops;
    for (const auto& r : rs.rows) {
        const QString statement = QString::fromStdString(r[2].value_or(""));
        if (statement.startsWith("drop database", Qt::CaseInsensitive)) drops << statement;
    }
    QCOMPARE(drops, QStringList{"drop database [my-db]"});

    // Back in the grid: Ctrl+A ticks every row, F5 reloads and clears them; Escape
    // leaves the window as it is.
    window.activateWindow();  // a window manager's part: the offscreen platform has none
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (int i = 0; i < 5 && focusName(&window) != "grdTable"; ++i)
        press(&window, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusName(&window), QStringLiteral("grdTable"));
    press(&window, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window.SelectedCount(), model->rowCount());
    press(&window, Qt::Key_F5);
    QVERIFY(qk::test::waitIdle(window));
    QTRY_COMPARE(window.SelectedCount(), 0);
    press(&window, Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(window.isVisible());
    QCOMPARE(endRequests.count(), 0);
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
