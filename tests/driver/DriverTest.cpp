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

struct Shown {
    int kind;
    std::string text;
    bool operator==(const Shown&) const = default;
};

// Records what the window would show; answers the question with `answer`.
struct Recorder {
    int answer = 1;
    std::vector<Shown> messages;
    std::vector<std::string> statuses;
    std::vector<int> values;
    int maximum = -1;
    bool progressVisible = false;
    int reloads = 0;
    int messagesBeforeReload = -1;

    DeletionUi ui() {
        DeletionUi ui;
        ui.showMsg = [this](int kind, const std::string& text) {
            messages.push_back({kind, text});
            return kind == 2 ? answer : -1;
        };
        ui.showProgress = [this](bool visible) { progressVisible = visible; };
        ui.setProgressMaximum = [this](int max) { maximum = max; };
        ui.setProgressValue = [this](int value) { values.push_back(value); };
        ui.setStatus = [this](const std::string& text) { statuses.push_back(text); };
        ui.reload = [this] {
            ++reloads;
            messagesBeforeReload = static_cast<int>(messages.size());
        };
        return ui;
    }
};

const Shown kQuestion{2, "重要提示:数据库删除后将不可恢复，确认操作吗？"};
const Shown kSuccess{1, "已成功删除！"};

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

    catalogue::Grid load(CatalogueKind kind, const std::string& account = {}, bool v9n = false) {
        catalogue::Grid grid;
        db::DbError error;
        EXPECT_TRUE(catalogue::LoadCatalogue(kind, {9, v9n, account}, conn_, grid, error))
            << error.description();
        return grid;
    }
    static void tick(catalogue::Grid& grid, const std::string& column1) {
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.cell(r, 1) == column1) grid.setCell(r, 0, "Y");
    }
    DeletionOutcome run(const catalogue::Grid& grid, const std::string& type,
                        const std::string& filter, bool dropDatabases, Recorder& recorder,
                        const std::string& variant = {}, const std::string& account = {}) {
        DeletionRequest request{&grid, type, filter, account, dropDatabases, variant};
        DeletionSession session{conn_, msg_, sqlVersion_};
        bool bDeleteDB = false;
        const auto outcome = RunDeletion(request, session, recorder.ui(), bDeleteDB);
        EXPECT_EQ(bDeleteDB, outcome == DeletionOutcome::NothingSelected ||
                                     outcome == DeletionOutcome::Declined
                                 ? false
                                 : dropDatabases);
        EXPECT_FALSE(recorder.progressVisible);
        return outcome;
    }
    bool exists(const std::string& database) {
        auto found = db::LookupFieldValue("name", "master..sysdatabases",
                                          "name=" + db::quoteLiteral(database), conn_);
        EXPECT_TRUE(found.ok()) << found.error.description();
        return !db::NullToStr(found.value).empty();
    }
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

TEST_F(Driver, NothingTickedOrAnsweredNoChangesNothing) {
    start({"--fixture", "plain"});
    catalogue::Grid grid = load(CatalogueKind::Databases);
    Recorder none;
    EXPECT_EQ(run(grid, "SQL", "全部", true, none), DeletionOutcome::NothingSelected);
    EXPECT_EQ(none.messages, (std::vector<Shown>{{4, "请选择删除项目！"}}));
    tick(grid, "Sales2010");
    Recorder no;
    no.answer = 0;
    EXPECT_EQ(run(grid, "SQL", "全部", true, no), DeletionOutcome::Declined);
    EXPECT_EQ(no.messages, std::vector<Shown>{kQuestion});
    EXPECT_TRUE(no.statuses.empty());
    EXPECT_TRUE(exists("Sales2010"));
}

TEST_F(Driver, FirstFailureStopsTheRunAndIsShownWithoutReload) {
    start({});
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"}) {
        db::DbError error;
        ASSERT_TRUE(conn_.execute(std::string("create database ") + name, error));
    }
    catalogue::Grid grid = load(CatalogueKind::Databases);
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"}) tick(grid, name);
    db::DbError error;
    ASSERT_TRUE(conn_.execute("drop database d3", error));  // the grid is stale now
    Recorder recorder;
    EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Failed);
    EXPECT_FALSE(exists("d1"));
    EXPECT_FALSE(exists("d2"));
    EXPECT_TRUE(exists("d4"));
    EXPECT_TRUE(exists("d5"));
    EXPECT_EQ(recorder.messages,
              (std::vector<Shown>{kQuestion, {4, "错误报告:数据库[d3]不存在"}}));
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"正在删除数据库：d1", "正在删除数据库：d2",
                                                           "正在删除数据库：d3"}));
    EXPECT_EQ(recorder.maximum, 5);
    EXPECT_EQ(recorder.values, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(recorder.reloads, 0);
}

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

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverService,
    ::testing::Values(
        ServiceCase{"accounts: stopped before, started after", "P3|P6|V9", true, true, 1,
                    DeletionOutcome::Succeeded, {kStop, kStart}, true},
        ServiceCase{"accounts without dropping databases", "V9", false, true, 1,
                    DeletionOutcome::Succeeded, {}, false},
        ServiceCase{"accounts, no such service", "P6", true, false, 1,
                    DeletionOutcome::Succeeded, {}, true},
        ServiceCase{"SQL mode asks first too", "SQL", true, false, 1, DeletionOutcome::Succeeded,
                    {}, true},
        ServiceCase{"SQL mode with the service", "SQL", true, true, 1,
                    DeletionOutcome::Succeeded, {kStop, kStart}, true},
        ServiceCase{"service that will not stop", "P3|P6|V9", true, true, -1,
                    DeletionOutcome::Failed, {kStop}, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Driver, StoppedServiceIsStartedAgainAfterAFailedRun) {
    start({"--fixture", "erp-v9n"});
    test::FakeServicePlatform platform;
    platform.addService(kTaskServiceName, {"V9TaskService", "Running", 0});
    services::UseServicePlatform(&platform);
    catalogue::Grid grid = load(CatalogueKind::Accounts);
    tick(grid, "003");
    db::DbError error;
    ASSERT_TRUE(conn_.execute("exec sp_standin_fail N'delete QXSystem..UA_Account', 1205, "
                              "N'Transaction was deadlocked on lock resources.'", error))
        << error.description();
    Recorder recorder;
    EXPECT_EQ(run(grid, "P3|P6|V9", "全部", true, recorder, "V9N"), DeletionOutcome::Failed);
    EXPECT_EQ(platform.commands, (std::vector<std::string>{kStop, kStart}));
    EXPECT_EQ(platform.stateOf(kTaskServiceName), "Running");
    EXPECT_EQ(recorder.messages,
              (std::vector<Shown>{kQuestion, {4, "Transaction was deadlocked on lock resources."}}));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='003'"), "1");
    EXPECT_TRUE(exists("qxdata_003_2011"));
}

TEST_F(Driver, V9nSpanRowDeletesEachYearOfItsSpan) {
    start({"--fixture", "erp-v9n"});
    catalogue::Grid grid = load(CatalogueKind::AccountYears, "001", true);
    ASSERT_EQ(grid.rowCount(), 3);
    grid.setCell(1, 0, "Y");  // 2010-2011, not 2012-2013
    Recorder recorder;
    EXPECT_EQ(run(grid, "P6", "[001]示范账套一", true, recorder, "V9N", "001"),
              DeletionOutcome::Succeeded);
    EXPECT_EQ(recorder.statuses, std::vector<std::string>{"正在删除年度:2010-2011年"});
    EXPECT_EQ(recorder.values, (std::vector<int>{0, 1}));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Period where cAcc_Id='001' and "
                    "bIsDelete=1"), "2");
    EXPECT_EQ(value("select min(iYear) as v from QXSystem..UA_Period where cAcc_Id='001' and "
                    "bIsDelete=0"), "2012");
    EXPECT_FALSE(exists("qxdata_001_2010"));
    EXPECT_TRUE(exists("qxdata_001_2012"));
    EXPECT_EQ(value("select count(*) as v from QXSystem..UA_Account where cAcc_Id='001'"), "1");
}

TEST_F(Driver, EveryYearTickedDeletesTheWholeAccount) {
    start({"--fixture", "erp-p"});
    catalogue::Grid grid = load(CatalogueKind::AccountYears, "002");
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
    const std::vector<std::string> names = {
        "a1", "O'Brien", "x]y", "my db", "100%", "a_b", "axb", "财务", "[br]", "qxdata_001_2010",
        "qxdataX001X2010", std::string(128, 'n'), "-dash", "q''", "Z"};
    for (const auto& name : names) {
        db::DbError error;
        ASSERT_TRUE(conn_.execute("create database " + db::quoteIdentifier(name), error))
            << name << ": " << error.description();
    }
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
        if (ticked.empty()) continue;
        Recorder recorder;
        EXPECT_EQ(run(grid, "SQL", "全部", true, recorder), DeletionOutcome::Succeeded)
            << (recorder.messages.empty() ? "" : recorder.messages.back().text);
        std::set<std::string> after;
        for (const auto& row : load(CatalogueKind::Databases).rows) after.insert(row[1]);
        after.erase("数据库");
        after.erase("");
        std::set<std::string> expected;
        std::set_difference(before.begin(), before.end(), ticked.begin(), ticked.end(),
                            std::inserter(expected, expected.begin()));
        EXPECT_EQ(after, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace qk::deletion
