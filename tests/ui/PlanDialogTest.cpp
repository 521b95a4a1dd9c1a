// The confirmation with the plan, on plans built here: what it lists, the typed-name
// rule for the ERP system databases, the keys, and 保存计划.
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "MessageDriver.h"
#include "deletion/Plan.h"
#include "ui/PlanList.h"
#include "ui/frmPlan.h"

using qk::deletion::Plan;
using qk::deletion::PlanRow;
using qk::deletion::RowKind;
using qk::ui::frmPlan;

namespace {

// Megabytes given to database() become bytes through this factor, and the expectations below show
// 20 of them listed as "20.0 MB".
constexpr std::int64_t kMegabyte = 1024 * 1024;

// Builds a planned database that has one file. Both the file size and the database total are set
// from the same megabyte count, so the dialog's database line and file line give the same size.
// Its protection comes from ProtectionOf applied to the name.
qk::deletion::PlannedDatabase database(const std::string& name, std::int64_t megabytes,
                                       int sessions, const std::string& file) {
    qk::deletion::PlannedDatabase out;
    out.name = name;
    out.files = {{file, megabytes * kMegabyte}};
    out.bytes = megabytes * kMegabyte;
    out.sessions = sessions;
    out.protection = qk::deletion::ProtectionOf(name);
    return out;
}

// A V9N run: the task service, one account deleted whole from the year view, one
// account's span of years, a plain database and the ERP's system database.
Plan samplePlan() {
    Plan plan;
    plan.deleteDatabases = true;
    plan.stopsService = true;
    qk::deletion::PlanStep stop;
    stop.kind = qk::deletion::StepKind::StopService;
    stop.text = "V9TaskService";
    plan.steps.push_back(stop);

    PlanRow whole;
    whole.gridRow = 1;
    whole.kind = RowKind::Account;
    whole.account = "001";
    whole.name = "示范账套一";
    whole.wholeAccount = true;
    whole.wholeAccountWords = "年度列表中的年度都已勾选，将删除整个账套";
    // The whole account's registry tables hold 1 + 24 = 25 rows, which the list sums as "2 张表，共 25
    // 行".
    whole.tables = {{"QXSystem", "UA_Account", 1}, {"QXSystem", "UA_Period", 24}};
    whole.databases = {database("qxdata_001_2010", 20, 2, "D:/ZT001/qxdata_001_2010.mdf")};
    whole.folders = {"D:/ZT001"};

    PlanRow years;
    years.gridRow = 2;
    years.kind = RowKind::AccountYear;
    years.account = "002";
    years.name = "示范账套二";
    years.years = {"2010", "2011", "2012"};
    // The entry whose fourth field is true is listed as "标记为已删除" (36 rows marked) rather than
    // deleted. This row's two tables sum to 36 + 5 = 41 rows.
    years.tables = {{"QXSystem", "UA_Period", 36, true}, {"QXSystem", "UA_Task", 5}};
    years.databases = {database("qxdata_002_2010", 3, 0, "D:/ZT002/qxdata_002_2010.mdf")};

    PlanRow system;
    system.gridRow = 3;
    system.kind = RowKind::Database;
    system.name = "QXSystem";
    system.databases = {database("QXSystem", 1, 1, "D:/QXSystem/QXSystem.mdf")};

    plan.rows = {whole, years, system};
    // Only QXSystem must be typed, so the dialog has a single name box, named
    // txtTypedName_QXSystem.
    plan.namesToConfirm = {"QXSystem"};
    return plan;
}

// Collects the first-column texts of the direct children only, in order. Grandchildren are not
// included, so nested groups are checked with a separate call.
QStringList childTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
}

// Looks the widget up by object name and gives nullptr when no child has that name.
QAbstractButton* button(const frmPlan& dialog, const char* name) {
    return dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

// There is one name box per entry in namesToConfirm, named txtTypedName_ followed by the database
// name exactly as the plan spells it.
QLineEdit* nameBox(const frmPlan& dialog, const QString& database) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("txtTypedName_") + database);
}

// A missing file yields a marker text that names the path rather than an empty string, so a failed
// QCOMPARE shows which file was absent.
QString fileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class PlanDialogTest : public QObject {
    Q_OBJECT
private slots:
    void listsQuestionRowsAndTotals();
    void typedNamesGateYes_data();
    void typedNamesGateYes();
    void yesStaysShutUntilNamesMatch();
    void focusStartsOnNoAndKeysAnswer();
    void askReturnsTheAnswer();
    void savePlanWritesScriptAndText();
    void savePlanFailureIsShown();
};

// The tree has one top-level item for the stop-service step, then one for each plan row in plan
// order. The checks cover the texts at each level, which groups open expanded, and the totals
// label.
void PlanDialogTest::listsQuestionRowsAndTotals() {
    const Plan plan = samplePlan();
    frmPlan dialog(plan);
    QCOMPARE(dialog.findChild<QLabel*>("labQuestion")->text(),
             QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？"));
    auto* tree = dialog.findChild<QTreeWidget*>("treePlan");
    // 1 step line + 3 plan rows = 4.
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(tree->topLevelItem(0)->text(0),
             QStringLiteral("删除前停止 V9TaskService 服务，删除后再启动"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("账套 [001] 示范账套一：整个账套"));
    QCOMPARE(tree->topLevelItem(2)->text(0),
             QStringLiteral("账套 [002] 示范账套二 年度 2010、2011、2012"));
    QCOMPARE(tree->topLevelItem(3)->text(0), QStringLiteral("数据库 QXSystem"));

    // The first row has 2 sessions, so its database line adds "2 个连接将被断开". The second row's
    // database has 0 sessions and its line below has no such clause; that row also has no folder
    // line.
    QCOMPARE(childTexts(tree->topLevelItem(1)),
             QStringList({QStringLiteral("年度列表中的年度都已勾选，将删除整个账套"),
                          QStringLiteral("系统登记：2 张表，共 25 行"),
                          QStringLiteral("删除数据库 qxdata_001_2010（20.0 MB），2 个连接将被断开"),
                          QStringLiteral("删除空文件夹：D:/ZT001")}));
    QCOMPARE(childTexts(tree->topLevelItem(1)->child(1)),
             QStringList({QStringLiteral("删除登记行：QXSystem..UA_Account 1 行"),
                          QStringLiteral("删除登记行：QXSystem..UA_Period 24 行")}));
    QCOMPARE(childTexts(tree->topLevelItem(1)->child(2)),
             QStringList{QStringLiteral("文件 D:/ZT001/qxdata_001_2010.mdf（20.0 MB）")});
    QCOMPARE(childTexts(tree->topLevelItem(2)),
             QStringList({QStringLiteral("系统登记：2 张表，共 41 行"),
                          QStringLiteral("删除数据库 qxdata_002_2010（3.0 MB）")}));
    QCOMPARE(childTexts(tree->topLevelItem(2)->child(0)),
             QStringList({QStringLiteral("标记为已删除：QXSystem..UA_Period 36 行"),
                          QStringLiteral("删除登记行：QXSystem..UA_Task 5 行")}));
    QVERIFY(
        tree->topLevelItem(3)->child(0)->text(0).contains(QStringLiteral("须在下方输入库名确认")));
    QVERIFY(tree->topLevelItem(1)->isExpanded() && tree->topLevelItem(1)->child(1)->isExpanded());

    // Totals traced from samplePlan: 3 databases; 20 + 3 + 1 = 24.0 MB; 2 + 0 + 1 = 3 sessions; 25
    // + 41 = 66 registry rows; 1 folder (only the whole account lists one).
    QCOMPARE(dialog.findChild<QLabel*>("labTotals")->text(),
             QStringLiteral("合计：删除数据库 3 个（共 24.0 MB），断开连接 3 个，删除登记行 66 "
                            "行，删除文件夹 1 个"));

    // Many tables stay closed under their line; many rows open closed.
    Plan tables = samplePlan();
    // This pads the first row to seven tables with UA_Log entries. At seven, its table group opens
    // collapsed while its database group still opens expanded; with the two tables above, the
    // table group was expanded.
    tables.rows[0].tables.resize(7, {"QXSystem", "UA_Log", 1});
    frmPlan manyTables(tables);
    QTreeWidgetItem* first = manyTables.findChild<QTreeWidget*>("treePlan")->topLevelItem(1);
    QVERIFY(first->isExpanded() && !first->child(1)->isExpanded() && first->child(2)->isExpanded());
    Plan rows = samplePlan();
    // This pads the plan to 21 rows with copies of the year-span row. At that count the top-level
    // rows open collapsed.
    rows.rows.resize(21, rows.rows[1]);
    frmPlan manyRows(rows);
    QVERIFY(!manyRows.findChild<QTreeWidget*>("treePlan")->topLevelItem(1)->isExpanded());
}

// The columns are the texts typed into the QXSystem box and the QXTSystem box. The rows show what
// matching accepts. Case and trailing blanks are ignored. A leading blank fails, each box must
// hold its own name (swapped fails), and a prefix alone fails.
void PlanDialogTest::typedNamesGateYes_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("plusSystem");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing typed") << ""
                                   << "" << false;
    QTest::newRow("one of two") << "QXSystem"
                                << "" << false;
    QTest::newRow("both exact") << "QXSystem"
                                << "QXTSystem" << true;
    QTest::newRow("case and trailing blanks") << "qxsystem  "
                                              << "QXTSYSTEM" << true;
    QTest::newRow("leading blank") << " QXSystem"
                                   << "QXTSystem" << false;
    QTest::newRow("swapped") << "QXTSystem"
                             << "QXSystem" << false;
    QTest::newRow("prefix only") << "QXSys"
                                 << "QXTSystem" << false;
}

void PlanDialogTest::typedNamesGateYes() {
    QFETCH(QString, system);
    QFETCH(QString, plusSystem);
    QFETCH(bool, enabled);
    Plan plan = samplePlan();
    // Two names to confirm means two boxes, and Yes is enabled only when both match.
    plan.namesToConfirm = {"QXSystem", "QXTSystem"};
    frmPlan dialog(plan);
    // Yes begins disabled before anything is typed.
    QVERIFY(!button(dialog, "cmdYes")->isEnabled());
    QTest::keyClicks(nameBox(dialog, "QXSystem"), system);
    QTest::keyClicks(nameBox(dialog, "QXTSystem"), plusSystem);
    QCOMPARE(button(dialog, "cmdYes")->isEnabled(), enabled);
    // namesMatch() gives the same verdict as the button's enabled state in every data row.
    QCOMPARE(dialog.namesMatch(), enabled);
}

// Clicking the disabled Yes neither closes the dialog nor sets the answer. Once a matching name is
// typed, the same click closes it with yes.
void PlanDialogTest::yesStaysShutUntilNamesMatch() {
    const Plan plan = samplePlan();
    frmPlan dialog(plan);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, "cmdYes"), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.answer().yes);

    QTest::keyClicks(nameBox(dialog, "QXSystem"), QStringLiteral("qxsystem "));
    QTest::mouseClick(button(dialog, "cmdYes"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    const qk::deletion::PlanAnswer answer = dialog.answer();
    QVERIFY(answer.yes);
    // The typed names are returned as typed, here lower case with the trailing blank, even though
    // matching ignored both.
    QCOMPARE(answer.typedNames, std::vector<std::string>{"qxsystem "});
}

// Names to confirm are cleared so Yes is enabled with no box to fill. Each case opens a new
// dialog, checks that focus starts on 否 (cmdNo), and sends the key to the focused widget.
void PlanDialogTest::focusStartsOnNoAndKeysAnswer() {
    Plan plan = samplePlan();
    plan.namesToConfirm.clear();
    struct Case {
        const char* label;
        const char* focus;  // the button given the focus first, nullptr: as opened
        Qt::Key key;
        bool yes;
    };
    const Case cases[] = {
        {"Enter on 否 as opened", nullptr, Qt::Key_Return, false},
        {"keypad Enter on 否", nullptr, Qt::Key_Enter, false},
        {"Escape", "cmdYes", Qt::Key_Escape, false},
        {"Enter on 是", "cmdYes", Qt::Key_Return, true},
    };
    for (const Case& c : cases) {
        frmPlan dialog(plan);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.focusWidget(), button(dialog, "cmdNo"));
        if (c.focus) button(dialog, c.focus)->setFocus();
        // The key goes to whatever holds the focus, so Return answers with the focused button: no
        // on 否, yes on 是. Escape answers no even while 是 has the focus.
        QTest::keyClick(dialog.focusWidget(), c.key);
        QVERIFY2(!dialog.isVisible(), c.label);
        QVERIFY2(dialog.answer().yes == c.yes, c.label);
    }
    // Enter in a name box answers nothing.
    const Plan named = samplePlan();
    // This dialog keeps QXSystem to confirm. A correct name followed by Return in its box must
    // leave the dialog open, so Enter there does not trigger a button.
    frmPlan withName(named);
    withName.show();
    QVERIFY(QTest::qWaitForWindowActive(&withName));
    QLineEdit* box = nameBox(withName, "QXSystem");
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("QXSystem"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(withName.isVisible());
}

// The loop closes the dialog three ways. Only cmdYes answers yes; picExit and cmdNo answer no. The
// typed name is returned in every case.
void PlanDialogTest::askReturnsTheAnswer() {
    const Plan plan = samplePlan();
    for (const char* closer : {"picExit", "cmdNo", "cmdYes"}) {
        frmPlan dialog(plan);
        // A zero-delay timer fires once ask() has started its event loop. From there it types the
        // name and clicks the closer, and that click makes ask() return.
        QTimer::singleShot(0, &dialog, [&dialog, closer] {
            QTest::keyClicks(nameBox(dialog, "QXSystem"), QStringLiteral("QXSYSTEM"));
            QTest::mouseClick(button(dialog, closer), Qt::LeftButton);
        });
        const qk::deletion::PlanAnswer answer = dialog.ask();
        QVERIFY2(answer.yes == (QByteArray(closer) == "cmdYes"), closer);
        QCOMPARE(answer.typedNames, std::vector<std::string>{"QXSYSTEM"});
    }
}

// For each chosen name, saving writes a .sql script and a .txt text side by side. Both begin with
// a UTF-8 byte-order mark, and their contents equal PlanScript and PlanText for the same plan. A
// message with picWarm then names both paths.
void PlanDialogTest::savePlanWritesScriptAndText() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Plan plan = samplePlan();
    frmPlan dialog(plan);
    dialog.show();
    const QString bom = QString::fromUtf8("\xEF\xBB\xBF");
    // The user names the file with either ending, or none: both files get their own.
    for (const QString& chosen :
         {QStringLiteral("计划一.sql"), QStringLiteral("计划二.TXT"), QStringLiteral("计划三")}) {
        QString suggested;
        // The path chooser is replaced, so no file dialog opens. It records the suggestion it is
        // offered and returns a path inside the temporary folder.
        dialog.setPathChooser([&](QWidget*, const QString& suggestion) {
            suggested = suggestion;
            return folder.filePath(chosen);
        });
        qk::test::ShownMessage shown;
        // This is arranged before the click, since the message appears during the save that the
        // click starts.
        qk::test::whenMessageOpen(&shown, QStringLiteral("cmdConfirm"));
        QTest::mouseClick(button(dialog, "cmdSavePlan"), Qt::LeftButton);
        QVERIFY(suggested.contains(QStringLiteral("清库计划-")) &&
                suggested.endsWith(QStringLiteral(".sql")));
        // scriptPathFor and textPathFor give the two paths derived from the chosen one, whatever
        // ending it had, e.g. "计划二.TXT" still yields one .sql and one .txt path.
        const QString script = frmPlan::scriptPathFor(folder.filePath(chosen));
        const QString text = frmPlan::textPathFor(folder.filePath(chosen));
        QVERIFY2(script.endsWith(QStringLiteral(".sql")) && text.endsWith(QStringLiteral(".txt")),
                 qPrintable(chosen));
        QCOMPARE(fileText(script), bom + QString::fromStdString(qk::deletion::PlanScript(plan)));
        QCOMPARE(fileText(text), bom + QString::fromStdString(qk::deletion::PlanText(plan)));
        QVERIFY(shown.visibleItems.contains("picWarm"));
        QVERIFY(shown.text.contains(script) && shown.text.contains(text));
    }
    // Three choices × two files = 6 files, which shows that no choice overwrote another's file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 6);

    // Cancelled: nothing written, nothing shown.
    dialog.setPathChooser([](QWidget*, const QString&) { return QString(); });
    QTest::mouseClick(button(dialog, "cmdSavePlan"), Qt::LeftButton);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 6);
    QVERIFY(dialog.isVisible());
}

// A plain file named "file" is created first, so "file/plan.sql" has a file where its folder
// should be and cannot be written.
void PlanDialogTest::savePlanFailureIsShown() {
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Plan plan = samplePlan();
    frmPlan dialog(plan);
    dialog.show();
    const QString chosen = folder.filePath(QStringLiteral("file/plan.sql"));  // under a file
    dialog.setPathChooser([&](QWidget*, const QString&) { return chosen; });
    qk::test::ShownMessage shown;
    qk::test::whenMessageOpen(&shown, QStringLiteral("cmdConfirm"));
    QTest::mouseClick(button(dialog, "cmdSavePlan"), Qt::LeftButton);
    // The failure shows a message with picError whose text starts with "计划未能保存到 " followed by the
    // chosen path, and the dialog stays open.
    QVERIFY(shown.visibleItems.contains("picError"));
    QVERIFY2(shown.text.startsWith(QStringLiteral("计划未能保存到 ") + chosen),
             qPrintable(shown.text));
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(PlanDialogTest)
#include "PlanDialogTest.moc"
