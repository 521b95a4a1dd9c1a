// The delete button of the main window against the stand-in: the dialogs, the status
// line and progress bar, the reload after success and none after a failure.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "MessageDriver.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

using qk::ui::frmMain;

class MainDeletionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingTickedShowsTheHint();
    void successShowsTheNoticeThenReloads();
    void failureShowsTheReasonWithoutReload();

private:
    std::unique_ptr<frmMain> openSqlView();
    QStringList databasesInGrid(const frmMain& window) const;
    void tick(frmMain& window, const QString& database);

    qk::test::StandinProcess server_;
    qk::db::Connection master_, tempdb_;
    QTimer watch_;
    QList<qk::test::ShownMessage> messages_;
};

void MainDeletionTest::initTestCase() {
    std::string error;
    QVERIFY2(server_.start({"--fixture", "plain"}, &error), error.c_str());
    qk::db::DbError dbError;
    QVERIFY(master_.open({server_.server(), "master", "SA", server_.saPassword()}, dbError));
    QVERIFY(tempdb_.open({server_.server(), "Tempdb", "SA", server_.saPassword()}, dbError));
}

// Answers every dialog: "是" to the question, "确定" to the others.
void MainDeletionTest::init() {
    messages_.clear();
    watch_.disconnect();
    connect(&watch_, &QTimer::timeout, this, [this] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible()) return;
        const auto shown = qk::test::captureMessage(dialog);
        messages_ << shown;
        const char* button = shown.visibleItems.contains("cmdYes") ? "cmdYes" : "cmdConfirm";
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(button), Qt::LeftButton);
    });
    watch_.start(10);
}

void MainDeletionTest::cleanup() { watch_.stop(); }

std::unique_ptr<frmMain> MainDeletionTest::openSqlView() {
    qk::ui::MainContext context;
    context.master = &master_;
    context.tempdb = &tempdb_;
    context.sqlVersion = "SQL Server 2005 SP2 企业版";
    auto window = std::make_unique<frmMain>(context);
    window->Form_Load();
    window->show();
    auto* types = window->findChild<QComboBox*>("cboType");
    types->setCurrentIndex(types->findText("SQL"));
    emit types->activated(types->currentIndex());
    return window;
}

QStringList MainDeletionTest::databasesInGrid(const frmMain& window) const {
    QStringList names;
    for (int r = 0; r < window.model()->rowCount(); ++r)
        names << window.model()->index(r, 1).data().toString();
    return names;
}

void MainDeletionTest::tick(frmMain& window, const QString& database) {
    const int row = databasesInGrid(window).indexOf(database);
    QVERIFY2(row >= 0, qPrintable(database));
    window.model()->toggleTick(row);
}

void MainDeletionTest::nothingTickedShowsTheHint() {
    auto window = openSqlView();
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, QStringLiteral("请选择删除项目！"));
    QVERIFY(messages_[0].visibleItems.contains("picError"));
}

void MainDeletionTest::successShowsTheNoticeThenReloads() {
    auto window = openSqlView();
    tick(*window, "my db");
    tick(*window, "财务数据");
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(messages_[0].text, QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？"));
    QCOMPARE(messages_[1].text, QStringLiteral("已成功删除！"));
    QVERIFY(messages_[1].visibleItems.contains("picWarm"));
    // The status line and the bar followed every row, and are hidden again.
    auto* report = window->findChild<QLabel*>("labReport");
    auto* bar = window->findChild<QProgressBar*>("ProBar");
    QCOMPARE(report->text(), QStringLiteral("正在删除数据库：财务数据"));
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 2);
    QVERIFY(!report->isVisible() && !bar->isVisible());
    const QStringList after = databasesInGrid(*window);
    QVERIFY(!after.contains("my db") && !after.contains("财务数据"));
    QVERIFY(after.contains("my-db"));
    QCOMPARE(window->SelectedCount(), 0);
    QVERIFY(window->bDeleteDB);
}

void MainDeletionTest::failureShowsTheReasonWithoutReload() {
    auto window = openSqlView();
    tick(*window, "Sales2010");
    tick(*window, "SingleUserDb");
    tick(*window, "SuspectDb");
    qk::db::DbError error;
    QVERIFY(master_.execute("drop database SingleUserDb", error));  // gone behind the grid
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(messages_[1].text, QStringLiteral("错误报告:数据库[SingleUserDb]不存在"));
    QVERIFY(messages_[1].visibleItems.contains("picError"));
    // No reload: the grid still lists the deleted row with its tick.
    QVERIFY(databasesInGrid(*window).contains("Sales2010"));
    QCOMPARE(window->SelectedCount(), 3);
    QVERIFY(!window->findChild<QProgressBar*>("ProBar")->isVisible());
    qk::db::Recordset rs;
    QVERIFY(master_.query("select name from master..sysdatabases where name in "
                          "('Sales2010','SuspectDb')", rs, error));
    QCOMPARE(rs.rows.size(), size_t(1));  // the first is gone, the third untouched
    QCOMPARE(*rs.rows[0][0], std::string("SuspectDb"));
}

QTEST_MAIN(MainDeletionTest)
#include "MainDeletionTest.moc"
