// BackupDatabase and DefaultBackupFolder against the stand-in, as SQL Server 2005 and 2000
// (and 2019 for the default folder): the statements sent, the file and what it brings
// back, the progress, and every way a backup or its verification fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/Connection.h"
#include "deletion/Backup.h"
#include "deletion/ErpServer.h"
#include "detect/SqlVersion.h"

namespace qk::deletion {
namespace {

using test::ErpServer;

// These version strings are passed to ErpServer::shared as the server's version. kStamp fixes the
// date part of every backup file name.
const std::string kVersion2005 = "9.00.3042.00";
const std::string kVersion2000 = "8.00.2039";
const std::string kStamp = "20240102_030405";

class BackupTest : public ::testing::TestWithParam<std::string> {
protected:
    // Each test starts from a reset server. sqlVersion is read from the live connection. The
    // progress callback records lines such as "Sales2010 backup 30" or "Sales2010 verify 100".
    void SetUp() override {
        server.reset();
        conn = server.connect();
        sqlVersion = detect::GetSqlServerVersion(msg, *conn);
        options.enabled = true;
        options.folder = server.path("Backup");
        options.stamp = kStamp;
        options.progress = [this](const std::string& database, bool verifying, int percent) {
            progress.push_back(database + (verifying ? " verify " : " backup ") +
                               std::to_string(percent));
        };
    }
    bool is2000() const { return GetParam() == kVersion2000; }
    // The path BackupDatabase is expected to write, e.g. Backup/Sales2010_20240102_030405.bak
    // under the server's root.
    std::string file(const std::string& database) const {
        return server.path("Backup/" + database + "_" + kStamp + ".bak");
    }
    bool backup(const std::string& database) {
        return BackupDatabase(database, options, *conn, msg, sqlVersion);
    }

    // The server for this parameter's version, so 2005 and 2000 runs each get one of their own.
    ErpServer& server = ErpServer::shared({"plain"}, GetParam());
    std::unique_ptr<db::Connection> conn;
    std::string msg;
    std::string sqlVersion;
    BackupOptions options;
    std::vector<std::string> progress;
};

// Exactly three statements are sent: the status query, BACKUP and RESTORE VERIFYONLY. On 2000 both
// forms drop COPY_ONLY and CHECKSUM.
TEST_P(BackupTest, BacksUpAndVerifiesInTheVersionsFormAndTheFileRestoresTheSameRows) {
    const auto before = server.contents("Sales2010");
    ASSERT_FALSE(before.empty());
    const auto sent =
        server.statementsDuring(*conn, [&] { EXPECT_TRUE(backup("Sales2010")) << msg; });
    const std::string path = file("Sales2010");
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  "select DATABASEPROPERTYEX(N'Sales2010','Status') as status",
                  "BACKUP DATABASE [Sales2010] TO DISK = N'" + path + "' WITH " +
                      (is2000() ? "INIT, STATS = 10" : "COPY_ONLY, CHECKSUM, INIT, STATS = 10"),
                  "RESTORE VERIFYONLY FROM DISK = N'" + path + "' WITH " +
                      (is2000() ? "STATS = 10" : "CHECKSUM, STATS = 10")}));
    // STATS = 10 yields ten reports per step, 10 through 100: ten backup entries followed by ten
    // verify entries, twenty in all.
    std::vector<std::string> expected;
    for (const char* step : {" backup ", " verify "}) {
        for (int percent = 10; percent <= 100; percent += 10) {
            expected.push_back("Sales2010" + std::string(step) + std::to_string(percent));
        }
    }
    EXPECT_EQ(progress, expected);
    EXPECT_TRUE(std::filesystem::exists(path));

    // Dropping the database and restoring it from the file proves the backup holds the same rows.
    server.exec("drop database Sales2010");
    server.exec("RESTORE DATABASE Sales2010 FROM DISK = N'" + path + "'");
    EXPECT_EQ(server.contents("Sales2010"), before);
}

struct FailureCase {
    std::string name;
    std::string database;
    std::string setup;    // a statement run first ("" = none)
    std::string message;  // the whole of msg; "$(FILE)" stands for the backup file
    // Shows where the call stopped: 1 = after the status query, 2 = after BACKUP, 3 = after the
    // verification.
    int statementsSent;   // by BackupDatabase
};

TEST_P(BackupTest, EveryFailureSaysWhyAndStopsBeforeTheNextStep) {
    const std::string hint = "不备份也要删除时，请取消勾选“删除前备份”。";
    const std::vector<FailureCase> cases = {
        {"offline", "OfflineDb", "", "数据库[OfflineDb]处于脱机状态，无法备份。" + hint, 1},
        {"suspect", "SuspectDb", "", "数据库[SuspectDb]处于可疑状态，无法备份。" + hint, 1},
        {"missing", "NoSuchDb", "", "错误报告:数据库[NoSuchDb]不存在", 1},
        {"disk full", "Sales2010", "exec sp_standin_backup_fault N'Sales2010', N'fail', 50",
         "备份数据库[Sales2010]到$(FILE)失败：\nWrite on \"$(FILE)\" failed: 112(There is not "
         "enough space "
         "on the disk.)",
         2},
        {"damaged file", "Sales2010",
         "exec sp_standin_fail N'RESTORE VERIFYONLY', 3189, N'Damage to the backup set was "
         "detected.'",
         "校验备份文件$(FILE)失败：\nDamage to the backup set was detected.", 3},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases run in order on the server SetUp prepared, without a reset between them; msg is
        // cleared so each case checks only its own text.
        if (!c.setup.empty()) server.exec(c.setup);
        msg.clear();
        const auto sent = server.statementsDuring(*conn, [&] { EXPECT_FALSE(backup(c.database)); });
        std::string expected = c.message;
        // Replaces every "$(FILE)" (7 characters) with this database's backup path.
        for (std::size_t at; (at = expected.find("$(FILE)")) != std::string::npos;) {
            expected.replace(at, 7, file(c.database));
        }
        EXPECT_EQ(msg, expected);
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.statementsSent));
    }
    // A folder that does not exist makes BACKUP itself fail; the server's text follows the
    // message's first line.
    options.folder = "/no/such/folder";
    EXPECT_FALSE(backup("Sales2010"));
    EXPECT_EQ(msg,
              "备份数据库[Sales2010]到/no/such/folder/Sales2010_" + kStamp +
                  ".bak失败：\nCannot open backup device '/no/such/folder/Sales2010_" + kStamp +
                  ".bak'. Operating system error 3(The system cannot find the path specified.).");
}

// The backup is slowed by 2500 ms against a one-second time-out, so the statement is ended before
// it finishes.
TEST_P(BackupTest, TheTimeOutEndsABackupThatFallsSilent) {
    server.exec("exec sp_standin_backup_fault N'Sales2010', N'slow', 2500");
    options.timeoutSeconds = 1;
    const auto sent = server.statementsDuring(*conn, [&] { EXPECT_FALSE(backup("Sales2010")); });
    EXPECT_EQ(sent.size(), 2u);  // no verification of a backup that did not finish
    // The connection ends the statement at the time-out and says so in its own words.
    EXPECT_EQ(msg.rfind("备份数据库[Sales2010]", 0), 0u) << msg;
    EXPECT_NE(msg.find(db::TimeoutText(1)), std::string::npos) << msg;
    db::DbError error;
    // The time-out ends only the statement; the same connection still runs queries.
    EXPECT_TRUE(conn->execute("select 1", error)) << error.description();  // the connection goes on
}

// Every TEST_P runs once as 2005 and once as 2000.
INSTANTIATE_TEST_SUITE_P(Versions, BackupTest, ::testing::Values(kVersion2005, kVersion2000));

// Three lookups are checked in turn: by default the server's Backup path; then a registry-style
// value, with its trailing backslash dropped ("D:\备份\" gives "D:\备份"); then, with no value, the
// data folder. The closing reset leaves the shared server clean for other tests.
TEST(DefaultBackupFolder, ServerPropertyThenRegistryThenMastersFolder) {
    for (const std::string& version : {std::string("15.0.2000.5"), kVersion2005}) {
        SCOPED_TRACE(version);
        ErpServer& server = ErpServer::shared({"plain"}, version);
        server.reset();
        auto conn = server.connect();
        EXPECT_EQ(DefaultBackupFolder(*conn), server.path("Backup"));
        server.exec("exec sp_standin_backup_folder N'D:\\备份\\'");
        EXPECT_EQ(DefaultBackupFolder(*conn), "D:\\备份");
        server.exec("exec sp_standin_backup_folder");  // no registry value
        EXPECT_EQ(DefaultBackupFolder(*conn), server.dataDir());
        server.reset();
    }
}

}  // namespace
}  // namespace qk::deletion
