// The main window against the SQL Server stand-in: loading, the type-change steps,
// the account filter, ticking, refresh, a failing catalogue, and filling a list from
// a query.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QtTest>

#include <map>
#include <memory>

#include "MainChoice.h"
#include "MessageDriver.h"
#include "db/QueryHelpers.h"
#include "support/StandinProcess.h"
#include "ui/CatalogueModel.h"
#include "ui/ComboFill.h"
#include "ui/Twips.h"
#include "ui/frmMain.h"

using qk::test::ShownMessage;
using qk::ui::frmMain;

namespace {

using qk::test::choose;

// Every window gets this as its SQL version, and the caption tests expect it verbatim after the
// version label, so changing it means changing those expected captions too.
const std::string kVersion = "SQL Server 2005 SP2 企业版";

// A running stand-in with one fixture and the two shared connections to it.
struct LiveServer {
    // Declared first so it is destroyed last, after both connections to it have been closed and
    // freed.
    qk::test::StandinProcess server;
    // Owned here and only borrowed by each window through MainContext, so one connection pair
    // serves every test that uses this fixture.
    std::unique_ptr<qk::db::Connection> master;
    // FillComboFromQuery runs its queries on this connection too.
    std::unique_ptr<qk::db::Connection> tempdb;
};

// Keeps index order, so comparing with a QStringList checks the order of the items as well as
// their texts; an empty combo gives an empty list.
QStringList itemsOf(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    return items;
}

// Reads one horizontal header text per model column; a model with no columns gives an empty list,
// which is how the unknown-type case is seen.
QStringList headerOf(const frmMain& window) {
    QStringList header;
    const auto* model = window.model();
    for (int c = 0; c < model->columnCount(); ++c)
        header << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return header;
}

// One display text per model row; an empty cell becomes an empty QString, so a fresh tick column
// compares equal to QStringList(n, QString()).
QStringList columnOf(const frmMain& window, int column) {
    QStringList texts;
    const auto* model = window.model();
    for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, column).data().toString();
    return texts;
}

// Scrolls first so that visualRect gives a rectangle inside the viewport. The plain click makes
// the cell current before the double click arrives.
void doubleClickCell(frmMain& window, int row, int column) {
    QTableView* table = window.table();
    const QModelIndex index = window.model()->index(row, column);
    table->scrollTo(index);
    const QPoint centre = table->visualRect(index).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
}

}  // namespace

// Servers are started once per fixture name and shared by later tests. Each test opens its own
// window. A 10 ms timer records and closes every message dialog, so a modal message cannot block a
// test.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test: it empties the message log and reconnects and restarts the watch
    // timer.
    void init();
    void cleanup();
    // Runs once after the last test, so the servers started on demand live through every test that
    // names their fixture.
    void cleanupTestCase();

    void loadingListsAccounts();
    void captionWithoutProductHasTwoBlanks();
    void accountFilterShowsTheYearLayout_data();
    void accountFilterShowsTheYearLayout();
    void typeChangeStepsForSqlAndPlus();
    void tickToggleSelectAllClearAll();
    void refreshClearsTicks();
    void emptyResultKeepsOnePlaceholderRow();
    void failingCatalogueShowsTheErrorAndKeepsTheHeader();
    void fillComboFromQuery_data();
    void fillComboFromQuery();

private:
    // Returns the cached server for a fixture or starts one; it gives nullptr on any failure,
    // which each test checks with QVERIFY.
    LiveServer* serverWith(const std::string& fixture);
    // Builds the window, runs Form_Load, shows it and waits until it is idle; an empty variant
    // leaves productVariant empty.
    std::unique_ptr<frmMain> openWindow(LiveServer* live, const std::string& productType,
                                        const std::string& variant = {});
    // Looks a child up by objectName and type; it is null when no child of that type has the name.
    template <class T>
    T* child(frmMain& window, const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    // Keyed by fixture name and cleared only in cleanupTestCase.
    std::map<std::string, std::unique_ptr<LiveServer>> servers_;
    QList<ShownMessage> messages_;  // every message dialog shown during a test
    // Its handler is replaced in init and the timer is stopped in cleanup, so it runs only while a
    // test runs.
    QTimer messageWatch_;
};

LiveServer* MainWindowTest::serverWith(const std::string& fixture) {
    // operator[] inserts an empty slot on first use. If startup fails the slot stays empty, so a
    // later call for the same fixture tries again.
    auto& slot = servers_[fixture];
    if (slot) return slot.get();
    auto live = std::make_unique<LiveServer>();
    std::string error;
    // Passes the fixture name as "--fixture <name>"; on failure the reason is left in error.
    if (!live->server.start({"--fixture", fixture}, &error)) {
        qWarning("stand-in with %s: %s", fixture.c_str(), error.c_str());
        return nullptr;
    }
    std::string msg;
    // Builds the connection text for one database from the server address and the SA login with
    // the password that the process reports.
    auto text = [&](const char* database) {
        return qk::db::ConnectionText{live->server.server(), database, "SA",
                                      live->server.saPassword()};
    };
    live->master = qk::db::OpenSqlConnection(text("master"), msg);
    live->tempdb = qk::db::OpenSqlConnection(text("Tempdb"), msg);
    // If either connection is closed the fixture counts as failed: live is dropped on return and
    // the slot stays empty.
    if (!live->master->isOpen() || !live->tempdb->isOpen()) {
        qWarning("connections to the stand-in: %s", msg.c_str());
        return nullptr;
    }
    // Stored only once both connections are open, so a cached entry always has both.
    slot = std::move(live);
    return slot.get();
}

std::unique_ptr<frmMain> MainWindowTest::openWindow(LiveServer* live,
                                                    const std::string& productType,
                                                    const std::string& variant) {
    // The window receives raw pointers; they stay valid because servers_ outlives every window,
    // which is local to its test.
    qk::ui::MainContext context;
    context.master = live->master.get();
    context.tempdb = live->tempdb.get();
    context.productType = productType;
    context.productVariant = variant;
    context.sqlVersion = kVersion;
    auto window = std::make_unique<frmMain>(context);
    // Form_Load is called explicitly before show; the type list, account filter and grid the tests
    // check come from it.
    window->Form_Load();
    window->show();
    // A timeout only warns; the test goes on, and its own comparisons show what did not load.
    if (!qk::test::waitIdle(*window)) qWarning("the window did not finish loading");
    return window;
}

void MainWindowTest::init() {
    messages_.clear();
    // Without this, each init would add one more handler to the same timer.
    messageWatch_.disconnect();
    // Each visible message is logged and closed through picExit, which MsgTest shows answers 0 for
    // every kind, so every message in these tests is dismissed rather than confirmed.
    connect(&messageWatch_, &QTimer::timeout, this, [this] {
        qk::ui::frmMsg& dialog = qk::ui::frmMsg::instance();
        if (!dialog.isVisible()) return;
        messages_ << qk::test::captureMessage(dialog);
        dialog.findChild<QAbstractButton*>(QStringLiteral("picExit"))->click();
    });
    messageWatch_.start(10);
}

// Stops polling so that no handler runs between tests.
void MainWindowTest::cleanup() {
    messageWatch_.stop();
}

void MainWindowTest::cleanupTestCase() {
    // Clearing the map destroys each entry: the connections first, then the server process.
    servers_.clear();
}

void MainWindowTest::loadingListsAccounts() {
    LiveServer* live = serverWith("erp-p");
    QVERIFY(live);
    auto window = openWindow(live, "P");
    // An empty log proves that loading showed no message at all.
    QVERIFY(messages_.isEmpty());
    QCOMPARE(child<QLabel>(*window, "labCaption")->text(),
             QStringLiteral("清库助手 For P 数据库版本：SQL Server 2005 SP2 企业版"));
    // The product entry comes first and is the current type, as the cType check below confirms.
    QCOMPARE(itemsOf(*child<QComboBox>(*window, "cboType")), (QStringList{"P3|P6|V9", "SQL"}));
    // The account texts take the form "[number]name", and the "全部" entry is first and chosen.
    QCOMPARE(itemsOf(*child<QComboBox>(*window, "cboAcc")),
             (QStringList{"全部", "[001]示范账套一", "[002]Demo Trading Ltd", "[003]测试公司",
                          "[004]未建库账套"}));
    QCOMPARE(child<QComboBox>(*window, "cboAcc")->currentText(), QStringLiteral("全部"));
    QVERIFY(child<QComboBox>(*window, "cboAcc")->isVisible());
    QVERIFY(!child<QCheckBox>(*window, "chkDeleteDB")->isChecked());
    QVERIFY(child<QCheckBox>(*window, "chkDeleteDB")->isEnabled());
    QCOMPARE(window->cType, std::string("P3|P6|V9"));

    QCOMPARE(headerOf(*window), (QStringList{"选择", "账套号", "账套名称", "状态"}));
    // The grid has five accounts while the filter lists four; 005 appears only in the grid, with
    // its own state text in the last row.
    QCOMPARE(columnOf(*window, 1), (QStringList{"001", "002", "003", "004", "005"}));
    QCOMPARE(columnOf(*window, 3).last(), QStringLiteral("系统管理控制之外"));
    // No row is ticked after loading, and the current cell is the top-left one.
    QCOMPARE(columnOf(*window, 0), QStringList(5, QString()));
    QCOMPARE(window->table()->currentIndex(), window->model()->index(0, 0));
    const QHeaderView* header = window->table()->horizontalHeader();
    // Column widths are given in twips and compared after the same twipsToPixels conversion the
    // window is expected to use.
    const int widths[] = {600, 1000, 4000, 2000};
    for (int c = 0; c < 4; ++c) QCOMPARE(header->sectionSize(c), qk::ui::twipsToPixels(widths[c]));
    // SelectedCount and HasSelection must agree: no ticks means no selection.
    QCOMPARE(window->SelectedCount(), 0);
    QVERIFY(!window->HasSelection());
}

void MainWindowTest::captionWithoutProductHasTwoBlanks() {
    LiveServer* live = serverWith("plain");
    QVERIFY(live);
    // An empty product type leaves nothing between "For" and the next blank, hence the two spaces
    // in the caption.
    auto window = openWindow(live, "");
    QCOMPARE(child<QLabel>(*window, "labCaption")->text(),
             QStringLiteral("清库助手 For  数据库版本：SQL Server 2005 SP2 企业版"));
    // Neither system database: only "SQL", chosen with its type-change steps.
    QCOMPARE(itemsOf(*child<QComboBox>(*window, "cboType")), QStringList{"SQL"});
    // The SQL type hides the account filter and forces the delete-database box on, checked and
    // disabled.
    QVERIFY(child<QComboBox>(*window, "cboAcc")->isHidden());
    QVERIFY(child<QCheckBox>(*window, "chkDeleteDB")->isChecked());
    QVERIFY(!child<QCheckBox>(*window, "chkDeleteDB")->isEnabled());
    // In the SQL layout, column 1 holds database names and column 2 holds their state.
    QVERIFY(columnOf(*window, 1).contains(QStringLiteral("财务数据")));
    QVERIFY(columnOf(*window, 2).contains(QStringLiteral("单用户\\脱机")));
    QVERIFY(messages_.isEmpty());
}

void MainWindowTest::accountFilterShowsTheYearLayout_data() {
    // Columns: the fixture to start, the product variant, the account to choose, and the year and
    // state texts expected row by row.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("years");
    QTest::addColumn<QStringList>("states");
    // P layout: each year has its own database, and the 2012 one is reported in a different state.
    QTest::newRow("one database per year")
        << "erp-p"
        << ""
        << "[003]测试公司" << QStringList{"2011", "2012"} << QStringList{"正常", "物理数据库丢失"};
    // With the V9N variant the year column shows spans instead of single years.
    QTest::newRow("V9N year spans") << "erp-v9n"
                                    << "V9N"
                                    << "[001]示范账套一" << QStringList{"2010-2011", "2012-2013"}
                                    << QStringList{"正常", "正常"};
}

void MainWindowTest::accountFilterShowsTheYearLayout() {
    QFETCH(QString, fixture);
    QFETCH(QString, variant);
    QFETCH(QString, account);
    QFETCH(QStringList, years);
    QFETCH(QStringList, states);
    LiveServer* live = serverWith(fixture.toStdString());
    QVERIFY(live);
    auto window = openWindow(live, "P", variant.toStdString());
    auto* filter = child<QComboBox>(*window, "cboAcc");
    choose(filter, account);
    // Choosing one account switches to the six-column per-year layout.
    QCOMPARE(headerOf(*window),
             (QStringList{"选择", "账套号", "账套名称", "年度", "状态", "路径"}));
    // cCurAcc takes the three characters after the bracket: "[003]测试公司".mid(1, 3) gives "003".
    QCOMPARE(window->cCurAcc, account.mid(1, 3).toStdString());
    // Each year row repeats the account number, one row per expected year.
    QCOMPARE(columnOf(*window, 1), QStringList(years.size(), account.mid(1, 3)));
    QCOMPARE(columnOf(*window, 3), years);
    QCOMPARE(columnOf(*window, 4), states);
    // The current row goes back to the first row after the filter changes.
    QCOMPARE(window->table()->currentIndex().row(), 0);

    // Back to "全部": the whole-account layout; cCurAcc keeps the last account.
    choose(filter, QStringLiteral("全部"));
    // Back to the four-column layout.
    QCOMPARE(headerOf(*window).size(), 4);
    QCOMPARE(window->cCurAcc, account.mid(1, 3).toStdString());
    QVERIFY(messages_.isEmpty());
}

void MainWindowTest::typeChangeStepsForSqlAndPlus() {
    LiveServer* live = serverWith("erp-pplus");
    QVERIFY(live);
    // The "P+" product loads its own type entry and a seven-column layout.
    auto window = openWindow(live, "P+");
    auto* type = child<QComboBox>(*window, "cboType");
    auto* filter = child<QComboBox>(*window, "cboAcc");
    auto* dropBox = child<QCheckBox>(*window, "chkDeleteDB");
    QCOMPARE(itemsOf(*type), (QStringList{"P+", "SQL"}));
    // Here the filter holds only "全部"; it is still visible, as the checks after switching back
    // show.
    QCOMPARE(itemsOf(*filter), QStringList{"全部"});
    QCOMPARE(headerOf(*window),
             (QStringList{"选择", "数据库", "账套号", "账套名称", "开始年度", "状态", "路径"}));
    QCOMPARE(columnOf(*window, 1).first(), QStringLiteral("qxtdata_009"));  // unregistered first

    // Switching to SQL runs the type-change steps: the filter and its label are hidden and the
    // delete box is forced.
    choose(type, QStringLiteral("SQL"));
    QCOMPARE(window->cType, std::string("SQL"));
    QVERIFY(filter->isHidden());
    QVERIFY(child<QLabel>(*window, "lblAcc")->isHidden());
    QVERIFY(dropBox->isChecked());
    QVERIFY(!dropBox->isEnabled());
    QCOMPARE(headerOf(*window), (QStringList{"选择", "数据库", "状态", "路径"}));
    // The SQL list shows databases by name, QXTSystem included.
    QVERIFY(columnOf(*window, 1).contains(QStringLiteral("QXTSystem")));

    // Switching back undoes each SQL step: the filter is shown and refilled, and the delete box is
    // unticked and enabled again.
    choose(type, QStringLiteral("P+"));
    QVERIFY(filter->isVisible());
    QVERIFY(child<QLabel>(*window, "lblAcc")->isVisible());
    QCOMPARE(itemsOf(*filter), QStringList{"全部"});
    QVERIFY(!dropBox->isChecked());
    QVERIFY(dropBox->isEnabled());
    QCOMPARE(headerOf(*window).size(), 7);
    QVERIFY(messages_.isEmpty());
}

void MainWindowTest::tickToggleSelectAllClearAll() {
    LiveServer* live = serverWith("erp-p");
    QVERIFY(live);
    auto window = openWindow(live, "P");
    // The erp-p fixture gives five account rows.
    QCOMPARE(window->model()->rowCount(), 5);

    // A double click on the tick column ticks that row and writes "Y" into the cell.
    doubleClickCell(*window, 2, 0);
    QCOMPARE(window->SelectedCount(), 1);
    QCOMPARE(window->model()->index(2, 0).data().toString(), QStringLiteral("Y"));
    QVERIFY(window->HasSelection());
    // A second double click on the same cell unticks it.
    doubleClickCell(*window, 2, 0);
    QCOMPARE(window->SelectedCount(), 0);
    doubleClickCell(*window, 2, 1);  // not the tick column
    QCOMPARE(window->SelectedCount(), 0);

    // Select-all ticks all five rows; toggling row 4 off and on then gives 4 and 5.
    QTest::mouseClick(child<QAbstractButton>(*window, "cmdSelect"), Qt::LeftButton);
    QCOMPARE(window->SelectedCount(), 5);
    doubleClickCell(*window, 4, 0);
    QCOMPARE(window->SelectedCount(), 4);
    doubleClickCell(*window, 4, 0);
    QCOMPARE(window->SelectedCount(), 5);

    // Space toggles a selected tick cell, and only in the tick column.
    window->table()->setFocus();
    // Row 1 was ticked by select-all, so Space unticks it: 5 becomes 4.
    window->table()->setCurrentIndex(window->model()->index(1, 0));
    QTest::keyClick(window->table(), Qt::Key_Space);
    QCOMPARE(window->SelectedCount(), 4);
    // The same key in a non-tick column leaves the count at 4.
    window->table()->setCurrentIndex(window->model()->index(1, 2));
    QTest::keyClick(window->table(), Qt::Key_Space);
    QCOMPARE(window->SelectedCount(), 4);

    // Clear-all removes every tick.
    QTest::mouseClick(child<QAbstractButton>(*window, "cmdClear"), Qt::LeftButton);
    QCOMPARE(window->SelectedCount(), 0);
    QVERIFY(!window->HasSelection());
}

void MainWindowTest::refreshClearsTicks() {
    LiveServer* live = serverWith("erp-p");
    QVERIFY(live);
    auto window = openWindow(live, "P");
    // Account 001 has two year rows, hence the count of 2 after select-all.
    choose(child<QComboBox>(*window, "cboAcc"), QStringLiteral("[001]示范账套一"));
    const QStringList years = columnOf(*window, 3);
    QTest::mouseClick(child<QAbstractButton>(*window, "cmdSelect"), Qt::LeftButton);
    QCOMPARE(window->SelectedCount(), 2);
    // Moves the current cell away from the origin so that the refresh is seen to reset it.
    window->table()->setCurrentIndex(window->model()->index(1, 3));

    // The refresh button drops the ticks and reloads the same years, putting the current cell back
    // at (0, 0).
    QTest::mouseClick(child<QAbstractButton>(*window, "cmdBrush"), Qt::LeftButton);
    QVERIFY(qk::test::waitIdle(*window));
    QCOMPARE(window->SelectedCount(), 0);
    QCOMPARE(columnOf(*window, 3), years);
    QCOMPARE(window->table()->currentIndex(), window->model()->index(0, 0));
    QVERIFY(messages_.isEmpty());
}

void MainWindowTest::emptyResultKeepsOnePlaceholderRow() {
    LiveServer* live = serverWith("erp-p");
    QVERIFY(live);
    auto window = openWindow(live, "P");
    auto* filter = child<QComboBox>(*window, "cboAcc");
    // An account number that the fixture lacks, so its query returns no rows.
    filter->addItem(QStringLiteral("[999]无此账套"));
    choose(filter, QStringLiteral("[999]无此账套"));
    // The grid still keeps a single empty row instead of none.
    QCOMPARE(window->model()->rowCount(), 1);
    QCOMPARE(columnOf(*window, 1), QStringList{QString()});
    QCOMPARE(window->SelectedCount(), 0);
    // The placeholder stands for no row: select all ticks nothing.
    QTest::mouseClick(child<QAbstractButton>(*window, "cmdSelect"), Qt::LeftButton);
    QCOMPARE(window->SelectedCount(), 0);
    QCOMPARE(columnOf(*window, 0), QStringList{QString()});
    QVERIFY(messages_.isEmpty());
}

void MainWindowTest::failingCatalogueShowsTheErrorAndKeepsTheHeader() {
    LiveServer* live = serverWith("erp-p");  // no QXTSystem on this server
    QVERIFY(live);
    auto window = openWindow(live, "P");
    // Ticks every row first, so the zero count after the switch shows that the ticks were dropped.
    QTest::mouseClick(child<QAbstractButton>(*window, "cmdSelect"), Qt::LeftButton);
    auto* type = child<QComboBox>(*window, "cboType");
    // erp-p offers no "P+" type, so one is added for the switch to reach the P+ loader.
    type->addItem(QStringLiteral("P+"));
    choose(type, QStringLiteral("P+"));

    // Exactly one message, shown with the error picture, which is kind 4 in MsgTest.
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_.first().visibleItems.contains(QStringLiteral("picError")));
    // On failure QVERIFY2 prints the message text as it was shown.
    QVERIFY2(messages_.first().text.contains(QStringLiteral("QXTSystem"), Qt::CaseInsensitive),
             qPrintable(messages_.first().text));
    // The P+ header stays even though the rows could not be loaded.
    QCOMPARE(headerOf(*window),
             (QStringList{"选择", "数据库", "账套号", "账套名称", "开始年度", "状态", "路径"}));
    QCOMPARE(window->model()->rowCount(), 0);
    QCOMPARE(window->SelectedCount(), 0);

    // A type text that matches no loader leaves the grid empty, without a message.
    type->addItem(QStringLiteral("X9"));
    choose(type, QStringLiteral("X9"));
    // No columns at all, the filter reset to "全部" alone, and the message count unchanged at one.
    QCOMPARE(window->model()->columnCount(), 0);
    QCOMPARE(itemsOf(*child<QComboBox>(*window, "cboAcc")), QStringList{"全部"});
    QCOMPARE(messages_.size(), 1);
}

void MainWindowTest::fillComboFromQuery_data() {
    // Columns: the query, the fill mode, the items expected in order, and the expected current
    // index.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    // Returns exactly master and model, sorted by name.
    const QString names =
        "select name as Acc from master..sysdatabases where name in ('master','model') order by "
        "name";
    // Mode 1 puts "全部" first, mode 2 puts a single blank first, mode 3 adds nothing and leaves no
    // current item (-1), and mode 0 adds nothing but selects the first item.
    QTest::newRow("all first") << names << 1 << QStringList{"全部", "master", "model"} << 0;
    QTest::newRow("blank first") << names << 2 << QStringList{" ", "master", "model"} << 0;
    QTest::newRow("no text") << names << 3 << QStringList{"master", "model"} << -1;
    QTest::newRow("plain") << names << 0 << QStringList{"master", "model"} << 0;
    // With no rows, mode 1 leaves the combo empty: "全部" is added only when the query returns a
    // row.
    QTest::newRow("no rows: empty, without 全部")
        << "select name as Acc from master..sysdatabases where 1=0" << 1 << QStringList{} << -1;
    // A lone NULL row adds no item of its own, but it still counts as a row for "全部".
    QTest::newRow("only NULL: just 全部") << "select null as Acc" << 1 << QStringList{"全部"} << 0;
}

void MainWindowTest::fillComboFromQuery() {
    QFETCH(QString, sql);
    QFETCH(int, mode);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    LiveServer* live = serverWith("plain");
    QVERIFY(live);
    // Starts with an item, so the expected lists prove that filling replaces the old content.
    QComboBox combo;
    combo.addItem(QStringLiteral("old item"));
    // Filling from code must not emit activated, the signal QComboBox sends only for a user's
    // choice.
    QSignalSpy userChoices(&combo, &QComboBox::activated);
    qk::db::DbError error;
    QVERIFY(qk::ui::FillComboFromQuery(combo, sql.toStdString(), "Acc", *live->tempdb,
                                       static_cast<qint16>(mode), error));
    QCOMPARE(itemsOf(combo), items);
    QCOMPARE(combo.currentIndex(), current);
    QCOMPARE(userChoices.count(), 0);

    // A failing query returns false, fills in the error description and still leaves the combo
    // empty.
    QVERIFY(!qk::ui::FillComboFromQuery(combo, "select Acc from nosuchdb..nosuchtable", "Acc",
                                        *live->tempdb, 1, error));
    QVERIFY(!error.description().empty());
    QCOMPARE(combo.count(), 0);
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
