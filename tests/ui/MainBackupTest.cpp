// "删除前备份" in the main window against the stand-in: the box is offered only where
// databases will be dropped and is asked again after every reload; the confirmation shows
// the backup folder, a folder changed there is where the files go and is remembered in
// Config.ini for the next run.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "MainWaiting.h"
#include "MessageDriver.h"
#include "PlanDriver.h"
#include "config/Config.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

using qk::ui::frmMain;

class MainBackupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void boxOnlyWhereDatabasesAreDroppedAndUntickedByEveryReload();
    void folderChangedInTheConfirmationIsUsedAndRemembered();

private:
    std::unique_ptr<frmMain> openWindow();
    void chooseType(frmMain& window, const QString& type);
    void tick(frmMain& window, const QString& database);
    QString text(const QString& path) const;

    // One server and two SA connections, to master and Tempdb, are shared by every test function.
    // They are set up once in initTestCase.
    qk::test::StandinProcess server_;
    qk::db::Connection master_, tempdb_;
    // The window writes Config.ini into this folder, which lasts for the whole run.
    qk::test::TempDir configFolder_{"qk-backup-config"};
    // Polls every 10 ms for an open confirmation or message and answers it, because the window
    // shows them modally.
    QTimer watch_;
    QList<qk::test::ShownMessage> messages_;
    QList<qk::test::ShownPlan> plans_;
    QStringList folderShown_;  // the backup folder box as each confirmation opened ("-" none)
    // How the next confirmation is answered; init resets it to clicking cmdYes.
    std::function<void(qk::ui::frmPlan&)> answerPlan_;
};

void MainBackupTest::initTestCase() {
    std::string error;
    // Loads the three fixtures whose databases the views below list.
    QVERIFY2(server_.start({"--fixture", "plain", "--fixture", "erp-p", "--fixture", "erp-pplus"},
                           &error),
             error.c_str());
    qk::db::DbError dbError;
    QVERIFY(master_.open({server_.server(), "master", "SA", server_.saPassword()}, dbError));
    QVERIFY(tempdb_.open({server_.server(), "Tempdb", "SA", server_.saPassword()}, dbError));
}

// Answers the confirmation with answerPlan_ (是 by default) and every message with 确定.
void MainBackupTest::init() {
    messages_.clear();
    plans_.clear();
    folderShown_.clear();
    answerPlan_ = [](qk::ui::frmPlan& plan) {
        QTest::mouseClick(plan.findChild<QAbstractButton*>("cmdYes"), Qt::LeftButton);
    };
    // Drops the handler of the previous test so that only one handler answers each dialog.
    watch_.disconnect();
    connect(&watch_, &QTimer::timeout, this, [this] {
        if (qk::ui::frmPlan* plan = qk::test::openPlanDialog()) {
            plans_ << qk::test::capturePlan(*plan);
            const auto* folder = plan->findChild<QLineEdit*>("txtBackupFolder");
            // "-" is recorded when the confirmation has no folder box, which the last check shows
            // happens when the backup box is not ticked.
            folderShown_ << (folder ? folder->text() : QStringLiteral("-"));
            answerPlan_(*plan);
            // A failed QVERIFY inside answerPlan_ returns early and leaves the dialog open.
            // Rejecting it keeps the test from hanging.
            if (plan->isVisible()) plan->reject();
            return;
        }
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        // Nothing is open yet; the next tick looks again.
        if (!dialog.isVisible()) return;
        messages_ << qk::test::captureMessage(dialog);
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    });
    watch_.start(10);
}

void MainBackupTest::cleanup() {
    watch_.stop();
}

std::unique_ptr<frmMain> MainBackupTest::openWindow() {
    qk::ui::MainContext context;
    context.master = &master_;
    context.tempdb = &tempdb_;
    // The version text is passed as it stands to the window's context.
    context.sqlVersion = "SQL Server 2005 SP2 企业版";
    context.configFolder = configFolder_.path();
    auto window = std::make_unique<frmMain>(context);
    // Form_Load is called by hand before show, and waitIdle lets the first load finish.
    window->Form_Load();
    window->show();
    qk::test::waitIdle(*window);
    return window;
}

void MainBackupTest::chooseType(frmMain& window, const QString& type) {
    auto* types = window.findChild<QComboBox*>("cboType");
    const int index = types->findText(type);
    QVERIFY2(index >= 0, qPrintable(type));
    types->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which QComboBox sends only on a user's choice, so
    // it is emitted here for the window to reload.
    emit types->activated(index);
    QVERIFY(qk::test::waitIdle(window));
}

void MainBackupTest::tick(frmMain& window, const QString& database) {
    // Column 1 holds the database name. Only the first matching row is toggled, and the test fails
    // if none matches.
    for (int r = 0; r < window.model()->rowCount(); ++r)
        if (window.model()->index(r, 1).data().toString() == database) {
            window.model()->toggleTick(r);
            return;
        }
    QFAIL(qPrintable("not listed: " + database));
}

QString MainBackupTest::text(const QString& path) const {
    QFile file(path);
    // An empty string when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void MainBackupTest::boxOnlyWhereDatabasesAreDroppedAndUntickedByEveryReload() {
    auto window = openWindow();
    auto* backup = window->findChild<QCheckBox*>("chkBackup");
    auto* dropDatabases = window->findChild<QCheckBox*>("chkDeleteDB");
    QVERIFY(backup && dropDatabases);
    QCOMPARE(backup->text(), QStringLiteral("删除前备份"));
    QVERIFY(!backup->accessibleName().isEmpty());
    // In the top row left of "删除数据库", clear of the account filter.
    QCOMPARE(backup->geometry().top(), dropDatabases->geometry().top());
    QCOMPARE(backup->geometry().height(), dropDatabases->geometry().height());
    QVERIFY(backup->geometry().right() < dropDatabases->geometry().left());
    QVERIFY(window->findChild<QComboBox*>("cboAcc")->geometry().right() <
            backup->geometry().left());
    QVERIFY(!backup->isChecked());

    auto* refresh = window->findChild<QAbstractButton*>("cmdBrush");
    auto* accounts = window->findChild<QComboBox*>("cboAcc");
    struct View {
        QString type;
        QString account;  // "" = 全部
    };
    // P3|P6|V9 is checked with all accounts and with account [001]. Index 0 is 全部, hence index > 0
    // below, and MatchStartsWith finds the entry that begins with the code.
    const View views[] = {{"P3|P6|V9", ""}, {"P3|P6|V9", "[001]"}, {"P+", ""}, {"SQL", ""}};
    for (const View& view : views) {
        const QString label = view.type + " " + view.account;
        chooseType(*window, view.type);
        if (!view.account.isEmpty()) {
            const int index = accounts->findText(view.account, Qt::MatchStartsWith);
            QVERIFY2(index > 0, qPrintable(label));
            accounts->setCurrentIndex(index);
            emit accounts->activated(index);
            QVERIFY(qk::test::waitIdle(*window));
        }
        QVERIFY2(!backup->isChecked(), qPrintable(label));
        if (view.type == "SQL") {
            QVERIFY(backup->isEnabled());  // every deletion here drops its database
        } else {
            // Outside SQL, the backup box is enabled only while 删除数据库 is ticked. The last click
            // ticks it again so the refresh check runs with drops on.
            QVERIFY2(!backup->isEnabled(), qPrintable(label));
            dropDatabases->click();
            QVERIFY2(backup->isEnabled(), qPrintable(label));
            backup->click();
            QVERIFY(backup->isChecked());
            dropDatabases->click();  // no drop, no backup
            QVERIFY2(!backup->isEnabled() && !backup->isChecked(), qPrintable(label));
            dropDatabases->click();
        }
        backup->click();
        QVERIFY(backup->isChecked());
        // cmdBrush reloads the list. The reload must untick the backup box but leave it enabled.
        refresh->click();
        QVERIFY(qk::test::waitIdle(*window));
        QVERIFY2(!backup->isChecked() && backup->isEnabled(), qPrintable(label));
        backup->click();  // and the next type change unticks it
    }
    chooseType(*window, "SQL");
    QVERIFY(!backup->isChecked());
}

void MainBackupTest::folderChangedInTheConfirmationIsUsedAndRemembered() {
    namespace fs = std::filesystem;
    const QString standard = QString::fromStdString(server_.dataDir() + "/Backup");
    const QString chosen = QString::fromStdString(server_.dataDir() + "/chosen");
    fs::create_directories(chosen.toStdString());
    // Captures by reference, so chosen must outlive the confirmation. That holds because the
    // confirmation runs inside this function.
    answerPlan_ = [&](qk::ui::frmPlan& plan) {
        auto* folder = plan.findChild<QLineEdit*>("txtBackupFolder");
        QVERIFY(folder);
        folder->setText(QString());
        // An empty folder disables 是.
        QVERIFY(!plan.findChild<QAbstractButton*>("cmdYes")->isEnabled());  // a folder is needed
        folder->setText(chosen);
        // setText does not emit editingFinished, which is the signal the plan reacts to in order
        // to rebuild its list.
        emit folder->editingFinished();
        // The list names the files in the new folder.
        QVERIFY(
            qk::test::capturePlan(plan).lines.join("\n").contains("到 " + chosen + "/Sales2010_"));
        QTest::mouseClick(plan.findChild<QAbstractButton*>("cmdYes"), Qt::LeftButton);
    };
    auto window = openWindow();
    chooseType(*window, "SQL");
    tick(*window, "Sales2010");
    // Sales2010 ticked with a backup, then confirmed. The watch answers the plan with answerPlan_
    // and the final report with 确定.
    window->findChild<QCheckBox*>("chkBackup")->click();
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));

    QCOMPARE(folderShown_, QStringList{standard});  // the server's default at first
    // plans_[0] was captured before answerPlan_ changed the folder, so it still names the standard
    // folder.
    QVERIFY(
        plans_[0].lines.join("\n").contains("备份数据库 Sales2010 到 " + standard + "/Sales2010_"));
    QVERIFY2(plans_[0].totals.contains("备份 1 个"), qPrintable(plans_[0].totals));
    // The single message is the final report, and it names the folder actually used.
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.contains("删除前的备份保存在服务器的文件夹：" + chosen),
             qPrintable(messages_[0].text));
    // The status line followed the server's progress messages.
    QCOMPARE(window->findChild<QLabel*>("labReport")->text(),
             QStringLiteral("正在校验备份：Sales2010（100%）"));
    const QStringList files = QDir(chosen).entryList({"Sales2010_*.bak"}, QDir::Files);
    // Exactly one backup file landed in the chosen folder.
    QCOMPARE(files.size(), 1);
    qk::db::DbError error;
    qk::db::Recordset rs;
    QVERIFY(
        master_.query("select name from master..sysdatabases where name = 'Sales2010'", rs, error));
    // The database itself is gone after its backup.
    QCOMPARE(rs.rows.size(), size_t(0));
    // The chosen folder was written to Config.ini in this test's config folder.
    QCOMPARE(qk::config::LoadBackupSettingsFrom(configFolder_.path()).folder, chosen.toStdString());
    QVERIFY(!window->findChild<QCheckBox*>("chkBackup")->isChecked());  // reloaded

    // The next confirmation starts from the remembered folder; without the box it shows none.
    answerPlan_ = [](qk::ui::frmPlan& plan) { plan.reject(); };
    messages_.clear();
    tick(*window, "my db");
    window->findChild<QCheckBox*>("chkBackup")->click();
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    // A rejected confirmation does not reload, so the box is still ticked and this click unticks
    // it. The third confirmation therefore has no folder box.
    window->findChild<QCheckBox*>("chkBackup")->click();
    QTest::mouseClick(window->findChild<QAbstractButton*>("cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(folderShown_, (QStringList{standard, chosen, "-"}));
    QVERIFY(messages_.isEmpty());
}

QTEST_MAIN(MainBackupTest)
#include "MainBackupTest.moc"
