// The delete button of the main window against the stand-in: the dialogs, the status
// line and progress bar, the reload after success and none after a failure.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "MainWaiting.h"
#include "MessageDriver.h"
#include "PlanDriver.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

using qk::ui::frmMain;

// Qt Test cases for the delete button of frmMain. One server process, started in initTestCase, is
// shared by all cases. Databases that one case drops stay dropped for the later cases, so each
// case ticks different names. Before every case, init starts a polling timer that answers each
// dialog and records what it showed. A case then only clicks and afterwards inspects messages_ and
// plans_.
class MainDeletionTest : public QObject {
    Q_OBJECT
private slots:
    // Starts the server with the "plain" fixture and opens master and Tempdb as SA. If the start
    // fails, the text it wrote into error becomes the failure message.
    void initTestCase();
    void init();
    void cleanup();
    void nothingTickedShowsTheHint();
    void successShowsTheNoticeThenReloads();
    void failureMarksTheDoneRowsAndAPressAgainGoesOn();
    void emptyViewWithSelectAllDeletesNothing();

private:
    std::unique_ptr<frmMain> openSqlView();
    std::unique_ptr<frmMain> openView(qk::db::Connection& master, qk::db::Connection& tempdb,
                                      const QString& type);
    QStringList databasesInGrid(const frmMain& window) const;
    void tick(frmMain& window, const QString& database);

    // Server process shared by every case in this class; it lives until the test object is
    // destroyed.
    qk::test::StandinProcess server_;
    qk::db::Connection master_, tempdb_;
    // Polls every 10 ms for an open dialog; init connects a fresh handler to it and cleanup stops
    // it.
    QTimer watch_;
    // Every frmMsg showing seen by the timer, in order; cleared in init so counts are per case.
    QList<qk::test::ShownMessage> messages_;
    QList<qk::test::ShownPlan> plans_;  // every confirmation shown
};

namespace {

// The result message without the line that names the report.
QString withoutReportLine(const QString& text) {
    // The search text starts with a newline, so only a trailing report line is cut and a text
    // without it comes back whole; e.g. "已成功删除！\n报告已保存：/tmp/r" gives "已成功删除！".
    const QString line = QStringLiteral("\n报告已保存：");
    return text.contains(line) ? text.left(text.indexOf(line)) : text;
}

}  // namespace

void MainDeletionTest::initTestCase() {
    std::string error;
    QVERIFY2(server_.start({"--fixture", "plain"}, &error), error.c_str());
    qk::db::DbError dbError;
    // One DbError serves both opens; only success or failure is checked.
    QVERIFY(master_.open({server_.server(), "master", "SA", server_.saPassword()}, dbError));
    QVERIFY(tempdb_.open({server_.server(), "Tempdb", "SA", server_.saPassword()}, dbError));
}

// Answers every dialog: "是" to the confirmation, "确定" to the others.
void MainDeletionTest::init() {
    messages_.clear();
    plans_.clear();
    // Removes the previous case's handler. Without it each init would add one more, and every
    // dialog would be captured and clicked several times.
    watch_.disconnect();
    connect(&watch_, &QTimer::timeout, this, [this] {
        // The plan dialog is checked first. It is recorded in plans_, answered with cmdYes and
        // never counted in messages_.
        if (qk::ui::frmPlan* plan = qk::test::openPlanDialog()) {
            plans_ << qk::test::capturePlan(*plan);
            QTest::mouseClick(plan->findChild<QAbstractButton*>("cmdYes"), Qt::LeftButton);
            return;
        }
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        // A hidden dialog means nothing to answer; a visible one is captured once, because the
        // click below closes it before the next tick.
        if (!dialog.isVisible()) return;
        const auto shown = qk::test::captureMessage(dialog);
        messages_ << shown;
        // A message that offers 是 is answered with it; any other is closed with 确定.
        const char* button = shown.visibleItems.contains("cmdYes") ? "cmdYes" : "cmdConfirm";
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(button), Qt::LeftButton);
    });
    watch_.start(10);
}

void MainDeletionTest::cleanup() {
    // Stopped so the handler cannot click dialogs between cases or after the last one.
    watch_.stop();
}

// Builds the window on the given connections, loads and shows it, then switches cboType to the
// requested view and waits for that load.
std::unique_ptr<frmMain> MainDeletionTest::openView(qk::db::Connection& master,
                                                    qk::db::Connection& tempdb,
                                                    const QString& type) {
    qk::ui::MainContext context;
    context.master = &master;
    context.tempdb = &tempdb;
    context.sqlVersion = "SQL Server 2005 SP2 企业版";
    auto window = std::make_unique<frmMain>(context);
    window->Form_Load();
    window->show();
    qk::test::waitIdle(*window);
    auto* types = window->findChild<QComboBox*>("cboType");
    types->setCurrentIndex(types->findText(type));
    // setCurrentIndex does not emit activated, so it is emitted by hand as a user's choice would.
    emit types->activated(types->currentIndex());
    qk::test::waitIdle(*window);
    return window;
}

std::unique_ptr<frmMain> MainDeletionTest::openSqlView() {
    return openView(master_, tempdb_, "SQL");
}

// Reads column 1 of every model row, in model order, so an index in this list is also a model row.
QStringList MainDeletionTest::databasesInGrid(const frmMain& window) const {
    QStringList names;
    for (int r = 0; r < window.model()->rowCount(); ++r)
        names << window.model()->index(r, 1).data().toString();
    return names;
}

void MainDeletionTest::tick(frmMain& window, const QString& database) {
    const int row = databasesInGrid(window).indexOf(database);
    QVERIFY2(row >= 0, qPrintable(database));
    // Toggles rather than sets, so ticking the same database twice leaves it unticked.
    window.model()->toggleTick(row);
}

// With nothing ticked, 确定 must show only the hint with the error picture, and no plan.
void MainDeletionTest::nothingTickedShowsTheHint() {
    auto window = openSqlView();
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, QStringLiteral("请选择删除项目！"));
    QVERIFY(messages_[0].visibleItems.contains("picError"));
}

// Two rows ticked: one confirmation and one success notice. The label and the bar keep the state
// of the last row processed, and the reload drops both databases from the list.
void MainDeletionTest::successShowsTheNoticeThenReloads() {
    auto window = openSqlView();
    tick(*window, "my db");
    tick(*window, "财务数据");
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(plans_.size(), 1);
    QCOMPARE(plans_[0].question, QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？"));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(withoutReportLine(messages_[0].text), QStringLiteral("已成功删除！"));
    QVERIFY(messages_[0].visibleItems.contains("picWarm"));
    // The status line and the bar followed every row, and are hidden again.
    auto* report = window->findChild<QLabel*>("labReport");
    auto* bar = window->findChild<QProgressBar*>("ProBar");
    // The label still holds the last row's text, so 财务数据 was processed after "my db".
    QCOMPARE(report->text(), QStringLiteral("正在删除数据库：财务数据"));
    // Maximum and value both equal the number of ticked rows, 2, so the bar reached its end.
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 2);
    QVERIFY(!report->isVisible() && !bar->isVisible());
    const QStringList after = databasesInGrid(*window);
    QVERIFY(!after.contains("my db") && !after.contains("财务数据"));
    // "my-db" differs from "my db" by one character and must survive the deletion.
    QVERIFY(after.contains("my-db"));
    QCOMPARE(window->SelectedCount(), 0);
    QVERIFY(window->bDeleteDB);
}

// After a failure the rows already deleted are no longer ticked and show it, so that
// pressing 确定 again goes on with the rest instead of failing on the first of them.
void MainDeletionTest::failureMarksTheDoneRowsAndAPressAgainGoesOn() {
    // Three rows are ticked and the server is told to fail the drop of SingleUserDb. Only
    // Sales2010 is done before the failure, which the message counts as 1.
    auto window = openSqlView();
    tick(*window, "Sales2010");
    tick(*window, "SingleUserDb");
    tick(*window, "SuspectDb");
    qk::db::DbError error;
    QVERIFY(
        master_.execute("exec sp_standin_fail N'drop database [SingleUserDb]', 3702, "
                        "N'Cannot drop database \"SingleUserDb\" because it is currently in use.'",
                        error));
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(
        withoutReportLine(messages_[0].text),
        QStringLiteral("本次已删除1项（列表中已标为“已删除”）。\n删除数据库[SingleUserDb]失败：\n"
                       "Cannot drop database \"SingleUserDb\" because it is currently in use."));
    QVERIFY(messages_[0].visibleItems.contains("picError"));
    // No reload: the deleted row is still listed, marked done and no longer ticked.
    const int done = databasesInGrid(*window).indexOf("Sales2010");
    QVERIFY(done >= 0);
    QCOMPARE(window->model()->index(done, 0).data().toString(), QStringLiteral("已删除"));
    // The failed row and the untouched row stay ticked: 2. The done row is unticked.
    QCOMPARE(window->SelectedCount(), 2);
    QVERIFY(!window->findChild<QProgressBar*>("ProBar")->isVisible());

    // Cleared so the count below covers only the second press.
    messages_.clear();
    // The second press succeeds, so the injected failure did not hit the second attempt at
    // SingleUserDb.
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(withoutReportLine(messages_[0].text), QStringLiteral("已成功删除！"));
    qk::db::Recordset rs;
    QVERIFY(
        master_.query("select name from master..sysdatabases where name in "
                      "('Sales2010','SingleUserDb','SuspectDb')",
                      rs, error));
    // No row left means all three databases are gone from sysdatabases.
    QCOMPARE(rs.rows.size(), size_t(0));
}

// "全选" on a view without rows ticks nothing: the year view of an account without years
// deletes nothing, not the whole account.
void MainDeletionTest::emptyViewWithSelectAllDeletesNothing() {
    // A separate server with the erp-p fixture and its own connections, so the account and
    // database created here never reach the shared server.
    qk::test::StandinProcess erp;
    std::string startError;
    QVERIFY2(erp.start({"--fixture", "erp-p"}, &startError), startError.c_str());
    qk::db::Connection master, tempdb;
    qk::db::DbError error;
    QVERIFY(master.open({erp.server(), "master", "SA", erp.saPassword()}, error));
    QVERIFY(tempdb.open({erp.server(), "Tempdb", "SA", erp.saPassword()}, error));
    QVERIFY(master.execute(
        "insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values ('006', 'empty')", error));
    // Account 006 and a database named for it are created. The check at the end proves neither was
    // touched.
    QVERIFY(master.execute("create database qxdata_006_2014", error));
    auto window = openView(master, tempdb, "P3|P6|V9");
    auto* accounts = window->findChild<QComboBox*>("cboAcc");
    accounts->setCurrentIndex(accounts->findText("[006]empty"));
    // Greater than 0 fails both when the text is not found (findText gives -1) and when it lands
    // on the first entry.
    QVERIFY(accounts->currentIndex() > 0);
    emit accounts->activated(accounts->currentIndex());
    QVERIFY(qk::test::waitIdle(*window));
    window->findChild<QCheckBox*>("chkDeleteDB")->setChecked(true);
    // The view for this account shows a single row; 全选 must leave it unticked.
    QCOMPARE(window->model()->rowCount(), 1);  // the placeholder row
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdSelect"), Qt::LeftButton);
    QCOMPARE(window->SelectedCount(), 0);
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, QStringLiteral("请选择删除项目！"));
    qk::db::Recordset rs;
    QVERIFY(
        master.query("select cAcc_Id from QXSystem..UA_Account where cAcc_Id='006' union all "
                     "select name from master..sysdatabases where name='qxdata_006_2014'",
                     rs, error));
    // union all gives one row per surviving item: 2 means the registration row and the database
    // both remain.
    QCOMPARE(rs.rows.size(), size_t(2));
}

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(MainDeletionTest)
#include "MainDeletionTest.moc"
