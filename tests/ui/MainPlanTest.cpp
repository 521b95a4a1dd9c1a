// The confirmation with the plan in the main window against the stand-in: the ERP's
// system database is dropped only after its name was typed, the plan lists the rows and
// totals, a saved script runs on a fresh server and does what the plan said, and the
// column "结果" after a failed run until the next reload.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "MainChoice.h"
#include "MessageDriver.h"
#include "PlanDriver.h"
#include "db/Connection.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/frmMain.h"
#include "ui/frmMsg.h"

using qk::test::ShownMessage;
using qk::test::ShownPlan;
using qk::ui::frmMain;
using qk::ui::frmPlan;

namespace {

using qk::test::choose;

// A stand-in with the sample ERP accounts and the plain databases, and its connections.
struct LiveServer {
    // Process started with both the erp-p and plain fixtures; each LiveServer owns one.
    qk::test::StandinProcess server;
    qk::db::Connection master, tempdb;

    // Returns false with a readable error: the server's start text, or the description of the
    // first open that failed.
    bool start(QString& error) {
        std::string text;
        if (!server.start({"--fixture", "erp-p", "--fixture", "plain"}, &text)) {
            error = QString::fromStdString(text);
            return false;
        }
        qk::db::DbError dbError;
        if (!master.open({server.server(), "master", "SA", server.saPassword()}, dbError) ||
            !tempdb.open({server.server(), "Tempdb", "SA", server.saPassword()}, dbError)) {
            error = QString::fromStdString(dbError.description());
            return false;
        }
        return true;
    }

    // Returns column 0 of each row, with SQL NULL as the text "NULL". A failed query returns the
    // single item "<error>", so a comparison against an expected list, even an empty one, fails.
    QStringList column(const std::string& sql) {
        qk::db::Recordset rs;
        qk::db::DbError error;
        QStringList out;
        if (!master.query(sql, rs, error)) {
            qWarning("%s: %s", sql.c_str(), error.description().c_str());
            return {QStringLiteral("<error>")};
        }
        for (const auto& row : rs.rows) out << QString::fromStdString(row[0].value_or("NULL"));
        return out;
    }

    QStringList databases() {
        // Ordered by name so lists from two servers compare item by item.
        return column("select name from master..sysdatabases order by name");
    }
};

// Returns null when no child has that object name.
QAbstractButton* button(QObject& parent, const char* name) {
    return parent.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

QStringList columnOf(const frmMain& window, int column) {
    QStringList texts;
    for (int r = 0; r < window.model()->rowCount(); ++r)
        texts << window.model()->index(r, column).data().toString();
    return texts;
}

// Looks up the key in column 1: a database name in the SQL view, an account id such as "001" in
// the account view.
void tick(frmMain& window, const QString& key) {
    const int row = columnOf(window, 1).indexOf(key);
    QVERIFY2(row >= 0, qPrintable(key));
    window.model()->toggleTick(row);
}

// The batches of a saved script: the text between lines that hold only "GO".
QStringList batchesOf(QString script) {
    // A leading byte order mark is dropped so the first batch does not start with U+FEFF.
    if (script.startsWith(QChar(0xFEFF))) script.remove(0, 1);
    QStringList batches;
    QString batch;
    // A line is a separator when, trimmed, it is GO in any case, so "go\r" from CRLF text counts.
    // "A\nGO\nB\n" gives "A\n" and "B\n\n".
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        if (line.trimmed().compare(QStringLiteral("GO"), Qt::CaseInsensitive) == 0) {
            // A GO right after another GO pushes an empty batch.
            batches << batch;
            batch.clear();
        } else {
            batch += line + QLatin1Char('\n');
        }
    }
    // Trailing text after the last GO is kept only if it is not blank.
    if (!batch.trimmed().isEmpty()) batches << batch;
    return batches;
}

// The user's folders: the documents folder is found from them.
void useHome(const QTemporaryDir& home) {
    // Both variables are set because the documents folder is resolved from them.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
}

}  // namespace

class MainPlanTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void systemDatabaseOnlyWithItsTypedName();
    void planOfAnAccountAndItsSavedScript();
    void resultColumnAfterAFailedRunUntilReload();
    void reportThatCannotBeWrittenIsSaid();

private:
    std::unique_ptr<frmMain> openWindow(const QString& type);

    // Set once as the user's folders in initTestCase. reportThatCannotBeWrittenIsSaid swaps it out
    // briefly.
    QTemporaryDir home_;  // the user's folders: the reports go to its Documents
    // Recreated in every init and reset in cleanup, so each case starts with a fresh server and no
    // case sees another's drops.
    std::unique_ptr<LiveServer> live_;
    QTimer watch_;
    QList<ShownMessage> messages_;
};

void MainPlanTest::initTestCase() {
    QVERIFY(home_.isValid());
    useHome(home_);
}

// A fresh server for every test; every message is noted and answered with 确定.
void MainPlanTest::init() {
    live_ = std::make_unique<LiveServer>();
    QString error;
    QVERIFY2(live_->start(error), qPrintable(error));
    messages_.clear();
    watch_.disconnect();
    // Only frmMsg is handled here; each case answers the plan dialog itself through whenPlanOpen.
    connect(&watch_, &QTimer::timeout, this, [this] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible()) return;
        messages_ << qk::test::captureMessage(dialog);
        QTest::mouseClick(button(dialog, "cmdConfirm"), Qt::LeftButton);
    });
    watch_.start(10);
}

void MainPlanTest::cleanup() {
    // The timer is stopped before the server goes away.
    watch_.stop();
    live_.reset();
}

// Unlike the deletion test, the context also carries productType, server and login. choose()
// verifies the view exists and waits for its load.
std::unique_ptr<frmMain> MainPlanTest::openWindow(const QString& type) {
    qk::ui::MainContext context;
    context.master = &live_->master;
    context.tempdb = &live_->tempdb;
    context.productType = "P";
    context.sqlVersion = "SQL Server 2005 SP2 企业版";
    context.server = live_->server.server();
    context.login = "SA";
    auto window = std::make_unique<frmMain>(context);
    window->Form_Load();
    window->show();
    qk::test::waitIdle(*window);
    choose(window->findChild<QComboBox*>("cboType"), type);
    return window;
}

// QXSystem and "my db" are ticked. In the first round 是 does nothing and Escape cancels, so
// nothing may reach the server. In the second round the typed name unlocks 是 and both databases
// are dropped.
void MainPlanTest::systemDatabaseOnlyWithItsTypedName() {
    auto window = openWindow(QStringLiteral("SQL"));
    tick(*window, QStringLiteral("QXSystem"));
    tick(*window, QStringLiteral("my db"));

    // A plain 是 is no answer: the button is shut, and Escape answers 否.
    ShownPlan shown;
    qk::test::whenPlanOpen(&shown, [](frmPlan& dialog) {
        QTest::mouseClick(button(dialog, "cmdYes"), Qt::LeftButton);
        // A click on a disabled button is ignored, so the dialog is still visible and Escape goes
        // to its focused widget.
        if (dialog.isVisible()) QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
    });
    QTest::mouseClick(button(*window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QVERIFY(shown.seen);
    QCOMPARE(shown.question, QStringLiteral("重要提示:数据库删除后将不可恢复，确认操作吗？"));
    QVERIFY(!shown.yesEnabled);
    QVERIFY(shown.lines.contains(QStringLiteral("数据库 QXSystem")));
    QVERIFY(shown.lines
                .filter(QRegularExpression(
                    QStringLiteral("^  删除数据库 QXSystem（.*须在下方输入库名确认")))
                .size() == 1);
    QVERIFY(messages_.isEmpty());
    QVERIFY(live_->databases().contains(QStringLiteral("QXSystem")));
    QVERIFY(live_->databases().contains(QStringLiteral("my db")));
    // The server lists received statements containing the fragment. An empty list means not even
    // "my db" was sent a drop.
    QCOMPARE(live_->column("exec sp_standin_statements N'drop database'"), QStringList());

    // Its name typed as the server compares names: the run drops it.
    qk::test::whenPlanOpen(&shown, [](frmPlan& dialog) {
        // Lower case with a trailing space: accepted because the match follows the server's
        // comparison of names, not exact text.
        QTest::keyClicks(dialog.findChild<QLineEdit*>("txtTypedName_QXSystem"),
                         QStringLiteral("qxsystem "));
        QTest::mouseClick(button(dialog, "cmdYes"), Qt::LeftButton);
    });
    QTest::mouseClick(button(*window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QVERIFY(shown.seen);
    QCOMPARE(messages_.size(), 1);
    // Exactly two lines: the success text, then the report path under home_.
    const QStringList lines = messages_[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("已成功删除！"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("报告已保存：") + home_.path()),
             qPrintable(lines[1]));
    // Cuts the prefix off to get the path, which must name an existing file.
    QVERIFY(QFile::exists(lines[1].mid(QStringLiteral("报告已保存：").size())));
    QVERIFY(!live_->databases().contains(QStringLiteral("QXSystem")));
    QVERIFY(!live_->databases().contains(QStringLiteral("my db")));
}

// Account 001 is ticked with databases included. The plan is saved to a file and answered 否. The
// saved script then runs on a second fresh server and must do exactly what the plan listed.
void MainPlanTest::planOfAnAccountAndItsSavedScript() {
    auto window = openWindow(QStringLiteral("P3|P6|V9"));
    window->findChild<QCheckBox*>("chkDeleteDB")->setChecked(true);
    tick(*window, QStringLiteral("001"));
    const QStringList before = live_->databases();

    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("账套001.sql"));
    ShownPlan shown;
    qk::test::whenPlanOpen(&shown, [&](frmPlan& dialog) {
        // Replaces the file dialog with a lambda returning chosen. Both are captured by reference
        // and used only while waitIdle runs inside this function.
        dialog.setPathChooser([&](QWidget*, const QString&) { return chosen; });
        QTest::mouseClick(button(dialog, "cmdSavePlan"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "cmdNo"), Qt::LeftButton);
    });
    QTest::mouseClick(button(*window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QVERIFY(shown.seen);
    QCOMPARE(shown.lines.value(0), QStringLiteral("账套 [001] 示范账套一"));
    const QString data = QString::fromStdString(live_->server.dataDir());
    // Each of the account's three databases needs one drop line and one file line under the data
    // folder's ZT001 ending in its .mdf.
    for (const char* name : {"qxdata_001_2010", "qxdata_001_2011", "QXMeta_001"}) {
        const QString database = QString::fromLatin1(name);
        QCOMPARE(shown.lines
                     .filter(QRegularExpression(QStringLiteral("^  删除数据库 %1（").arg(database)))
                     .size(),
                 1);
        QCOMPARE(
            shown.lines
                .filter(QRegularExpression(QStringLiteral("^    文件 %1/ZT001/.*%2.mdf（")
                                               .arg(QRegularExpression::escape(data), database)))
                .size(),
            1);
    }
    QVERIFY(shown.lines.contains(QStringLiteral("    删除登记行：QXSystem..UA_Account 1 行")));
    QVERIFY2(shown.totals.startsWith(QStringLiteral("合计：删除数据库 3 个")),
             qPrintable(shown.totals));
    // Saving told where the files went; 否 changed nothing.
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].text.contains(chosen));
    QCOMPARE(live_->databases(), before);

    // The script, batch by batch on a fresh server, does what the plan listed.
    QFile script(chosen);
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QStringList batches = batchesOf(QString::fromUtf8(script.readAll()));
    QVERIFY(batches.size() >= 5);
    // GO is a client-side separator, not a statement, so each batch is sent on its own to a server
    // started with the same fixtures as before.
    LiveServer fresh;
    QString error;
    QVERIFY2(fresh.start(error), qPrintable(error));
    for (const QString& batch : batches) {
        qk::db::DbError dbError;
        QVERIFY2(fresh.master.execute(batch.toStdString(), dbError),
                 qPrintable(batch + QString::fromStdString(dbError.description())));
    }
    // The expected result is the original list minus the three databases, with account 001 gone
    // from UA_Account and 002 to 004 left.
    QStringList expected = before;
    for (const char* gone : {"qxdata_001_2010", "qxdata_001_2011", "QXMeta_001"})
        expected.removeAll(QString::fromLatin1(gone));
    QCOMPARE(fresh.databases(), expected);
    QCOMPARE(fresh.column("select cAcc_Id from QXSystem..UA_Account order by cAcc_Id"),
             (QStringList{"002", "003", "004"}));
}

// Three databases are ticked and the middle one in run order is made to fail. The model must gain
// a 结果 column with 成功, 失败 and 未执行, while the grid layout keeps its width until 刷新 reloads.
void MainPlanTest::resultColumnAfterAFailedRunUntilReload() {
    auto window = openWindow(QStringLiteral("SQL"));
    const QStringList names = columnOf(*window, 1);
    const int columns = window->model()->columnCount();
    // Three plain databases in grid order: the second one's drop fails.
    QStringList ticked{QStringLiteral("Sales2010"), QStringLiteral("my db"),
                       QStringLiteral("my-db")};
    // Sorted by grid position so first, failing and last follow the run order; if the grid lists
    // my db, my-db, Sales2010, then failing is my-db.
    std::sort(ticked.begin(), ticked.end(), [&](const QString& a, const QString& b) {
        return names.indexOf(a) < names.indexOf(b);
    });
    const QString first = ticked[0], failing = ticked[1], last = ticked[2];
    for (const QString& name : ticked) tick(*window, name);
    qk::db::DbError error;
    // Matches the statement text the deletion sends for that name, brackets included.
    const std::string fragment = "drop database [" + failing.toStdString() + "]";
    QVERIFY(live_->master.execute("exec sp_standin_fail N'" + fragment + "', 5011, N'拒绝删除'",
                                  error));

    ShownPlan shown;
    qk::test::whenPlanOpen(&shown, [](frmPlan& dialog) {
        QTest::mouseClick(button(dialog, "cmdYes"), Qt::LeftButton);
    });
    QTest::mouseClick(button(*window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].visibleItems.contains("picError"));
    QVERIFY2(messages_[0].text.contains(QStringLiteral("拒绝删除")), qPrintable(messages_[0].text));
    QVERIFY(messages_[0].text.contains(QStringLiteral("\n报告已保存：")));

    const auto* model = window->model();
    // The model gains one column while grid() keeps the old count, so the deletion never reads the
    // result column as data.
    QCOMPARE(model->columnCount(), columns + 1);
    QCOMPARE(model->headerData(columns, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("结果"));
    QCOMPARE(window->grid().columnCount(), columns);  // the layout the deletion reads
    QCOMPARE(columnOf(*window, 1), names);
    const QStringList results = columnOf(*window, columns);
    // Rows that were not ticked must show an empty result.
    for (int r = 0; r < names.size(); ++r) {
        QString expected;
        if (names[r] == first)
            expected = QStringLiteral("成功");
        else if (names[r] == failing)
            expected = QStringLiteral("失败");
        else if (names[r] == last)
            expected = QStringLiteral("未执行");
        QCOMPARE(results[r], expected);
    }

    QTest::mouseClick(button(*window, "cmdBrush"), Qt::LeftButton);

    QVERIFY(qk::test::waitIdle(*window));
    // The reload removes the result column and the successfully dropped database.
    QCOMPARE(model->columnCount(), columns);
    QVERIFY(!columnOf(*window, 1).contains(first));
}

// The result names the report before it is written; when writing it fails, that is said.
void MainPlanTest::reportThatCannotBeWrittenIsSaid() {
    QTemporaryDir home;
    // Documents is created as a plain file, so no report folder can be made under it.
    QFile documents(home.filePath(QStringLiteral("Documents")));  // a file, not a folder
    QVERIFY(documents.open(QIODevice::WriteOnly));
    documents.close();
    useHome(home);
    auto window = openWindow(QStringLiteral("SQL"));
    tick(*window, QStringLiteral("my db"));
    ShownPlan shown;
    qk::test::whenPlanOpen(&shown, [](frmPlan& dialog) {
        QTest::mouseClick(button(dialog, "cmdYes"), Qt::LeftButton);
    });
    QTest::mouseClick(button(*window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    // home_ is restored before any check, so a failing comparison cannot leave HOME pointing at a
    // folder deleted when this function returns.
    useHome(home_);
    // The success message comes first, naming a report that was never written; the second message,
    // with the error picture, says so.
    QCOMPARE(messages_.size(), 2);
    QVERIFY(messages_[0].text.startsWith(QStringLiteral("已成功删除！")));
    QVERIFY(messages_[1].visibleItems.contains("picError"));
    QVERIFY2(messages_[1].text.startsWith(QStringLiteral("清库报告未能保存：")),
             qPrintable(messages_[1].text));
    QVERIFY(!live_->databases().contains(QStringLiteral("my db")));
}

QTEST_MAIN(MainPlanTest)
#include "MainPlanTest.moc"
