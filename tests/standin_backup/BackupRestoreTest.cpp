// BACKUP DATABASE, RESTORE VERIFYONLY and RESTORE DATABASE on the stand-in, through
// FreeTDS's ODBC driver: the files they write and read back, the messages SQL Server sends
// (STATS progress while the statement runs), its errors, and the injected faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "standin_backup/BackupClient.h"

namespace standin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

namespace fs = std::filesystem;

// Reads the backup folder the way a client asks for it. SetUp takes column 1 of the single row as
// the folder, and BackupFolder expects column 0 to be "BackupDirectory" and no row once the folder
// is cleared.
const char kReadFolder[] =
    "exec master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
    "N'Software\\Microsoft\\MSSQLServer\\MSSQLServer', N'BackupDirectory'";

// Returns every text of that message number in arrival order, whereas Reply::text keeps only the
// first. It is used for the repeated progress and page messages.
std::vector<std::string> texts(const Reply& reply, int number) {
    std::vector<std::string> out;
    for (const Message& m : reply.messages) {
        if (m.number == number) out.push_back(m.text);
    }
    return out;
}

// Builds the expected progress texts; e.g. {10, 20} gives "10 percent processed." and "20 percent
// processed.".
std::vector<std::string> percents(std::initializer_list<int> values) {
    std::vector<std::string> out;
    for (int value : values) out.push_back(std::to_string(value) + " percent processed.");
    return out;
}

// Each value ends with '|', so {"a", ""} gives "a||" and {"a"} gives "a|", which keeps empty
// trailing values apart.
std::string joined(const std::vector<std::string>& row) {
    std::string out;
    for (const std::string& value : row) out += value + "|";
    return out;
}

class BackupTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body. The folder is column 1 of the one row kReadFolder
    // returns.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start({"--fixture", "plain", "--fixture", "erp-p"}, error)) << error;
        const Reply reply = server.run(kReadFolder);
        ASSERT_EQ(reply.rows.size(), 1u);
        folder = reply.rows[0].at(1);
    }

    // Joins with '/', while the first test names its device with a backslash; the files it checks
    // on disk are still found this way.
    std::string inFolder(const std::string& name) const { return folder + "/" + name; }
    // Returns the filename registered in sysdatabases, or "" when no row matches. A failed query
    // yields the "<failed: …>" text that column puts first.
    std::string dataFile(const std::string& db) {
        const auto files =
            server.column("select filename from master..sysdatabases where name='" + db + "'");
        return files.empty() ? std::string() : files.front();
    }
    // `with` must hold at least one option, since " WITH " is always appended.
    Reply backup(const std::string& db, const std::string& device, const std::string& with) {
        return server.run("BACKUP DATABASE [" + db + "] TO DISK = N'" + device + "' WITH " + with);
    }

    // What a restore must bring back: every table's rows, the columns and the foreign
    // keys, all by name (object ids change).
    std::vector<std::string> snapshot(const std::string& db) {
        std::vector<std::string> out;
        // Tables come in name order and each table's rows are sorted, so a different row order
        // after a restore does not count as a difference.
        for (const std::string& table : server.column(
                 "select name from " + db + "..sysobjects where xtype='U' order by name")) {
            std::vector<std::string> rows;
            for (const auto& row : server.run("select * from " + db + "..[" + table + "]").rows) {
                rows.push_back(table + ": " + joined(row));
            }
            std::sort(rows.begin(), rows.end());
            out.insert(out.end(), rows.begin(), rows.end());
        }
        // Columns and foreign keys are listed by object and column names rather than ids. Each '%'
        // stands for the database.
        for (const char* catalogue :
             {"select o.name, c.name, c.colid, c.xtype, c.length, c.isnullable from %..syscolumns c"
              " join %..sysobjects o on o.id=c.id where o.xtype='U' order by o.name, c.colid",
              "select f.name, o.name, p.name, c.name from %..sysreferences r join %..sysobjects f "
              "on f.id=r.constid"
              " join %..sysobjects o on o.id=r.fkeyid join %..sysobjects p on p.id=r.rkeyid"
              " join %..syscolumns c on c.id=r.fkeyid and c.colid=r.fkey1 order by f.name"}) {
            std::string sql = catalogue;
            // Each pass replaces the first remaining '%', so "%..a join %..b" becomes
            // "Sales2010..a join Sales2010..b".
            for (std::size_t at; (at = sql.find('%')) != std::string::npos;) sql.replace(at, 1, db);
            for (const auto& row : server.run(sql).rows) out.push_back(joined(row));
        }
        return out;
    }

    BackupServer server;
    std::string folder;
};

TEST_F(BackupTest, BackupVerifyDropAndRestoreBringBackRowsCatalogueAndFiles) {
    // Each database goes through backup, verify, drop and restore, and its snapshot and data-file
    // path must come back unchanged.
    for (const std::string db : {"Sales2010", "QXSystem"}) {
        SCOPED_TRACE(db);
        const std::vector<std::string> before = snapshot(db);
        const std::string file = dataFile(db);
        ASSERT_GT(before.size(), 3u);
        // The device as the tool writes it: the server's folder, a backslash, the name.
        const std::string device = folder + "\\" + db + "_20240102_030405.bak";

        // With STATS = 10 the test expects a progress message at every tenth percent, ten in all.
        const Reply taken = backup(db, device, "COPY_ONLY, CHECKSUM, INIT, STATS = 10");
        ASSERT_FALSE(taken.failed) << (taken.messages.empty() ? "" : taken.messages[0].text);
        EXPECT_EQ(texts(taken, 3211), percents({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        // There is one page message per file: first the data file with any page count, then the
        // log file with exactly one page.
        EXPECT_THAT(texts(taken, 4035),
                    ElementsAre(MatchesRegex("Processed [0-9]+ pages for database '" + db +
                                             "', file '" + db + "' on file 1\\."),
                                MatchesRegex("Processed 1 pages for database '" + db + "', file '" +
                                             db + "_log' on file 1\\.")));
        EXPECT_THAT(
            taken.messages.back().text,
            MatchesRegex("BACKUP DATABASE successfully processed [0-9]+ pages in [0-9]+\\.[0-9]{3} "
                         "seconds \\([0-9]+\\.[0-9]{3} MB/sec\\)\\."));
        EXPECT_TRUE(fs::exists(inFolder(db + "_20240102_030405.bak")));

        const Reply verified =
            server.run("RESTORE VERIFYONLY FROM DISK = N'" + device + "' WITH CHECKSUM");
        EXPECT_FALSE(verified.failed);
        EXPECT_THAT(verified.numbers(), ElementsAre(3262));
        EXPECT_EQ(verified.text(3262), "The backup set on file 1 is valid.");

        // Dropping must delete the data file, so the restore below has to recreate it at its old
        // path.
        ASSERT_FALSE(server.run("DROP DATABASE [" + db + "]").failed);
        EXPECT_FALSE(fs::exists(file));
        const Reply restored =
            server.run("RESTORE DATABASE [" + db + "] FROM DISK = N'" + device + "'");
        ASSERT_FALSE(restored.failed)
            << (restored.messages.empty() ? "" : restored.messages[0].text);
        EXPECT_THAT(restored.messages.back().text,
                    StartsWith("RESTORE DATABASE successfully processed "));
        EXPECT_EQ(snapshot(db), before);
        EXPECT_EQ(dataFile(db), file);
        EXPECT_TRUE(fs::exists(file));
    }
    // The restored catalogue still drives the foreign keys.
    EXPECT_THAT(server.run("delete QXSystem..UA_Project where cAcc_Id='003'").numbers(),
                ElementsAre(547, 3621));
}

TEST_F(BackupTest, RestoreWithMoveMakesACopyBesideTheOriginal) {
    ASSERT_FALSE(backup("Sales2010", "sales.bak", "INIT").failed);
    const std::string copyData = inFolder("copy.mdf");
    // Without MOVE the restore would write over files Sales2010 still uses, so it is refused; the
    // first message names the data file.
    const Reply refused = server.run("RESTORE DATABASE SalesCopy FROM DISK = N'sales.bak'");
    EXPECT_THAT(refused.numbers(), ElementsAre(1834, 3156, 1834, 3156, 3119, 3013));
    EXPECT_EQ(refused.messages[0].text,
              "The file '" + dataFile("Sales2010") +
                  "' cannot be overwritten.  It is being used by database 'Sales2010'.");
    EXPECT_EQ(refused.messages.back().text, "RESTORE DATABASE is terminating abnormally.");

    // MOVE maps both logical files to new paths, letting the copy sit beside the original.
    const Reply copied = server.run(
        "RESTORE DATABASE SalesCopy FROM DISK = N'sales.bak' WITH MOVE N'Sales2010' TO N'" +
        copyData + "', MOVE N'Sales2010_log' TO N'" + inFolder("copy_log.ldf") + "'");
    ASSERT_FALSE(copied.failed) << copied.messages[0].text;
    EXPECT_EQ(dataFile("SalesCopy"), copyData);
    EXPECT_TRUE(fs::exists(copyData));
    EXPECT_EQ(server.column("select cName from SalesCopy..Customers order by iId"),
              server.column("select cName from Sales2010..Customers order by iId"));
    // A non-ASCII column name and value must survive the wide-character round trip.
    EXPECT_EQ(server.column("select 名称 from SalesCopy..Customers where iId=2"),
              std::vector<std::string>{"阿克米"});
}

struct ErrorCase {
    std::string sql;
    std::vector<int> numbers;  // as the server sends them (the driver may list 3013 first)
    std::string first;         // text of the first one; empty: not compared
};

TEST_F(BackupTest, ErrorsAsSqlServerGivesThemAndNothingChanges) {
    // good.bak gives the FILE = 2 and MOVE cases a valid set to read. The database list taken now
    // is compared at the end to show that no case created or dropped one.
    ASSERT_FALSE(backup("Sales2010", "good.bak", "CHECKSUM, INIT").failed);
    const auto databases = server.column("select name from master..sysdatabases order by name");
    const ErrorCase cases[] = {
        {"BACKUP DATABASE NoSuchDb TO DISK = N'x.bak'",
         {911, 3013},
         "Database 'NoSuchDb' does not exist. Make sure that the name is entered correctly."},
        {"BACKUP DATABASE OfflineDb TO DISK = N'x.bak'",
         {942, 3013},
         "Database 'OfflineDb' cannot be opened because it is offline."},
        {"BACKUP DATABASE SuspectDb TO DISK = N'x.bak'", {926, 3013}, ""},
        {"BACKUP DATABASE tempdb TO DISK = N'x.bak'",
         {3147, 3013},
         "Backup and restore operations are not allowed on database tempdb."},
        {"BACKUP DATABASE Sales2010 TO DISK = N'/no/such/folder/x.bak' WITH INIT",
         {3201, 3013},
         "Cannot open backup device '/no/such/folder/x.bak'. Operating system error 3(The system "
         "cannot find the "
         "path specified.)."},
        {"BEGIN TRAN BACKUP DATABASE Sales2010 TO DISK = N'x.bak' ROLLBACK",
         {3021, 3013},
         "Cannot perform a backup or restore operation within a transaction."},
        {"BACKUP DATABASE Sales2010 TO DISK = N'x.bak' WITH DIFFERENTIAL",
         {155},
         "'DIFFERENTIAL' is not a recognized BACKUP option."},
        {"RESTORE VERIFYONLY FROM DISK = N'missing.bak'",
         {3201, 3013},
         "Cannot open backup device '" + inFolder("missing.bak") +
             "'. Operating system error 2(The system cannot find the file specified.)."},
        {"RESTORE VERIFYONLY FROM DISK = N'good.bak' WITH FILE = 2",
         {4038, 3013},
         "Cannot find file ID 2 on device '" + inFolder("good.bak") + "'."},
        {"RESTORE DATABASE Sales2010 FROM DISK = N'good.bak' WITH MOVE N'Nope' TO N'/tmp/x.mdf'",
         {3234, 3013},
         "Logical file 'Nope' is not part of database 'Sales2010'. Use RESTORE FILELISTONLY to "
         "list the logical "
         "file names."},
        {"RESTORE DATABASE ReadOnlyDb FROM DISK = N'good.bak'",
         {3154, 3013},
         "The backup set holds a backup of a database other than the existing 'ReadOnlyDb' "
         "database."},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.sql);
        const Reply reply = server.run(c.sql);
        EXPECT_TRUE(reply.failed);
        // Numbers are compared without order. The text checked is that of the first message
        // carrying the first listed number, and an empty text skips the check, as for SuspectDb.
        EXPECT_THAT(reply.numbers(), UnorderedElementsAreArray(c.numbers));
        if (!c.first.empty()) {
            EXPECT_EQ(reply.text(c.numbers.front()), c.first);
        }
    }
    // A failed VERIFYONLY ends with its own closing message rather than the RESTORE DATABASE one.
    EXPECT_EQ(server.run("RESTORE VERIFYONLY FROM DISK = N'missing.bak'").messages.back().text,
              "VERIFY DATABASE is terminating abnormally.");
    // No case may leave x.bak behind, and Sales2010 keeps its three Customers rows.
    EXPECT_FALSE(fs::exists(inFolder("x.bak")));
    EXPECT_EQ(server.column("select name from master..sysdatabases order by name"), databases);
    EXPECT_EQ(server.column("select count(*) from Sales2010..Customers"),
              std::vector<std::string>{"3"});
}

TEST_F(BackupTest, AFailedBackupLeavesAFileThatDoesNotVerify) {
    // With this fault at 50, the backup is expected to report 10 to 40 percent and then fail on a
    // write. That leaves an unfinished file, which verification then reads past its end.
    ASSERT_FALSE(server.run("exec sp_standin_backup_fault N'Sales2010', N'fail', 50").failed);
    const Reply failed = backup("Sales2010", "full.bak", "COPY_ONLY, CHECKSUM, INIT, STATS = 10");
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(texts(failed, 3211), percents({10, 20, 30, 40}));
    EXPECT_EQ(failed.text(3202), "Write on \"" + inFolder("full.bak") +
                                     "\" failed: 112(There is not enough space on the disk.)");
    EXPECT_EQ(failed.messages.back().text, "BACKUP DATABASE is terminating abnormally.");

    const Reply verify = server.run("RESTORE VERIFYONLY FROM DISK = N'full.bak' WITH CHECKSUM");
    EXPECT_THAT(verify.numbers(), ElementsAre(3203, 3013));
    EXPECT_EQ(verify.messages[0].text,
              "Read on \"" + inFolder("full.bak") + "\" failed: 38(Reached the end of the file.)");
    // The fault was used up by the backup it broke.
    EXPECT_FALSE(backup("Sales2010", "full.bak", "COPY_ONLY, CHECKSUM, INIT").failed);
    EXPECT_FALSE(server.run("RESTORE VERIFYONLY FROM DISK = N'full.bak' WITH CHECKSUM").failed);
}

struct DamageCase {
    std::string kind;
    std::string with;          // the backup's options
    std::vector<int> verify;   // RESTORE VERIFYONLY … WITH CHECKSUM (when the set has them)
    std::vector<int> restore;  // RESTORE DATABASE … WITH REPLACE
};

TEST_F(BackupTest, DamagedFilesFailVerificationAndRestoreLeavesTheDatabase) {
    // Each kind of damage is applied to a freshly written damaged.bak. A failed RESTORE … WITH
    // REPLACE must keep the three Customers rows.
    const DamageCase cases[] = {
        {"page", "CHECKSUM, INIT", {3189, 3013}, {3183, 3013}},
        {"header", "CHECKSUM, INIT", {3241, 3013}, {3241, 3013}},
        {"truncate", "CHECKSUM, INIT", {3203, 3013}, {3203, 3013}},
        // Without checksums VERIFYONLY checks the structure only, as SQL Server's does.
        {"page", "INIT", {3262}, {}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.kind + " / " + c.with);
        ASSERT_FALSE(backup("Sales2010", "damaged.bak", c.with).failed);
        ASSERT_FALSE(
            server.run("exec sp_standin_corrupt_backup N'damaged.bak', N'" + c.kind + "'").failed);
        // VERIFYONLY asks for checksums only when the backup was taken with them.
        const bool checksums = c.with.find("CHECKSUM") != std::string::npos;
        const Reply verify =
            server.run(std::string("RESTORE VERIFYONLY FROM DISK = N'damaged.bak'") +
                       (checksums ? " WITH CHECKSUM" : ""));
        EXPECT_EQ(verify.numbers(), c.verify);
        // The case without checksums verifies as valid, so no restore is tried.
        if (c.restore.empty()) continue;
        const Reply restore =
            server.run("RESTORE DATABASE Sales2010 FROM DISK = N'damaged.bak' WITH REPLACE");
        EXPECT_EQ(restore.numbers(), c.restore);
        EXPECT_EQ(restore.messages.back().text, "RESTORE DATABASE is terminating abnormally.");
        EXPECT_EQ(server.column("select count(*) from Sales2010..Customers"),
                  std::vector<std::string>{"3"});
    }
    // After the loop, damaged.bak holds the last case: page damage without checksums, which plain
    // VERIFYONLY still accepts.
    EXPECT_EQ(server.run("RESTORE VERIFYONLY FROM DISK = N'damaged.bak'").text(3262),
              "The backup set on file 1 is valid.");
    // Page damage on a set with checksums: the restore's first message names the page as file 1
    // with any page number.
    ASSERT_FALSE(backup("Sales2010", "damaged.bak", "CHECKSUM, INIT").failed);
    server.run("exec sp_standin_corrupt_backup N'damaged.bak', N'page'");
    EXPECT_THAT(server.run("RESTORE DATABASE Sales2010 FROM DISK = N'damaged.bak' WITH REPLACE")
                    .messages[0]
                    .text,
                MatchesRegex(
                    "RESTORE detected an error on page \\(1:[0-9]+\\) in database \"Sales2010\" as "
                    "read from the backup set\\."));
}

TEST_F(BackupTest, SetsAppendWithoutInitAndRestoreTakesTheChosenOne) {
    // INIT starts the file over. After one row is deleted, NOINIT appends a second set that
    // reports itself as file 2.
    ASSERT_FALSE(backup("Sales2010", "two.bak", "INIT, NAME = N'first'").failed);
    ASSERT_FALSE(server.run("delete Sales2010..Customers where iId=3").failed);
    const Reply second = backup("Sales2010", "two.bak", "NOINIT, NAME = N'second'");
    ASSERT_FALSE(second.failed);
    EXPECT_THAT(second.text(4035), MatchesRegex(".* on file 2\\."));
    // HEADERONLY gives one row per set; column 0 is the NAME given and column 3 the set's
    // position.
    const Reply headers = server.run("RESTORE HEADERONLY FROM DISK = N'two.bak'");
    ASSERT_EQ(headers.rows.size(), 2u);
    EXPECT_EQ(headers.rows[0][0], "first");
    EXPECT_EQ(headers.rows[1][0], "second");
    EXPECT_EQ(headers.rows[1][3], "2");  // Position
    // Restoring set 1 with REPLACE brings back the deleted row, so the count is 3 again.
    ASSERT_FALSE(
        server.run("RESTORE DATABASE Sales2010 FROM DISK = N'two.bak' WITH FILE = 1, REPLACE")
            .failed);
    EXPECT_EQ(server.column("select count(*) from Sales2010..Customers"),
              std::vector<std::string>{"3"});
}

TEST_F(BackupTest, StatsMessagesReachTheClientWhileTheBackupRuns) {
    // With the slow fault, each of the four STATS = 25 steps takes 300 ms, so the messages arrive
    // spread over the run.
    ASSERT_FALSE(server.run("exec sp_standin_backup_fault N'Sales2010', N'slow', 300").failed);
    const Reply slow = backup("Sales2010", "slow.bak", "INIT, STATS = 25");
    ASSERT_FALSE(slow.failed);
    ASSERT_EQ(texts(slow, 3211), percents({25, 50, 75, 100}));
    // Three more steps of 300 ms follow the first message: it came long before the end.
    EXPECT_LT(slow.messages[0].seconds, slow.seconds - 0.45);

    // A client that closes the statement after the first message cancels the backup, as
    // SQL Server does: the file stays unfinished and the connection goes on.
    OdbcConnection other;
    ASSERT_TRUE(other.connect(server.connectionString()));
    SQLHSTMT statement = other.statement(0);
    const auto text =
        toSqlWide("BACKUP DATABASE Sales2010 TO DISK = N'cut.bak' WITH INIT, STATS = 25");
    // The exec returns SQL_SUCCESS_WITH_INFO with the first progress message while the backup is
    // still going. The statement is then freed without reading further results.
    EXPECT_EQ(SQLExecDirectW(statement, const_cast<SQLWCHAR*>(text.data()),
                             static_cast<SQLINTEGER>(text.size())),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(firstDiag(SQL_HANDLE_STMT, statement).native, 3211);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    // The same connection must still answer a query after the cut.
    std::vector<std::string> one;
    ASSERT_TRUE(other.queryColumn("select 1", one));
    EXPECT_EQ(one, std::vector<std::string>{"1"});
    // The cut backup leaves a file that fails verification.
    EXPECT_THAT(server.run("RESTORE VERIFYONLY FROM DISK = N'cut.bak'").numbers(),
                ElementsAre(3203, 3013));
}

TEST(BackupFolder, RegistryValueOnEveryVersionServerPropertyFrom2019) {
    // Three server versions are tried; only the one starting with "15" is expected to report
    // InstanceDefaultBackupPath, and the others give "<NULL>".
    for (const std::string version : {"8.00.2039", "14.0.1000.169", "15.0.2000.5"}) {
        SCOPED_TRACE(version);
        BackupServer server;
        std::string error;
        ASSERT_TRUE(server.start({"--version", version}, error)) << error;
        // The default folder is Backup under the process's data directory, and it must exist.
        const fs::path expected = fs::path(server.process().dataDir()) / "Backup";
        const Reply registry = server.run(kReadFolder);
        ASSERT_EQ(registry.rows.size(), 1u);
        EXPECT_EQ(registry.rows[0][0], "BackupDirectory");
        EXPECT_TRUE(fs::is_directory(registry.rows[0][1]));
        EXPECT_TRUE(fs::equivalent(registry.rows[0][1], expected));
        const auto property = server.column("select SERVERPROPERTY('InstanceDefaultBackupPath')");
        EXPECT_EQ(property, std::vector<std::string>{version[0] == '1' && version[1] == '5'
                                                         ? registry.rows[0][1]
                                                         : "<NULL>"});
        const auto master =
            server.column("select filename from master..sysdatabases where name='master'");
        ASSERT_EQ(master.size(), 1u);
        // master's data file lies directly in the data directory.
        EXPECT_TRUE(fs::equivalent(fs::path(master[0]).parent_path(), server.process().dataDir()));
        // Only the version starting with "15" continues to the folder changes.
        if (version[0] != '1' || version[1] != '5') continue;

        // Another folder: both show it and a bare device name lands there; none: no value.
        const std::string elsewhere = server.process().dataDir() + "/elsewhere";
        fs::create_directories(elsewhere);
        // Calling the procedure with a path moves the folder: the property reports it, and a
        // device given without a folder is written there.
        ASSERT_FALSE(server.run("exec sp_standin_backup_folder N'" + elsewhere + "'").failed);
        EXPECT_EQ(server.column("select SERVERPROPERTY('InstanceDefaultBackupPath')"),
                  std::vector<std::string>{elsewhere});
        ASSERT_FALSE(server.run("BACKUP DATABASE model TO DISK = N'model.bak' WITH INIT").failed);
        EXPECT_TRUE(fs::exists(elsewhere + "/model.bak"));
        // Calling it without an argument clears the folder. The registry read then gives no row
        // and the property gives NULL, until sp_standin_reset brings the default back.
        ASSERT_FALSE(server.run("exec sp_standin_backup_folder").failed);
        EXPECT_TRUE(server.run(kReadFolder).rows.empty());
        EXPECT_EQ(server.column("select SERVERPROPERTY('InstanceDefaultBackupPath')"),
                  std::vector<std::string>{"<NULL>"});
        server.run("exec sp_standin_reset");
        EXPECT_EQ(server.run(kReadFolder).rows.size(), 1u);
    }
}

TEST(Backup2000, TakesThePlainFormAndRefusesCopyOnlyAndChecksum) {
    BackupServer server;
    std::string error;
    ASSERT_TRUE(server.start({"--version", "8.00.2039", "--fixture", "plain"}, error)) << error;
    // The 8.00 server rejects COPY_ONLY with message 155 naming it. The plain form with STATS = 50
    // gives two progress messages, at 50 and 100.
    const Reply modern =
        server.run("BACKUP DATABASE Sales2010 TO DISK = N'a.bak' WITH COPY_ONLY, CHECKSUM, INIT");
    EXPECT_THAT(modern.numbers(), ElementsAre(155));
    EXPECT_EQ(modern.messages[0].text, "'COPY_ONLY' is not a recognized BACKUP option.");
    const Reply plain =
        server.run("BACKUP DATABASE Sales2010 TO DISK = N'a.bak' WITH INIT, STATS = 50");
    ASSERT_FALSE(plain.failed);
    EXPECT_EQ(texts(plain, 3211), percents({50, 100}));
    // CHECKSUM is refused on RESTORE too, while plain VERIFYONLY, drop and restore all succeed and
    // bring back the three rows.
    EXPECT_EQ(server.run("RESTORE VERIFYONLY FROM DISK = N'a.bak' WITH CHECKSUM").text(155),
              "'CHECKSUM' is not a recognized RESTORE option.");
    EXPECT_THAT(server.run("RESTORE VERIFYONLY FROM DISK = N'a.bak'").numbers(), ElementsAre(3262));
    ASSERT_FALSE(server.run("DROP DATABASE Sales2010").failed);
    ASSERT_FALSE(server.run("RESTORE DATABASE Sales2010 FROM DISK = N'a.bak'").failed);
    EXPECT_EQ(server.column("select count(*) from Sales2010..Customers"),
              std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace standin::testing
