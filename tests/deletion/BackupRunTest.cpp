// Backups before drops through the driver against the stand-in: the plan shows each backup,
// the run backs up and verifies every database of a row before the row changes anything,
// the report keeps each file with its size and the result names the folder; the files
// bring the databases back. A backup that fails, a damaged file or a database that cannot
// be backed up leaves the row as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "catalogue/Catalogue.h"
#include "deletion/DeletionDriver.h"
#include "deletion/ErpServer.h"
#include "support/TempDir.h"

namespace qk::deletion {
namespace {

namespace fs = std::filesystem;
using catalogue::CatalogueKind;
using test::ErpServer;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Where a statement stands in a log; the log's size when it is not there.
std::size_t positionOf(const std::vector<std::string>& log, const std::string& start) {
    const auto at = std::find_if(log.begin(), log.end(),
                                 [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    return static_cast<std::size_t>(at - log.begin());
}

class BackupRun : public ::testing::Test {
protected:
    void use(ErpServer& server) {
        server_ = &server;
        server.reset();
        conn_ = server.connect();
        spid_ = test::SpidOf(*conn_);
        setenv("HOME", home_.path().c_str(), 1);  // the report goes into this Documents
        unsetenv("XDG_CONFIG_HOME");
    }
    // The view (of `account`'s years when given) with the rows ticked whose cell in
    // `column` is one of `cells`.
    catalogue::Grid ticked(CatalogueKind kind, const std::set<std::string>& cells, int column = 1,
                           const std::string& account = {}) {
        catalogue::Grid grid;
        db::DbError error;
        EXPECT_TRUE(catalogue::LoadCatalogue(kind, {9, false, account}, *conn_, grid, error))
            << error.description();
        for (int r = 1; r < grid.rowCount(); ++r)
            if (cells.count(grid.cell(r, column))) grid.setCell(r, 0, "Y");
        return grid;
    }
    DeletionOutcome run(const catalogue::Grid& grid, const std::string& type,
                        const std::string& folder = {}, const std::string& account = {}) {
        DeletionUi ui;
        ui.showMsg = [this](MsgKind, const std::string& text) {
            shown_ += text + "\n";
            return MsgAnswer::Yes;
        };
        ui.showProgress = [](bool) {};
        ui.setProgressMaximum = ui.setProgressValue = [](int) {};
        ui.setStatus = [this](const std::string& text) {
            statuses_.push_back(text);
            if (onStatus_) onStatus_(text);
        };
        ui.reload = [] {};
        ui.confirmPlan = [this](const Plan& plan) {
            planned_ = plan;
            logBeforeRun_ = server_->statementsOf(spid_).size();
            PlanAnswer answer;
            answer.yes = true;
            answer.backupFolder = confirmedFolder_;
            return answer;
        };
        DeletionRequest request;
        request.grid = &grid;
        request.type = type;
        request.accountFilter = account.empty() ? "全部" : "[" + account + "]";
        request.currentAccount = account;
        request.deleteDatabasesChecked = true;
        request.server = "srv";
        request.login = "sa";
        request.backup.checked = true;
        request.backup.folder = folder;
        DeletionSession session{*conn_, msg_, sqlVersion_};
        bool bDeleteDB = false;
        shown_.clear();
        statuses_.clear();
        logBeforeRun_ = 0;
        return RunDeletion(request, session, ui, bDeleteDB, &record_);
    }
    // What the run sent (reads of sysdatabases and the like left out).
    std::vector<std::string> sentByRun() {
        const auto log = server_->statementsOf(spid_);
        std::vector<std::string> out;
        for (auto it =
                 log.begin() + static_cast<std::ptrdiff_t>(std::min(logBeforeRun_, log.size()));
             it != log.end(); ++it)
            if (it->rfind("select", 0) != 0) out.push_back(*it);
        return out;
    }

    ErpServer* server_ = nullptr;
    std::unique_ptr<db::Connection> conn_;
    int spid_ = 0;
    std::string msg_, sqlVersion_;
    Plan planned_;
    RunRecord record_;
    std::size_t logBeforeRun_ = 0;
    std::string shown_;
    std::vector<std::string> statuses_;
    std::string confirmedFolder_;
    std::function<void(const std::string&)> onStatus_;
    test::TempDir home_{"qk-backup-home"};
};

struct RowCase {
    const char* label;
    std::vector<std::string> fixtures;
    CatalogueKind kind;
    std::string type;
    std::string ticked;                  // column 1 of the ticked row (a year view: column 3)
    std::vector<std::string> databases;  // what the row drops, in the run's order
    std::string firstChange;             // the row's first change after the backups
    std::string account;                 // a year view: its account
    std::string setup;                   // run first (rows for a database without any)
};

TEST_F(BackupRun, EachDatabaseIsBackedUpAndVerifiedBeforeTheRowChangesAndItsFileBringsItBack) {
    const RowCase cases[] = {
        {"plain database",
         {"plain"},
         CatalogueKind::Databases,
         "SQL",
         "Sales2010",
         {"Sales2010"},
         "alter database [Sales2010]"},
        {"account",
         {"erp-p"},
         CatalogueKind::Accounts,
         "P3|P6|V9",
         "001",
         {"qxdata_001_2010", "qxdata_001_2011", "QXMeta_001"},
         "<tm: begin transaction>"},
        {"account-year",
         {"erp-p"},
         CatalogueKind::AccountYears,
         "P3|P6|V9",
         "2010",
         {"qxdata_001_2010"},
         "alter database [qxdata_001_2010]",
         "001"},
        {"P+ account",
         {"erp-pplus"},
         CatalogueKind::PlusAccounts,
         "P+",
         "qxtdata_001",
         {"qxtdata_001"},
         "<tm: begin transaction>",
         "",
         "create table qxtdata_001..GL_Voucher (id int, memo nvarchar(20)); "
         "insert into qxtdata_001..GL_Voucher values (1, N'凭证一'), (2, N'凭证二')"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.label);
        use(ErpServer::shared(c.fixtures));
        if (!c.setup.empty()) server_->exec(c.setup);
        std::map<std::string, std::vector<std::string>> before;
        for (const std::string& db : c.databases) before[db] = server_->contents(db);
        ASSERT_FALSE(before[c.databases.front()].empty());  // rows the backup has to keep
        const std::string system = c.type == "P+" ? "QXTSystem" : "QXSystem";
        const auto systemBefore =
            c.type == "SQL" ? std::vector<std::string>{} : server_->contents(system);

        const catalogue::Grid grid =
            ticked(c.kind, {c.ticked}, c.account.empty() ? 1 : 3, c.account);
        ASSERT_EQ(run(grid, c.type, {}, c.account), DeletionOutcome::Succeeded) << shown_;
        const std::string folder = server_->path("Backup");  // the server's default
        EXPECT_EQ(planned_.backupFolder, folder);
        ASSERT_EQ(planned_.rows.size(), 1u);
        const auto& backups = record_.plan.rows[0].backups;
        ASSERT_EQ(backups.size(), c.databases.size());
        const auto sent = sentByRun();
        for (std::size_t i = 0; i < backups.size(); ++i) {
            const std::string& db = c.databases[i];
            EXPECT_EQ(backups[i].database, db);
            EXPECT_EQ(backups[i].file, folder + "/" + db + "_" + planned_.backupStamp + ".bak");
            EXPECT_GT(backups[i].expectedBytes, 0);
            EXPECT_GT(backups[i].bytes, 0);
            EXPECT_TRUE(contains(fileText(record_.reportPath), backups[i].file));
            // Backed up and verified before anything of the row changed.
            const std::size_t backedUp =
                positionOf(sent, "BACKUP DATABASE [" + db + "] TO DISK = N'" + backups[i].file +
                                     "' WITH COPY_ONLY, CHECKSUM, INIT, STATS = 10");
            const std::size_t verified =
                positionOf(sent, "RESTORE VERIFYONLY FROM DISK = N'" + backups[i].file +
                                     "' WITH CHECKSUM, STATS = 10");
            EXPECT_LT(backedUp, verified);
            EXPECT_LT(verified, positionOf(sent, c.firstChange));
            EXPECT_NE(
                std::find(statuses_.begin(), statuses_.end(), "正在校验备份：" + db + "（100%）"),
                statuses_.end());
        }
        EXPECT_TRUE(contains(shown_, "已成功删除！")) << shown_;
        EXPECT_TRUE(contains(shown_, "删除前的备份保存在服务器的文件夹：" + folder)) << shown_;
        EXPECT_TRUE(contains(fileText(record_.reportPath), "实际"));
        // Nothing lost: every file brings its database back as it was (into the folder the
        // drop emptied and the run removed, made again as a DBA would make it).
        for (std::size_t i = 0; i < backups.size(); ++i) {
            EXPECT_FALSE(server_->databases().count(c.databases[i]));
            fs::create_directories(
                fs::path(planned_.rows[0].databases[i].files.at(0).path).parent_path());
            server_->exec("RESTORE DATABASE [" + c.databases[i] + "] FROM DISK = N'" +
                          backups[i].file + "'");
            EXPECT_EQ(server_->contents(c.databases[i]), before[c.databases[i]]);
        }
        if (!systemBefore.empty()) {
            EXPECT_NE(server_->contents(system), systemBefore);
        }
    }
}

struct FailureCase {
    const char* label;
    std::vector<std::string> fixtures;
    CatalogueKind kind;
    std::string type;
    std::string ticked;
    std::string setup;                  // run before the deletion
    std::vector<std::string> expected;  // parts of what the user is shown
    bool planFails;                     // found while planning: the run never starts
};

TEST_F(BackupRun, AFailedBackupADamagedFileOrAnOfflineDatabaseLeavesTheRowAlone) {
    const FailureCase cases[] = {
        {"backup fails half-way",
         {"erp-p"},
         CatalogueKind::Accounts,
         "P3|P6|V9",
         "001",
         "exec sp_standin_backup_fault N'qxdata_001_2011', N'fail', 50",
         {"账套[001]的数据库没有全部备份成功，未做任何删除",
          "There is not enough space on the disk."},
         false},
        {"the file does not verify",
         {"plain"},
         CatalogueKind::Databases,
         "SQL",
         "Sales2010",
         "exec sp_standin_fail N'RESTORE VERIFYONLY', 3189, N'Damage to the backup set was "
         "detected.'",
         {"校验备份文件", "Damage to the backup set was detected."},
         false},
        {"an account database offline",
         {"erp-p"},
         CatalogueKind::Accounts,
         "P3|P6|V9",
         "002",
         "alter database qxdata_002_2011 set offline",
         {"删除计划未能生成", "数据库[qxdata_002_2011]处于脱机状态，无法备份"},
         true},
        {"an offline database",
         {"plain"},
         CatalogueKind::Databases,
         "SQL",
         "OfflineDb",
         "",
         {"数据库[OfflineDb]处于脱机状态，无法备份", "取消勾选“删除前备份”"},
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        use(ErpServer::shared(c.fixtures));
        if (!c.setup.empty()) server_->exec(c.setup);
        const auto databases = server_->databases();
        const auto system =
            c.type == "SQL" ? std::vector<std::string>{} : server_->contents("QXSystem");
        EXPECT_EQ(run(ticked(c.kind, {c.ticked}), c.type), DeletionOutcome::Failed);
        for (const std::string& part : c.expected) EXPECT_TRUE(contains(shown_, part)) << shown_;
        EXPECT_EQ(server_->databases(), databases);
        if (!system.empty()) {
            EXPECT_EQ(server_->contents("QXSystem"), system);
        }
        // Planning only reads (inside a transaction it rolls back); a failed row's run
        // sends its backups and nothing after them.
        const auto sent = sentByRun();
        EXPECT_EQ(positionOf(sent, "drop database"), sent.size());
        EXPECT_EQ(positionOf(sent, "alter database"), sent.size());
        EXPECT_EQ(positionOf(sent, "delete"), sent.size());
        EXPECT_EQ(positionOf(sent, c.planFails ? "BACKUP" : "<tm: begin transaction>"),
                  sent.size());
    }
}

// The file itself damaged between its backup and its verification: the verification reads
// the file on the server's disk, and the drop never comes.
TEST_F(BackupRun, AFileDamagedAfterItsBackupFailsTheVerificationAndNothingIsDropped) {
    use(ErpServer::shared({"plain"}));
    const auto databases = server_->databases();
    const auto contents = server_->contents("Sales2010");
    bool damaged = false;
    onStatus_ = [&](const std::string& text) {
        if (damaged || text != "正在备份数据库：Sales2010（100%）") return;
        const std::string file =
            server_->path("Backup") + "/Sales2010_" + planned_.backupStamp + ".bak";
        // The server finishes writing the file after its last STATS message.
        for (int i = 0;
             i < 200 &&
             !server_->execError("RESTORE VERIFYONLY FROM DISK = N'" + file + "'").empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server_->exec("exec sp_standin_corrupt_backup N'" + file + "', N'page'");
        damaged = true;
    };
    EXPECT_EQ(run(ticked(CatalogueKind::Databases, {"Sales2010"}), "SQL"), DeletionOutcome::Failed);
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(contains(shown_, "校验备份文件")) << shown_;
    EXPECT_TRUE(contains(shown_, "Damage to the backup set was detected.")) << shown_;
    EXPECT_TRUE(contains(shown_, "Sales2010_" + planned_.backupStamp + ".bak")) << shown_;
    EXPECT_EQ(server_->databases(), databases);
    EXPECT_EQ(server_->contents("Sales2010"), contents);
    const auto sent = sentByRun();
    EXPECT_LT(positionOf(sent, "RESTORE VERIFYONLY"), sent.size());
    EXPECT_EQ(positionOf(sent, "alter database"), sent.size());
    EXPECT_EQ(positionOf(sent, "drop database"), sent.size());
    EXPECT_TRUE(contains(fileText(record_.reportPath), "失败")) << record_.reportPath;
}

TEST_F(BackupRun, SqlServer2000TakesThePlainFormsAndTheConfirmedFolderIsUsed) {
    use(ErpServer::shared({"plain"}, "8.00.2039"));
    const std::string chosen = server_->path("chosen");
    fs::create_directories(chosen);
    confirmedFolder_ = chosen;
    ASSERT_EQ(run(ticked(CatalogueKind::Databases, {"Sales2010"}), "SQL", server_->path("Backup")),
              DeletionOutcome::Succeeded)
        << shown_;
    const std::string file = chosen + "/Sales2010_" + planned_.backupStamp + ".bak";
    const auto sent = sentByRun();
    EXPECT_LT(positionOf(sent, "BACKUP DATABASE [Sales2010] TO DISK = N'" + file +
                                   "' WITH INIT, STATS = 10"),
              positionOf(sent, "RESTORE VERIFYONLY FROM DISK = N'" + file + "' WITH STATS = 10"));
    EXPECT_LT(positionOf(sent, "RESTORE VERIFYONLY FROM DISK = N'" + file + "' WITH STATS = 10"),
              sent.size());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(record_.plan.backupFolder, chosen);
    EXPECT_TRUE(contains(shown_, "删除前的备份保存在服务器的文件夹：" + chosen)) << shown_;
}

}  // namespace
}  // namespace qk::deletion
