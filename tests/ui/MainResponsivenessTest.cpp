// The main window against a stand-in that is slow, stalls, or goes away: its event loop
// keeps turning while the server works, a stalled load and a stalled run finish when the
// server resumes, 停止 ends a run between two rows, closing during a run waits for the
// current row, a time-out is reported once, and a server started again on the same data
// and port is found again by 刷新 without restarting the window.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "MainWaiting.h"
#include "MessageDriver.h"
#include "PlanDriver.h"
#include "db/Connection.h"
#include "db/QueryHelpers.h"
#include "deletion/DeletionDriver.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

using qk::ui::frmMain;

namespace {

// A stand-in, the window's two connections, a control connection for the injections,
// and the window itself.
struct Bench {
    // control is a third connection for injections and counts, so they do not wait behind the
    // window's own connections while those are stalled.
    qk::test::StandinProcess server;
    qk::db::Connection master, tempdb, control;
    std::unique_ptr<frmMain> window;

    // Sets a 300 s query timeout on each of the three connections before opening it, and stops at
    // the first that fails to open.
    bool connect(QString& why) {
        qk::db::DbError error;
        const auto text = [&](const char* database) {
            return qk::db::ConnectionText{server.server(), database, "SA", server.saPassword()};
        };
        for (auto [conn, database] : {std::pair{&master, "master"}, std::pair{&tempdb, "Tempdb"},
                                      std::pair{&control, "master"}}) {
            conn->setQueryTimeout(300);
            if (!conn->open(text(database), error)) {
                why = QString::fromStdString(error.description());
                return false;
            }
        }
        return true;
    }
    void sql(const std::string& statement) {
        qk::db::DbError error;
        QVERIFY2(control.execute(statement, error), error.description().c_str());
    }
    // The SQL must name its count column c; the text value is converted with std::stoi.
    int count(const std::string& sqlText) {
        return std::stoi(qk::db::NullToStr(qk::db::QueryFieldValue("c", sqlText, control).value));
    }
    // The statements received so far that contain the fragment.
    int received(const std::string& fragment) {
        qk::db::Recordset rows;
        qk::db::DbError error;
        // The fragment is spliced into an N'' literal, so callers double any single quote, as
        // insideRowTwo does with ''002''.
        control.query("exec sp_standin_statements N'" + fragment + "'", rows, error);
        return static_cast<int>(rows.rows.size());
    }
    QAbstractButton* button(const char* name) const {
        return window->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
};

// Counts the ticks of a 10 ms timer on the window's thread.
struct Heartbeat {
    // Each tick is one turn of the event loop; 500 ms at 10 ms allows about 50, and the cases ask
    // for at least 20.
    QTimer timer;
    int ticks = 0;
    Heartbeat() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(10);
    }
};

bool databaseExists(Bench& bench, const std::string& name) {
    // True only for exactly one match; the name is spliced into the literal as given.
    return bench.count("select count(*) as c from master..sysdatabases where name='" + name +
                       "'") == 1;
}

}  // namespace

class MainResponsivenessTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stalledCatalogueLoadKeepsTheEventLoopTurning();
    void stalledRunFinishesWhenTheServerResumes();
    void stopAfterRowTwoOfFiveEndsBetweenRows();
    void closingDuringARunAsksThenWaitsForTheCurrentRow();
    void timeOutIsReportedOnceThenTheNextActionReconnects();
    void serverStartedAgainOnTheSamePortIsFoundByRefresh();

private:
    std::unique_ptr<Bench> open(const std::vector<std::string>& fixtures, const QString& type);
    // Waits (turning the event loop) until the stand-in has received a statement with
    // the fragment, which a stall then holds.
    bool waitForStatement(Bench& bench, const std::string& fragment);
    void tick(Bench& bench, int column, const QStringList& values);

    QTimer answer_, confirm_;
    QList<qk::test::ShownMessage> messages_;
    int confirmations_ = 0;
    // Set by a case to act at the moment the plan is accepted; init clears it.
    std::function<void()> beforeYes_;  // runs just before 是 of the confirmation
};

void MainResponsivenessTest::init() {
    messages_.clear();
    // Messages are answered and recorded into messages_ by answerEveryMessage on answer_.
    qk::test::answerEveryMessage(answer_, &messages_);
    // The confirmation with the plan: 是.
    confirmations_ = 0;
    beforeYes_ = nullptr;
    confirm_.disconnect();
    // Each plan dialog found is counted, beforeYes_ runs if set, then 是 is clicked.
    connect(&confirm_, &QTimer::timeout, this, [this] {
        if (qk::ui::frmPlan* plan = qk::test::openPlanDialog()) {
            ++confirmations_;
            if (beforeYes_) beforeYes_();
            QTest::mouseClick(plan->findChild<QAbstractButton*>("cmdYes"), Qt::LeftButton);
        }
    });
    confirm_.start(10);
}

void MainResponsivenessTest::cleanup() {
    answer_.stop();
    confirm_.stop();
}

// Starts a server with one "--fixture" pair per name, connects, shows the window and switches it
// to the requested view. It returns null on any failure, which each case checks with
// QVERIFY(bench).
std::unique_ptr<Bench> MainResponsivenessTest::open(const std::vector<std::string>& fixtures,
                                                    const QString& type) {
    auto bench = std::make_unique<Bench>();
    std::vector<std::string> args;
    for (const std::string& fixture : fixtures) args.insert(args.end(), {"--fixture", fixture});
    std::string error;
    if (!bench->server.start(args, &error)) {
        qWarning("stand-in: %s", error.c_str());
        return nullptr;
    }
    QString why;
    if (!bench->connect(why)) {
        qWarning("connections: %s", qPrintable(why));
        return nullptr;
    }
    qk::ui::MainContext context;
    context.master = &bench->master;
    context.tempdb = &bench->tempdb;
    context.productType = "P";
    context.sqlVersion = "SQL Server 2005 SP2 企业版";
    bench->window = std::make_unique<frmMain>(context);
    bench->window->show();
    qk::test::waitIdle(*bench->window);
    auto* types = bench->window->findChild<QComboBox*>("cboType");
    types->setCurrentIndex(types->findText(type));
    emit types->activated(types->currentIndex());
    if (!qk::test::waitIdle(*bench->window)) return nullptr;
    return bench;
}

// Polls every 20 ms with qWait, which keeps processing events, and gives up after 20 s.
bool MainResponsivenessTest::waitForStatement(Bench& bench, const std::string& fragment) {
    QElapsedTimer clock;
    clock.start();
    while (bench.received(fragment) == 0) {
        if (clock.elapsed() > 20000) return false;
        QTest::qWait(20);
    }
    return true;
}

// Ticks the first row whose text in the column matches each value; a value not found fails the
// case.
void MainResponsivenessTest::tick(Bench& bench, int column, const QStringList& values) {
    auto* model = bench.window->model();
    for (const QString& value : values) {
        bool found = false;
        for (int r = 0; r < model->rowCount() && !found; ++r) {
            if (model->index(r, column).data().toString() == value) {
                model->toggleTick(r);
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(value));
    }
}

// The catalogue query is stalled, then 刷新 is pressed. While the load hangs, the event loop must
// keep turning and the controls must be locked. After release, the same rows come back with no
// message.
void MainResponsivenessTest::stalledCatalogueLoadKeepsTheEventLoopTurning() {
    auto bench = open({"plain"}, QStringLiteral("SQL"));
    QVERIFY(bench);
    frmMain& window = *bench->window;
    const int rows = window.model()->rowCount();
    bench->sql("exec sp_standin_stall N'as 选择,数据库,case'");
    QTest::mouseClick(bench->button("cmdBrush"), Qt::LeftButton);
    QVERIFY(waitForStatement(*bench, "as 选择,数据库,case"));

    Heartbeat heart;
    QTest::qWait(500);
    QVERIFY2(heart.ticks >= 20, qPrintable(QString::number(heart.ticks)));
    QVERIFY(window.isBusy());
    QVERIFY(!bench->button("cmdBrush")->isEnabled());
    QVERIFY(!bench->button("cmdConfirm")->isEnabled());
    QVERIFY(!window.findChild<QComboBox*>("cboType")->isEnabled());
    QVERIFY(window.findChild<QLabel*>("labStatus")->isVisible());
    QCOMPARE(window.cursor().shape(), Qt::BusyCursor);

    bench->sql("exec sp_standin_release");
    QVERIFY(qk::test::waitIdle(window));
    QCOMPARE(window.model()->rowCount(), rows);
    QVERIFY(bench->button("cmdBrush")->isEnabled());
    QVERIFY(!window.findChild<QLabel*>("labStatus")->isVisible());
    QVERIFY(messages_.isEmpty());
}

// Both drops are stalled at the first. While it hangs, the loop turns, the run state shows 停止
// instead of 取消, and the plan dialog is already closed after one confirmation.
void MainResponsivenessTest::stalledRunFinishesWhenTheServerResumes() {
    auto bench = open({"plain"}, QStringLiteral("SQL"));
    QVERIFY(bench);
    frmMain& window = *bench->window;
    tick(*bench, 1, {"my db", "财务数据"});
    bench->sql("exec sp_standin_stall N'drop database'");
    QTest::mouseClick(bench->button("cmdConfirm"), Qt::LeftButton);
    QVERIFY(waitForStatement(*bench, "drop database"));

    Heartbeat heart;
    QTest::qWait(500);
    QVERIFY2(heart.ticks >= 20, qPrintable(QString::number(heart.ticks)));
    QVERIFY(window.isRunning());
    QVERIFY(window.progressBar()->isVisible());
    // The label names "my db", so that is the row whose drop the stall is holding.
    QCOMPARE(window.reportLabel()->text(), QStringLiteral("正在删除数据库：my db"));
    QVERIFY(bench->button("cmdStop")->isVisible());
    QVERIFY(!bench->button("cmdCancel")->isVisible());
    QVERIFY(!bench->button("cmdConfirm")->isEnabled());
    QVERIFY(!qk::test::openPlanDialog());  // the confirmation is gone
    QCOMPARE(confirmations_, 1);
    QVERIFY(messages_.isEmpty());

    bench->sql("exec sp_standin_release");
    QVERIFY(qk::test::waitIdle(window));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].text.startsWith(QStringLiteral("已成功删除！")));
    QVERIFY(!databaseExists(*bench, "my db") && !databaseExists(*bench, "财务数据"));
    QVERIFY(!bench->button("cmdStop")->isVisible());
    QVERIFY(bench->button("cmdCancel")->isVisible());
}

// Five accounts ticked; 停止 while row 2 is inside its transaction: row 2 is finished
// (commit and drops), rows 3 to 5 are not touched.
void MainResponsivenessTest::stopAfterRowTwoOfFiveEndsBetweenRows() {
    // All five accounts are ticked with databases included. The stall is set inside row 2's
    // transaction.
    auto bench = open({"erp-p"}, QStringLiteral("P3|P6|V9"));
    QVERIFY(bench);
    frmMain& window = *bench->window;
    QCOMPARE(window.model()->rowCount(), 5);
    window.findChild<QCheckBox*>("chkDeleteDB")->setChecked(true);
    QTest::mouseClick(bench->button("cmdSelect"), Qt::LeftButton);
    // The plan sends the row statements too (rolled back): the stall waits for the run.
    const std::string insideRowTwo = "ua_account where cacc_id=''002''";
    beforeYes_ = [&] {
        // Set just before 是 and after clearing the statement log, so the statements the plan sent
        // while being built neither trip the stall nor count below.
        bench->sql("exec sp_standin_reset\nexec sp_standin_stall N'" + insideRowTwo + "'");
    };
    QTest::mouseClick(bench->button("cmdConfirm"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(confirmations_, 1, 20000);
    QVERIFY(waitForStatement(*bench, insideRowTwo));
    QTest::mouseClick(bench->button("cmdStop"), Qt::LeftButton);
    // 停止 disables itself once pressed; the run ends only after the current row.
    QVERIFY(!bench->button("cmdStop")->isEnabled());
    bench->sql("exec sp_standin_release");
    QVERIFY(qk::test::waitIdle(window));

    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.startsWith(QString::fromStdString(qk::deletion::StoppedText(2, 5))),
             qPrintable(messages_[0].text));
    QVERIFY(messages_[0].visibleItems.contains("picWarm"));
    const auto registered = [&](const char* account) {
        return bench->count(
            std::string("select count(*) as c from QXSystem..UA_Account where cAcc_Id='") +
            account + "'");
    };
    QCOMPARE(registered("001"), 0);
    QCOMPARE(registered("002"), 0);
    QCOMPARE(registered("003"), 1);
    QCOMPARE(registered("004"), 1);
    QVERIFY(!databaseExists(*bench, "qxdata_002_2011"));  // row 2's drops after its commit
    QVERIFY(databaseExists(*bench, "qxdata_003_2011"));
    // One commit per finished row: rows 1 and 2.
    QCOMPARE(bench->received("<tm: commit transaction>"), 2);
    // Rows 3 to 5 never sent their registration delete or any of their drops.
    for (const char* account : {"003", "004", "005"}) {
        QCOMPARE(bench->received(std::string("delete qxsystem..ua_account where cacc_id=''") +
                                 account + "''"),
                 0);
        QCOMPARE(bench->received(std::string("drop database [qxdata_") + account), 0);
    }
    // The grid shows each row's result.
    const int result = window.model()->resultColumn();
    QStringList results;
    for (int r = 0; r < window.model()->rowCount(); ++r)
        results << window.model()->index(r, result).data().toString();
    QCOMPARE(results, (QStringList{"成功", "成功", "未执行", "未执行", "未执行"}));
}

// Three rows ticked and the first drop stalled. Closing the window asks a question, then program
// end waits until the current row finishes. After release, only one drop was ever sent.
void MainResponsivenessTest::closingDuringARunAsksThenWaitsForTheCurrentRow() {
    auto bench = open({"plain"}, QStringLiteral("SQL"));
    QVERIFY(bench);
    frmMain& window = *bench->window;
    tick(*bench, 1, {"my db", "财务数据", "Sales2010"});
    QSignalSpy ends(&window, &frmMain::programEndRequested);
    bench->sql("exec sp_standin_stall N'drop database'");
    QTest::mouseClick(bench->button("cmdConfirm"), Qt::LeftButton);
    QVERIFY(waitForStatement(*bench, "drop database"));

    window.close();                     // as the window manager closes it
    QTRY_COMPARE(messages_.size(), 1);  // the closing question
    // The closing question offers 否 as well; answerEveryMessage answers it.
    QVERIFY(messages_[0].visibleItems.contains("cmdNo"));
    QTest::qWait(200);
    // Still 0 after 200 ms: the end request waits for the stalled row.
    QCOMPARE(ends.count(), 0);  // waits for the current row
    QVERIFY(window.isRunning());

    bench->sql("exec sp_standin_release");
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 20000);
    QVERIFY(!window.isRunning());
    QVERIFY(
        messages_.last().text.startsWith(QString::fromStdString(qk::deletion::StoppedText(1, 3))));
    QVERIFY(!databaseExists(*bench, "my db"));
    QVERIFY(databaseExists(*bench, "财务数据") && databaseExists(*bench, "Sales2010"));
    QCOMPARE(bench->received("drop database"), 1);
    QVERIFY(qk::test::waitIdle(window));
}

// With a 2 s timeout on master and the catalogue query stalled, 刷新 must fail within 3.5 s and show
// one time-out message. After the stall is cleared, the next 刷新 loads again without a new message.
void MainResponsivenessTest::timeOutIsReportedOnceThenTheNextActionReconnects() {
    auto bench = open({"plain"}, QStringLiteral("SQL"));
    QVERIFY(bench);
    frmMain& window = *bench->window;
    bench->master.setQueryTimeout(2);
    bench->sql("exec sp_standin_stall N'as 选择,数据库,case'");
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(bench->button("cmdBrush"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(window));
    // Under 3.5 s means the timed-out query was not tried a second time, which would take at least
    // 4 s.
    QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));  // not 2 × 2 s
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, QString::fromStdString(qk::db::TimeoutText(2)));
    QVERIFY(messages_[0].visibleItems.contains("picError"));

    bench->sql("exec sp_standin_reset");
    QTest::mouseClick(bench->button("cmdBrush"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(window));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(window.model()->rowCount() > 1);
}

// Killing the server and starting it on the same port is invisible to 刷新. Killing it for good
// gives one disconnection message, and a later start lets 刷新 load again.
void MainResponsivenessTest::serverStartedAgainOnTheSamePortIsFoundByRefresh() {
    auto bench = open({"plain"}, QStringLiteral("SQL"));
    QVERIFY(bench);
    frmMain& window = *bench->window;
    const int rows = window.model()->rowCount();

    // Killed and started again on the same data and port: 刷新 goes on as if nothing happened.
    bench->server.kill();
    std::string error;
    QVERIFY2(bench->server.startAgainOnSamePort({}, &error), error.c_str());
    QTest::mouseClick(bench->button("cmdBrush"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(window));
    // The text is compared instead of isEmpty so that an unexpected message is printed on failure.
    QCOMPARE(messages_.isEmpty() ? QString() : messages_[0].text, QString());
    QCOMPARE(window.model()->rowCount(), rows);

    // Gone for good: the user is told, and 刷新 tries again once it is back.
    bench->server.kill();
    QTest::mouseClick(bench->button("cmdBrush"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(window));
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.startsWith(QStringLiteral("与数据库服务器的连接已断开")),
             qPrintable(messages_[0].text));
    QVERIFY(bench->server.startAgainOnSamePort({}, &error));
    QTest::mouseClick(bench->button("cmdBrush"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(window));
    // Still one: the reconnecting 刷新 added no message.
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(window.model()->rowCount(), rows);
}

// QTEST_MAIN supplies main(); the .moc include is needed for the Q_OBJECT class declared in this
// .cpp.
QTEST_MAIN(MainResponsivenessTest)
#include "MainResponsivenessTest.moc"
