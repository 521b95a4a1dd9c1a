// The deletion driver against the stand-in: what it asks, shows, deletes and leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "catalogue/Catalogue.h"
#include "db/QueryHelpers.h"
#include "db/SqlText.h"
#include "deletion/DeletionDriver.h"
#include "services/FakeServicePlatform.h"
#include "services/Services.h"
#include "support/StandinProcess.h"

namespace qk::deletion {
namespace {

using catalogue::CatalogueKind;

// One message the window would have shown. The defaulted equality lets a test compare whole
// message lists.
struct Shown {
    MsgKind kind;
    std::string text;
    bool operator==(const Shown&) const = default;
};

// gtest calls this to print a Shown in failure output; the kind appears as its integer value.
void PrintTo(const Shown& shown, std::ostream* out) {
    *out << static_cast<int>(shown.kind) << ": " << shown.text;
}

// Records what the window would show; answers the question with `answer`, after
// running `beforeAnswer` (a change made between the plan and the run).
struct Recorder {
    // Returned only for questions; every other kind of message gets Confirm.
    MsgAnswer answer = MsgAnswer::Yes;
    // Runs inside showMsg, after the plan has been made and before the run starts, so a test can
    // change the server in between.
    std::function<void()> beforeAnswer;
    std::vector<Shown> messages;
    std::vector<std::string> statuses;
    std::vector<int> values;
    int maximum = -1;
    bool progressVisible = false;
    int reloads = 0;
    // The message count at the moment of reload, so a test can check that results were shown
    // before the grid reloaded.
    int messagesBeforeReload = -1;
    std::vector<int> doneRows;
    std::function<void()> onStatus;  // runs at every status line, inside the run

    // The callbacks capture this, so the Recorder must outlive the run that uses the returned
    // DeletionUi.
    DeletionUi ui() {
        DeletionUi ui;
        ui.showMsg = [this](MsgKind kind, const std::string& text) {
            messages.push_back({kind, text});
            if (kind == MsgKind::Question && beforeAnswer) beforeAnswer();
            return kind == MsgKind::Question ? answer : MsgAnswer::Confirm;
        };
        ui.showProgress = [this](bool visible) { progressVisible = visible; };
        ui.setProgressMaximum = [this](int max) { maximum = max; };
        ui.setProgressValue = [this](int value) { values.push_back(value); };
        ui.setStatus = [this](const std::string& text) {
            statuses.push_back(text);
            if (onStatus) onStatus();
        };
        ui.rowDone = [this](int row) { doneRows.push_back(row); };
        ui.reload = [this] {
            ++reloads;
            messagesBeforeReload = static_cast<int>(messages.size());
        };
        return ui;
    }
};

const Shown kQuestion{MsgKind::Question, "重要提示:数据库删除后将不可恢复，确认操作吗？"};
const Shown kSuccess{MsgKind::Notice, "已成功删除！"};

// Each test starts its own server and connects conn_ to master as SA. TearDown resets the service
// platform to nullptr, so a FakeServicePlatform local to a test is not reached after that test
// ends.
class Driver : public ::testing::Test {
protected:
    void start(std::vector<std::string> args) {
        std::string error;
        ASSERT_TRUE(server_.start(args, &error)) << error;
        db::DbError dbError;
        ASSERT_TRUE(conn_.open({server_.server(), "master", "SA", server_.saPassword()}, dbError))
            << dbError.description();
    }
    void TearDown() override { services::UseServicePlatform(nullptr); }

    // Loads one catalogue view into a fresh grid for the given account. The v9n flag selects the
    // V9N layout.
    catalogue::Grid load(CatalogueKind kind, const std::string& account = {}, bool v9n = false) {
        catalogue::Grid grid;
        db::DbError error;
        EXPECT_TRUE(catalogue::LoadCatalogue(kind, {9, v9n, account}, conn_, grid, error))
            << error.description();
        return grid;
    }
    // The V9N sample with the task service on `platform` (running, when installed) and
    // the accounts view with one account ticked.
    catalogue::Grid v9nAccountTicked(test::FakeServicePlatform& platform,
                                     const std::string& account, bool serviceInstalled = true) {
        start({"--fixture", "erp-v9n"});
        if (serviceInstalled)
            platform.addService(kTaskServiceName, {"V9TaskService", "Running", 0});
        services::UseServicePlatform(&platform);
        catalogue::Grid grid = load(CatalogueKind::Accounts);
        tick(grid, account);
        return grid;
    }
    // Row 0 is the header, so the search starts at row 1 and matches on column 1. It returns -1 if
    // the name is absent.
    static int rowOf(const catalogue::Grid& grid, const std::string& column1) {
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.cell(r, 1) == column1) return r;
        return -1;
    }
    void exec(const std::string& sql) {
        db::DbError error;
        ASSERT_TRUE(conn_.execute(sql, error)) << sql << ": " << error.description();
    }
    // Ticks every matching row, not just the first, by writing "Y" into column 0.
    static void tick(catalogue::Grid& grid, const std::string& column1) {
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.cell(r, 1) == column1) grid.setCell(r, 0, "Y");
    }
    // Wraps RunDeletion and checks its side results. bDeleteDB must be true only when the first
    // message was the question, the answer was not No, and dropping was requested. The progress
    // bar must be hidden afterwards, whatever the outcome.
    DeletionOutcome run(const catalogue::Grid& grid, const std::string& type,
                        const std::string& filter, bool dropDatabases, Recorder& recorder,
                        const std::string& variant = {}, const std::string& account = {}) {
        DeletionRequest request{&grid, type, filter, account, dropDatabases, variant, "", "", {}};
        DeletionSession session{conn_, msg_, sqlVersion_};
        bool bDeleteDB = false;
        const auto outcome = RunDeletion(request, session, recorder.ui(), bDeleteDB);
        // For example, with nothing ticked the first message is an Error, so confirmed is false
        // and bDeleteDB must stay false even though dropDatabases is true.
        const bool confirmed = recorder.answer != MsgAnswer::No && !recorder.messages.empty() &&
                               recorder.messages.front().kind == MsgKind::Question;
        EXPECT_EQ(bDeleteDB, confirmed && dropDatabases);
        EXPECT_FALSE(recorder.progressVisible);
        return outcome;
    }
    // A missing row or a NULL becomes an empty string, which counts as absent. The name is passed
    // as a quoted literal, so names containing quotes work.
    bool exists(const std::string& database) {
        auto found = db::LookupFieldValue("name", "master..sysdatabases",
                                          "name=" + db::quoteLiteral(database), conn_);
        EXPECT_TRUE(found.ok()) << found.error.description();
        return !db::NullToStr(found.value).empty();
    }
    // The query must name its single column v.
    std::string value(const std::string& sql) {
        auto found = db::QueryFieldValue("v", sql, conn_);
        EXPECT_TRUE(found.ok()) << found.error.description();
        return db::NullToStr(found.value);
    }

    test::StandinProcess server_;
    db::Connection conn_;
    std::string msg_;
    std::string sqlVersion_;
};

// With nothing ticked, the run ends with an error message and no question. After ticking,
// answering No means only the question is shown, no status line appears, and the database
// survives.
TEST_F(Driver, NothingTickedOrAnsweredNoChangesNothing) {
    start({"--fixture", "plain"});
    catalogue::Grid grid = load(CatalogueKind::Databases);
    Recorder none;
    EXPECT_EQ(run(grid, "SQL", "全部", true, none), DeletionOutcome::NothingSelected);
    EXPECT_EQ(none.messages, (std::vector<Shown>{{MsgKind::Error, "请选择删除项目！"}}));
    tick(grid, "Sales2010");
    Recorder no;
    no.answer = MsgAnswer::No;
    EXPECT_EQ(run(grid, "SQL", "全部", true, no), DeletionOutcome::Declined);
    EXPECT_EQ(no.messages, std::vector<Shown>{kQuestion});
    EXPECT_TRUE(no.statuses.empty());
    EXPECT_TRUE(exists("Sales2010"));
}

// d2 is dropped after the grid was loaded, so the plan made before the question fails. Only the
// plan-failure error is shown, and no status, progress value or done row appears, so d1 and d3
// survive.
TEST_F(Driver, AFailureTheServerForetellsStopsBeforeTheQuestion) {
    start({});
    for (const char* name : {"d1", "d2", "d3"}) {
        db::DbError error;
        ASSERT_TRUE(conn_.execute(std::string("create database ") + name, error));
    }
    catalogue::Grid grid = load(CatalogueKind::Databases);
    for (const char* name : {"d1", "d2", "d3"}) tick(grid, name);
    db::DbError error;
    ASSERT_TRUE(conn_.execute("drop database d2", error));  // the grid is stale now
    Recorder recorder;
    EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Failed);
    EXPECT_EQ(recorder.messages,
              (std::vector<Shown>{
                  {MsgKind::Error, std::string(kPlanFailed) + "\n错误报告:数据库[d2]不存在"}}));
    EXPECT_TRUE(exists("d1"));
    EXPECT_TRUE(exists("d3"));
    EXPECT_TRUE(recorder.statuses.empty());
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_TRUE(recorder.doneRows.empty());
}

TEST_F(Driver, FirstFailureStopsTheRunAndIsShownWithoutReload) {
    start({});
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"}) {
        db::DbError error;
        ASSERT_TRUE(conn_.execute(std::string("create database ") + name, error));
    }
    catalogue::Grid grid = load(CatalogueKind::Databases);
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"}) tick(grid, name);
    Recorder recorder;
    // d3 vanishes only after the plan was made, so the question is asked and the run reaches d3
    // before it fails.
    recorder.beforeAnswer = [&] {  // gone behind the grid after the plan was made
        db::DbError error;
        ASSERT_TRUE(conn_.execute("drop database d3", error));
    };
    EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Failed);
    EXPECT_FALSE(exists("d1"));
    EXPECT_FALSE(exists("d2"));
    EXPECT_TRUE(exists("d4"));
    EXPECT_TRUE(exists("d5"));
    // The rows already deleted are reported as done (the window unticks and marks them)
    // and the message begins with them.
    EXPECT_EQ(recorder.doneRows, (std::vector<int>{rowOf(grid, "d1"), rowOf(grid, "d2")}));
    EXPECT_EQ(recorder.messages, (std::vector<Shown>{kQuestion,
                                                     {MsgKind::Error,
                                                      "本次已删除2项（列表中已标为“已删除”）。\n"
                                                      "错误报告:数据库[d3]不存在"}}));
    EXPECT_EQ(recorder.statuses,
              (std::vector<std::string>{"正在删除数据库：d1", "正在删除数据库：d2",
                                        "正在删除数据库：d3"}));
    EXPECT_EQ(recorder.maximum, 5);
    // A progress value is set before each item tried: 0, 1 and 2 for d1 to d3. There is no final
    // value after a failure, and no reload either.
    EXPECT_EQ(recorder.values, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(recorder.reloads, 0);
}

// messagesBeforeReload equal to 2 proves that the question and the success message both came
// before the single reload. my-db is not ticked and survives next to the dropped "my db".
TEST_F(Driver, SuccessIsAnnouncedBeforeTheReload) {
    start({"--fixture", "plain"});
    catalogue::Grid grid = load(CatalogueKind::Databases);
    tick(grid, "my db");
    tick(grid, "财务数据");
    Recorder recorder;
    EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Succeeded);
    EXPECT_EQ(recorder.messages, (std::vector<Shown>{kQuestion, kSuccess}));
    EXPECT_EQ(recorder.reloads, 1);
    EXPECT_EQ(recorder.messagesBeforeReload, 2);
    EXPECT_EQ(recorder.values, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(exists("my db"));
    EXPECT_FALSE(exists("财务数据"));
    EXPECT_TRUE(exists("my-db"));
}

// Parameters for task-service handling around a V9N run. commands lists the exact service commands
// expected, in order, and databaseGone tells whether qxdata_002_2011 is dropped.
struct ServiceCase {
    const char* label;
    const char* type;
    bool dropDatabases;
    bool serviceInstalled;
    int checksToSettle;  // negative: the service never stops
    DeletionOutcome outcome;
    std::vector<std::string> commands;
    bool databaseGone;
};

class DriverService : public Driver, public ::testing::WithParamInterface<ServiceCase> {};

const std::string kStop = "cmd /c NET STOP \"V9TaskService\"";
const std::string kStart = "cmd /c NET START \"V9TaskService\"";

// SQL mode ticks the year database in the databases view, while the other modes tick account 002
// in the accounts view. Whenever the service can settle, it must end Running.
TEST_P(DriverService, TaskServiceAroundAV9nRun) {
    const ServiceCase& c = GetParam();
    start({"--fixture", "erp-v9n"});
    test::FakeServicePlatform platform;
    if (c.serviceInstalled)
        platform.addService(kTaskServiceName, {"V9TaskService", "Running", c.checksToSettle});
    services::UseServicePlatform(&platform);
    const bool sqlMode = std::string(c.type) == "SQL";
    catalogue::Grid grid = load(sqlMode ? CatalogueKind::Databases : CatalogueKind::Accounts);
    tick(grid, sqlMode ? "qxdata_002_2011" : "002");
    Recorder recorder;
    EXPECT_EQ(run(grid, c.type, "全部", c.dropDatabases, recorder, "V9N"), c.outcome) << c.label;
    EXPECT_EQ(platform.commands, c.commands) << c.label;
    EXPECT_EQ(!exists("qxdata_002_2011"), c.databaseGone) << c.label;
    if (c.serviceInstalled && c.checksToSettle >= 0)
        EXPECT_EQ(platform.stateOf(kTaskServiceName), "Running") << c.label;
}

// Without dropping databases, or without the service installed, no command is sent. A service that
// never stops makes the run fail after only the stop command, and the database stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverService,
    ::testing::Values(
        ServiceCase{"accounts: stopped before, started after",
                    "P3|P6|V9",
                    true,
                    true,
                    1,
                    DeletionOutcome::Succeeded,
                    {kStop, kStart},
                    true},
        ServiceCase{"accounts without dropping databases",
                    "V9",
                    false,
                    true,
                    1,
                    DeletionOutcome::Succeeded,
                    {},
                    false},
        ServiceCase{"accounts, no such service",
                    "P6",
                    true,
                    false,
                    1,
                    DeletionOutcome::Succeeded,
                    {},
                    true},
        ServiceCase{
            "SQL mode asks first too", "SQL", true, false, 1, DeletionOutcome::Succeeded, {}, true},
        ServiceCase{"SQL mode with the service",
                    "SQL",
                    true,
                    true,
                    1,
                    DeletionOutcome::Succeeded,
                    {kStop, kStart},
                    true},
        ServiceCase{"service that will not stop",
                    "P3|P6|V9",
                    true,
                    true,
                    -1,
                    DeletionOutcome::Failed,
                    {kStop},
                    false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Driver, StoppedServiceIsStartedAgainAfterAFailedRun) {
    test::FakeServicePlatform platform;
    const catalogue::Grid grid = v9nAccountTicked(platform, "003");
    Recorder recorder;
    // The delete of the UA_Account row is armed to fail with a deadlock only after the plan, so
    // the run is already under way when it fails.
    recorder.beforeAnswer = [&] {
        db::DbError error;
        ASSERT_TRUE(
            conn_.execute("exec sp_standin_fail N'delete QXSystem..UA_Account', 1205, "
                          "N'Transaction was deadlocked on lock resources.'",
                          error))
            << error.description();
    };
    // The failure still starts the service again, and the register row and the year database both
    // survive, because the transaction was undone.
    EXPECT_EQ(run(grid, "P3|P6|V9", "全部", true, recorder, "V9N"), DeletionOutcome::Failed);
    EXPECT_EQ(platform.commands, (std::vector<std::string>{kStop, kStart}));
    EXPECT_EQ(platform.stateOf(kTaskServiceName), "Running");
    EXPECT_EQ(recorder.messages,
              (std::vector<Shown>{kQuestion,
                                  {MsgKind::Error,
                                   "删除账套[003]的系统登记失败，已全部撤销，未做任何删除：\n"
                                   "Transaction was deadlocked on lock resources."}}));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='003'"), "1");
    EXPECT_TRUE(exists("qxdata_003_2011"));
}

// A task service that cannot even be looked up is not "no such service": the plan
// cannot be made and nothing is deleted.
TEST_F(Driver, ServiceLookupErrorStopsTheRun) {
    test::FakeServicePlatform platform;
    const catalogue::Grid grid = v9nAccountTicked(platform, "002", false);
    // failLookups makes the service lookup itself fail. The plan then stops with that error before
    // any question or command, and the account stays whole.
    platform.failLookups("WMI error 0x80041003");
    Recorder recorder;
    EXPECT_EQ(run(grid, "P3|P6|V9", "全部", true, recorder, "V9N"), DeletionOutcome::Failed);
    EXPECT_EQ(
        recorder.messages,
        (std::vector<Shown>{
            {MsgKind::Error, std::string(kPlanFailed) +
                                 "\n未能停止V9TaskService服务操作中止\nWMI error 0x80041003"}}));
    EXPECT_TRUE(platform.commands.empty());
    EXPECT_TRUE(exists("qxdata_002_2011"));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='002'"), "1");
}

// The run's own result first, then the service that did not start again, then the reload.
TEST_F(Driver, ServiceThatDoesNotStartAgainIsANoticeAfterTheResult) {
    test::FakeServicePlatform platform;
    const catalogue::Grid grid = v9nAccountTicked(platform, "002");
    Recorder recorder;
    // Runs are armed to fail at the first status line, after the stop command has already run, so
    // only the start fails.
    recorder.onStatus = [&] { platform.failRuns("拒绝访问。"); };  // once the service is stopped
    EXPECT_EQ(run(grid, "P3|P6|V9", "全部", true, recorder, "V9N"), DeletionOutcome::Succeeded);
    EXPECT_EQ(
        recorder.messages,
        (std::vector<Shown>{
            kQuestion,
            kSuccess,
            {MsgKind::Notice, "V9TaskService服务未能重新启动，请手动启动该服务。\n拒绝访问。"}}));
    // Three messages before the reload: the question, the success, then the notice. The service is
    // left Stopped for the user to start by hand.
    EXPECT_EQ(recorder.messagesBeforeReload, 3);
    EXPECT_EQ(platform.stateOf(kTaskServiceName), "Stopped");
    EXPECT_FALSE(exists("qxdata_002_2011"));
}

// The placeholder row of an empty view, even when its tick column says "Y" (as select
// all used to make it), is no selection: the year view of an account without years must
// not turn into "every year ticked" and delete the whole account.
TEST_F(Driver, PlaceholderRowOfAnEmptyViewIsNeverASelection) {
    start({"--fixture", "erp-p"});
    exec("insert into QXSystem..UA_Account (cAcc_Id, cAcc_Name) values ('006', '空账套')");
    exec("create database qxdata_006_2014");
    exec("create database QXMeta_006");
    catalogue::Grid grid = load(CatalogueKind::AccountYears, "006");
    // An account without years gives a header row and one placeholder row.
    ASSERT_EQ(grid.rowCount(), 2);
    grid.setAllTicks(true);
    // Select-all must not count the placeholder. Forcing "Y" onto it afterwards must still give
    // NothingSelected, so the account, its year database and QXMeta_006 all survive.
    EXPECT_EQ(catalogue::SelectedCount(grid), 0);
    grid.setCell(1, 0, "Y");
    Recorder recorder;
    EXPECT_EQ(run(grid, "P3|P6|V9", "[006]空账套", true, recorder, "", "006"),
              DeletionOutcome::NothingSelected);
    EXPECT_EQ(recorder.messages, (std::vector<Shown>{{MsgKind::Error, "请选择删除项目！"}}));
    EXPECT_TRUE(exists("qxdata_006_2014"));
    EXPECT_TRUE(exists("QXMeta_006"));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='006'"), "1");
}

// Whole-account deletion drops the databases of the ERP's naming and names the copies
// it left, so that the user can drop them on purpose in "SQL" mode.
TEST_F(Driver, LookAlikesOfAnAccountStayAndAreNamed) {
    start({"--fixture", "erp-p"});
    for (const char* name :
         {"qxdata_002_old", "qxdata_002_2011_copy", "QXMeta_002_bak", "qxdataX002X2011"})
        exec(std::string("create database ") + name);
    catalogue::Grid grid = load(CatalogueKind::Accounts);
    tick(grid, "002");
    Recorder recorder;
    EXPECT_EQ(run(grid, "P3|P6|V9", "全部", true, recorder), DeletionOutcome::Succeeded);
    // qxdataX002X2011 is neither dropped nor listed. The listed names follow case-insensitive
    // order: in byte order, QXMeta_002_bak would come first instead of last.
    EXPECT_EQ(recorder.messages,
              (std::vector<Shown>{kQuestion,
                                  {MsgKind::Notice,
                                   "已成功删除！\n以下数据库的名称与账套的数据库相似，未删除："
                                   "qxdata_002_2011_copy、qxdata_002_old、QXMeta_002_bak。"
                                   "如需删除，请在“SQL”模式中勾选删除。"}}));
    EXPECT_FALSE(exists("qxdata_002_2011"));
    EXPECT_FALSE(exists("QXMeta_002"));
    for (const char* name :
         {"qxdata_002_old", "qxdata_002_2011_copy", "QXMeta_002_bak", "qxdataX002X2011"})
        EXPECT_TRUE(exists(name)) << name;
}

// A P+ row whose database is missing: its exact account number names the database ("01"
// is not "001"), and only one register row may answer.
struct PlusLookupCase {
    // One ticked P+ row without a database. message "row" is a token, replaced below by the text
    // naming the ticked row's index. accountsLeft is the comma-joined ID list expected afterwards.
    const char* label;
    const char* number;  // of the ticked row (its database column is empty)
    DeletionOutcome outcome;
    const char* message;       // the failure shown, "" on success
    const char* accountsLeft;  // ID list of EAP_Account afterwards
};

class DriverPlusLookup : public Driver, public ::testing::WithParamInterface<PlusLookupCase> {};

TEST_P(DriverPlusLookup, MissingDatabaseIsFoundOnlyByItsExactAccountNumber) {
    const PlusLookupCase& c = GetParam();
    start({"--fixture", "erp-pplus"});
    // IDs 4 to 8 add the numbers "01", "", "0" and two "07" rows. Only qxtdata_0 is then created,
    // so the other new rows have no database and appear with an empty database column.
    exec(
        "insert into QXTSystem..EAP_Account (ID, cAcc_Num, cAcc_Name, DSName, iYear) values "
        "(4, '01', 'one', 'qxtdata_01', 2018), (5, '', 'empty', 'qxtdata_e', 2018), "
        "(6, '0', 'zero', 'qxtdata_0', 2018), (7, '07', 'a', 'qxtdata_07a', 2018), "
        "(8, '07', 'b', 'qxtdata_07b', 2018)");
    exec("create database qxtdata_0");
    catalogue::Grid grid = load(CatalogueKind::PlusAccounts);
    int ticked = 0;
    // The loop stops at the first matching row, and ticked keeps its index for the "row" message.
    for (int r = 1; r < grid.rowCount() && ticked == 0; ++r)
        if (grid.cell(r, 1).empty() && grid.cell(r, 2) == c.number) {
            grid.setCell(r, 0, "Y");
            ticked = r;
        }
    ASSERT_NE(ticked, 0) << c.label;
    Recorder recorder;
    EXPECT_EQ(run(grid, "P+", "全部", true, recorder), c.outcome) << c.label;
    const std::string message =
        std::string(c.message) == "row"
            ? "第" + std::to_string(ticked) + "行既没有数据库名称也没有账套号，无法删除。"
            : c.message;
    // A non-empty message is a plan failure: the error is the only message and no register row is
    // removed. On success the message is empty, so no check is made here.
    if (!message.empty())  // foretold by the plan: no question, nothing deleted
        EXPECT_EQ(recorder.messages,
                  (std::vector<Shown>{{MsgKind::Error, std::string(kPlanFailed) + "\n" + message}}))
            << c.label;
    std::string ids;
    db::Recordset rs;
    db::DbError error;
    ASSERT_TRUE(conn_.query("select ID from QXTSystem..EAP_Account order by ID", rs, error));
    for (const auto& row : rs.rows) ids += (ids.empty() ? "" : ",") + db::NullToStr(row[0]);
    EXPECT_EQ(ids, c.accountsLeft) << c.label;
    // Even when the "01" row is deleted, the "001" account's database and the database of the "0"
    // row must remain.
    EXPECT_TRUE(exists("qxtdata_001")) << c.label;
    EXPECT_TRUE(exists("qxtdata_0")) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverPlusLookup,
    ::testing::Values(PlusLookupCase{"01 is its own account, not 001", "01",
                                     DeletionOutcome::Succeeded, "", "1,2,3,5,6,7,8"},
                      PlusLookupCase{"an empty number names the row", "", DeletionOutcome::Failed,
                                     "row", "1,2,3,4,5,6,7,8"},
                      PlusLookupCase{"two register rows of one number", "07",
                                     DeletionOutcome::Failed,
                                     "账套[07]在系统管理中登记了2个数据库，无法确定要删除哪一个。",
                                     "1,2,3,4,5,6,7,8"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A lost connection is said in plain words before the driver's own text.
TEST_F(Driver, LostConnectionIsSaidPlainly) {
    start({"--fixture", "plain"});
    catalogue::Grid grid = load(CatalogueKind::Databases);
    tick(grid, "Sales2010");
    // The test kills its own session through a second connection, so conn_ is dead before the run.
    const std::string spid = value("select @@spid as v");
    db::Connection other;
    db::DbError error;
    ASSERT_TRUE(other.open({server_.server(), "master", "SA", server_.saPassword()}, error));
    ASSERT_TRUE(other.execute("exec sp_standin_kill " + spid, error)) << error.description();
    Recorder recorder;
    EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Failed);
    ASSERT_EQ(recorder.messages.size(), 1u);  // already while the plan is made
    // rfind with position 0 is a prefix check: the plan-failure heading followed by the
    // lost-connection sentence. Sales2010 is then confirmed to remain, through the second
    // connection.
    EXPECT_EQ(recorder.messages[0].text.rfind(
                  std::string(kPlanFailed) + "\n与数据库服务器的连接已断开", 0),
              0u)
        << recorder.messages[0].text;
    db::Recordset rs;
    ASSERT_TRUE(
        other.query("select name from master..sysdatabases where name='Sales2010'", rs, error));
    EXPECT_EQ(rs.rows.size(), 1u);
}

TEST_F(Driver, V9nSpanRowDeletesEachYearOfItsSpan) {
    start({"--fixture", "erp-v9n"});
    // Named after a later year of the span, this database is not the span's own.
    exec("create database qxdata_001_2011");
    catalogue::Grid grid = load(CatalogueKind::AccountYears, "001", true);
    ASSERT_EQ(grid.rowCount(), 3);
    // Row 1 is the first span. The database created above is named after the span's second year,
    // so it is not this span's database and must survive.
    grid.setCell(1, 0, "Y");  // 2010-2011, not 2012-2013
    Recorder recorder;
    EXPECT_EQ(run(grid, "P6", "[001]示范账套一", true, recorder, "V9N", "001"),
              DeletionOutcome::Succeeded);
    EXPECT_EQ(recorder.statuses, std::vector<std::string>{"正在删除年度:2010-2011年"});
    EXPECT_EQ(recorder.values, (std::vector<int>{0, 1}));
    // Both years of the span are marked deleted, 2012 becomes the earliest remaining year, and the
    // account row stays.
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Period where cAcc_Id='001' and "
                    "bIsDelete=1"),
              "2");
    EXPECT_EQ(value("select min(iYear) as v from QXSystem..UA_Period where cAcc_Id='001' and "
                    "bIsDelete=0"),
              "2012");
    EXPECT_FALSE(exists("qxdata_001_2010"));
    EXPECT_TRUE(exists("qxdata_001_2011"));
    EXPECT_TRUE(exists("qxdata_001_2012"));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='001'"), "1");
}

TEST_F(Driver, EveryYearTickedDeletesTheWholeAccount) {
    start({"--fixture", "erp-p"});
    catalogue::Grid grid = load(CatalogueKind::AccountYears, "002");
    // When every year is ticked, the run deletes the account instead: one account status line, a
    // maximum of 1, no UA_Account row, and QXMeta_002 dropped.
    for (int r = 1; r < grid.rowCount(); ++r) grid.setCell(r, 0, "Y");
    Recorder recorder;
    EXPECT_EQ(run(grid, "P3|P6|V9", "[002]Demo Trading Ltd", true, recorder, "", "002"),
              DeletionOutcome::Succeeded);
    EXPECT_EQ(recorder.statuses, std::vector<std::string>{"正在删除账套:[002]Demo Trading Ltd"});
    EXPECT_EQ(recorder.maximum, 1);
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='002'"), "0");
    EXPECT_FALSE(exists("QXMeta_002"));
}

TEST_F(Driver, PlusRowWithoutDatabaseIsFoundByItsAccountNumber) {
    start({"--fixture", "erp-pplus"});
    catalogue::Grid grid = load(CatalogueKind::PlusAccounts);
    // Column 2 holds the account number. The 003 row has no database, so the deletion must find it
    // by that number; two EAP_Account rows remain.
    for (int r = 1; r < grid.rowCount(); ++r)
        if (grid.cell(r, 2) == "003") grid.setCell(r, 0, "Y");
    Recorder recorder;
    EXPECT_EQ(run(grid, "P+", "全部", true, recorder), DeletionOutcome::Succeeded);
    EXPECT_EQ(recorder.statuses, std::vector<std::string>{"正在删除账套：[003]缺库账套"});
    EXPECT_EQ(value("select count(*) as v from QXTSystem..EAP_Account where cAcc_Num='003'"), "0");
    EXPECT_EQ(value("select count(*) as v from QXTSystem..EAP_Account"), "2");
}

TEST_F(Driver, ExactlyTheTickedDatabasesAreDropped) {
    start({});
    // The names mix quotes, brackets, blanks, "%", "_" with a look-alike ("a_b" and "axb"),
    // non-ASCII text and a 128-character name, so both quoting and exact matching are exercised.
    const std::vector<std::string> names = {"a1",
                                            "O'Brien",
                                            "x]y",
                                            "my db",
                                            "100%",
                                            "a_b",
                                            "axb",
                                            "财务",
                                            "[br]",
                                            "qxdata_001_2010",
                                            "qxdataX001X2010",
                                            std::string(128, 'n'),
                                            "-dash",
                                            "q''",
                                            "Z"};
    for (const auto& name : names) {
        db::DbError error;
        ASSERT_TRUE(conn_.execute("create database " + db::quoteIdentifier(name), error))
            << name << ": " << error.description();
    }
    // A fixed seed makes the three rounds of random ticking repeat the same way on every run.
    std::mt19937 random(20261212);
    for (int round = 0; round < 3; ++round) {
        catalogue::Grid grid = load(CatalogueKind::Databases);
        std::set<std::string> before, ticked;
        for (int r = 1; r < grid.rowCount(); ++r) {
            before.insert(grid.cell(r, 1));
            if (random() % 2) {
                grid.setCell(r, 0, "Y");
                ticked.insert(grid.cell(r, 1));
            }
        }
        // A round with nothing ticked would end as NothingSelected, so it is skipped.
        if (ticked.empty()) continue;
        Recorder recorder;
        EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Succeeded)
            << (recorder.messages.empty() ? "" : recorder.messages.back().text);
        std::set<std::string> after;
        for (const auto& row : load(CatalogueKind::Databases).rows) after.insert(row[1]);
        // The rows of load include the header row, whose column 1 is 数据库, and possibly an empty
        // placeholder; both are removed before comparing.
        after.erase("数据库");
        after.erase("");
        std::set<std::string> expected;
        std::set_difference(before.begin(), before.end(), ticked.begin(), ticked.end(),
                            std::inserter(expected, expected.begin()));
        // Exactly the ticked names must be gone: the databases left must equal those seen before,
        // minus the ticked ones.
        EXPECT_EQ(after, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace qk::deletion
