// Databases, files, catalogue views, database properties and result typing.
#include <filesystem>

#include "EngineHarness.h"

namespace standin::testing {
namespace {

using CatalogueTest = EngineTest;

TEST_F(CatalogueTest, NewFolderStartsWithTheSystemDatabases) {
    EXPECT_EQ(query("select name, dbid from master..sysdatabases order by dbid"),
              (Rows{{"master", "1"}, {"tempdb", "2"}, {"model", "3"}, {"msdb", "4"}}));
    EXPECT_TRUE(exists(dir() + "/data/master.mdf"));
    EXPECT_EQ(session->spid(), 51);
    EXPECT_EQ(session->currentDatabase(), "master");
}

// Tracks how sysobjects, syscolumns and sysreferences change as Shop's tables and constraints are
// created and then dropped again.
TEST_F(CatalogueTest, CatalogueFollowsCreateAndDropTable) {
    script(
        "CREATE DATABASE Shop\nGO\nUSE Shop\nGO\n"
        "CREATE TABLE Parent (pid char(3) NOT NULL CONSTRAINT PK_Parent PRIMARY KEY, label "
        "varchar(20) NULL)\n"
        "CREATE TABLE Child (cid int NOT NULL PRIMARY KEY, note nvarchar(10) NULL, pid char(3) "
        "NULL,"
        " CONSTRAINT FK_Child_Parent FOREIGN KEY (pid) REFERENCES Parent (pid))\n");
    // The LIKE pattern escapes underscores with [_], so it hides only the system-named primary key
    // of Child, which was declared without a constraint name. Ordering by id shows that each
    // constraint row comes after its table's row.
    EXPECT_EQ(query("select name, xtype, type from Shop..sysobjects where name not like "
                    "'PK[_][_]%' order by id"),
              (Rows{{"Parent", "U", "U"},
                    {"PK_Parent", "PK", "K"},
                    {"Child", "U", "U"},
                    {"FK_Child_Parent", "F", "F"}}));
    // Two primary keys exist: PK_Parent, and Child's unnamed key that the filter above hides.
    EXPECT_EQ(query("select count(*) from Shop..sysobjects where xtype='PK'"), (Rows{{"2"}}));
    // xtype holds SQL Server type ids for int, nvarchar and char. length is in bytes, so
    // nvarchar(10) reports 20 while char(3) reports 3.
    EXPECT_EQ(
        query(
            "select c.name, c.colorder, c.xtype, c.length, c.isnullable from Shop..syscolumns c"
            " inner join Shop..sysobjects o on o.id=c.id where o.name='Child' order by c.colorder"),
        (Rows{{"cid", "1", "56", "4", "0"},
              {"note", "2", "231", "20", "1"},
              {"pid", "3", "175", "3", "1"}}));
    // fkey1 and rkey1 are column orders: pid is column 3 of Child and column 1 of Parent. keycnt 1
    // marks a single-column key.
    EXPECT_EQ(
        query("select f.name, p.name, r.keycnt, r.fkey1, r.rkey1 from Shop..sysreferences r"
              " inner join Shop..sysobjects f on f.id=r.fkeyid inner join Shop..sysobjects p on "
              "p.id=r.rkeyid"
              " inner join Shop..sysobjects k on k.id=r.constid where k.name='FK_Child_Parent'"),
        (Rows{{"Child", "Parent", "1", "3", "1"}}));
    // Parent cannot be dropped while Child's foreign key still references it, so Child has to go
    // first.
    EXPECT_EQ(errorNumber(run("drop table Shop..Parent")), 3726);
    EXPECT_EQ(errorOf(run("drop table Shop..Child")), "");
    // Dropping Child also removes its unnamed primary key and its foreign key, which leaves only
    // Parent and PK_Parent.
    EXPECT_EQ(query("select name from Shop..sysobjects order by id"),
              (Rows{{"Parent"}, {"PK_Parent"}}));
    EXPECT_EQ(query("select count(*) from Shop..sysreferences"), (Rows{{"0"}}));
    // Shop's objects never appear in master's own catalogue.
    EXPECT_EQ(query("select count(*) from master..sysobjects"), (Rows{{"0"}}));
}

// parent_obj of each constraint row points at its table's row, both for an inline PRIMARY KEY and
// for an inline REFERENCES clause.
TEST_F(CatalogueTest, ConstraintRowsNameTheirTable) {
    script(
        "CREATE DATABASE Shop\nGO\nUSE Shop\nGO\n"
        "CREATE TABLE Parent (pid char(3) NOT NULL PRIMARY KEY)\n"
        "CREATE TABLE Child (cid int NOT NULL, pid char(3) REFERENCES Parent)\n");
    EXPECT_EQ(query("select o.xtype, p.name from Shop..sysobjects o inner join Shop..sysobjects p"
                    " on p.id=o.parent_obj order by o.id"),
              (Rows{{"PK", "Parent"}, {"F", "Child"}}));
}

// Without ON clauses the files go into the data folder as <name>.mdf and <name>_log.ldf. With ON
// and LOG ON they go where FILENAME says, here into nested folders.
TEST_F(CatalogueTest, CreateDatabaseMakesItsFilesAndDropRemovesOnlyFiles) {
    const std::string given = dir() + "/disk/ZT001/2010";
    script(
        "CREATE DATABASE Plain\n"
        "CREATE DATABASE Placed ON (NAME=Placed, FILENAME='" +
        given +
        "/placed.mdf')"
        " LOG ON (NAME=Placed_log, FILENAME='" +
        given + "/placed_log.ldf')\n");
    EXPECT_TRUE(exists(dir() + "/data/Plain.mdf"));
    EXPECT_TRUE(exists(dir() + "/data/Plain_log.ldf"));
    EXPECT_TRUE(exists(given + "/placed.mdf"));
    EXPECT_TRUE(exists(given + "/placed_log.ldf"));
    // Name lookup ignores case, so 'placed' finds Placed, and filename keeps the path exactly as
    // it was given.
    EXPECT_EQ(query("select filename from master..sysdatabases where name='placed'"),
              (Rows{{given + "/placed.mdf"}}));
    // Dropping the database deletes both of its files but keeps the directory that held them.
    EXPECT_EQ(errorOf(run("drop database Placed")), "");
    EXPECT_FALSE(exists(given + "/placed.mdf"));
    EXPECT_FALSE(exists(given + "/placed_log.ldf"));
    EXPECT_TRUE(std::filesystem::is_directory(given));
    // The name clash is checked without case, so plain collides with Plain.
    EXPECT_EQ(errorNumber(run("CREATE DATABASE plain")), 1801);
}

// Pointing a new database at a file that another database owns yields two messages in this order.
// Nothing is registered or created for the failed database, not even its log file.
TEST_F(CatalogueTest, CreateDatabaseRefusesAnExistingFile) {
    script("CREATE DATABASE One");
    StatementOutcome out =
        run("CREATE DATABASE Two ON (NAME=Two, FILENAME='" + dir() + "/data/One.mdf')");
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].number, 5170);
    EXPECT_EQ(out.messages[1].number, 1802);
    EXPECT_EQ(query("select count(*) from master..sysdatabases where name='Two'"), (Rows{{"0"}}));
    EXPECT_FALSE(exists(dir() + "/data/Two_log.ldf"));
}

// Each ALTER DATABASE setting is checked three ways in one row: the DATABASEPROPERTY flags, the
// DATABASEPROPERTYEX texts and the raw status bits in sysdatabases.
TEST_F(CatalogueTest, DatabasePropertiesFollowTheDatabaseState) {
    script("CREATE DATABASE Flags");
    const std::string props =
        "select DATABASEPROPERTY('Flags','IsReadOnly'), DATABASEPROPERTY('Flags','IsSingleUser'),"
        " DATABASEPROPERTY('Flags','IsOffline'), DATABASEPROPERTY('Flags','IsDboOnly'),"
        " DATABASEPROPERTYEX('Flags','Status'), DATABASEPROPERTYEX('Flags','UserAccess'),"
        " DATABASEPROPERTYEX('Flags','Updateability'), status from master..sysdatabases where "
        "name='Flags'";
    // A new database reports status 16 alone.
    EXPECT_EQ(query(props),
              (Rows{{"0", "0", "0", "0", "ONLINE", "MULTI_USER", "READ_WRITE", "16"}}));
    script(
        "ALTER DATABASE Flags SET READ_ONLY\nALTER DATABASE Flags SET SINGLE_USER\nALTER DATABASE "
        "Flags SET OFFLINE");
    // The expected status is built with |, so it is the base 16 plus the four further bits listed,
    // which the three ALTERs add between them.
    EXPECT_EQ(query(props), (Rows{{"1", "1", "1", "0", "OFFLINE", "SINGLE_USER", "READ_ONLY",
                                   std::to_string(16 | 512 | 1024 | 4096 | 1073741824)}}));
    script(
        "ALTER DATABASE Flags SET ONLINE\nALTER DATABASE Flags SET RESTRICTED_USER\nALTER DATABASE "
        "Flags SET READ_WRITE");
    // 2064 is 16 | 2048: RESTRICTED_USER shows as IsDboOnly and as bit 2048, the same bit
    // sp_dboption sets in DboOptionSetsTheFlagOnSqlServer2000. Going back online and read-write
    // clears the other bits.
    EXPECT_EQ(query(props),
              (Rows{{"0", "0", "0", "1", "ONLINE", "RESTRICTED_USER", "READ_WRITE", "2064"}}));
    // sys.databases reflects the same state, with user_access 2 for RESTRICTED_USER, and its name
    // match also ignores case.
    EXPECT_EQ(
        query("select state, state_desc, user_access, user_access_desc, is_read_only, is_in_standby"
              " from sys.databases where name='flags'"),
        (Rows{{"0", "ONLINE", "2", "RESTRICTED_USER", "0", "0"}}));
    // An unknown database gives NULL from both functions rather than an error.
    EXPECT_EQ(query("select DATABASEPROPERTY('nosuch','IsReadOnly'), "
                    "DATABASEPROPERTYEX('nosuch','Status')"),
              (Rows{{"NULL", "NULL"}}));
}

// sp_standin_dbstate sets states that ALTER DATABASE does not reach here. SUSPECT and STANDBY both
// stay set, and Status reports SUSPECT.
TEST_F(CatalogueTest, OwnStateProcedureReachesTheOtherFlags) {
    script(
        "CREATE DATABASE Odd\nGO\nexec sp_standin_dbstate N'Odd', N'SUSPECT'\n"
        "exec sp_standin_dbstate N'Odd', N'STANDBY'");
    EXPECT_EQ(
        query("select DATABASEPROPERTY('Odd','IsSuspect'), DATABASEPROPERTY('Odd','IsInStandBy'),"
              " DATABASEPROPERTYEX('Odd','Status')"),
        (Rows{{"1", "1", "SUSPECT"}}));
}

// The default engine reports fixed version and edition texts, and its servername is the name the
// engine was given.
TEST_F(CatalogueTest, ServerPropertiesComeFromTheOptions) {
    EXPECT_EQ(query("select SERVERPROPERTY('productversion'), SERVERPROPERTY('edition'),"
                    " SERVERPROPERTY('servername')"),
              (Rows{{"9.00.3042.00", "Enterprise Edition", engine->serverName()}}));
}

// One case holds the engine version to open, the database the new session connects to, the
// statement, and the expected error number, where 0 expects success.
struct VersionCase {
    std::string version;
    std::string database;
    std::string statement;
    int error;
};

class VersionTest : public EngineTest, public ::testing::WithParamInterface<VersionCase> {
protected:
    // Each case opens the engine at its own version before the test body runs.
    void SetUp() override { open(GetParam().version); }
};

// Other is created so the session can connect somewhere besides master. A failure prints the
// version and statement.
TEST_P(VersionTest, WhatExistsDependsOnTheVersion) {
    script("CREATE DATABASE Other");
    const VersionCase& c = GetParam();
    std::unique_ptr<Session> on = connect(c.database);
    EXPECT_EQ(errorNumber(run(*on, c.statement)), c.error) << c.version << ": " << c.statement;
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, VersionTest,
    ::testing::Values(
        VersionCase{"8.00.2039", "master", "select name from sys.databases", 208},
        VersionCase{"9.00.3042.00", "master", "select name from sys.databases", 0},
        VersionCase{"8.00.2039", "master",
                    "select name from sysdatabases where 1=1 and name='qxsystem'", 0},
        VersionCase{"8.00.2039", "Other", "select name from sysdatabases", 208},
        VersionCase{"8.00.2039", "Other", "select name from master..sysdatabases", 0},
        VersionCase{"9.00.3042.00", "Other", "select name from sysdatabases", 0},
        VersionCase{"8.00.2039", "master", "sp_dboption 'Other ','dbo use only','true'", 0},
        VersionCase{"10.50.1600.1", "master", "exec sp_dboption 'Other','single user','true'", 0},
        VersionCase{"11.0.2100.60", "master", "sp_dboption 'Other ','dbo use only','true'", 2812},
        VersionCase{"11.0.2100.60", "master", "select DATABASEPROPERTYEX('Other','Status')", 0},
        VersionCase{"11.0.2100.60", "master", "select DATABASEPROPERTY('Other','IsReadOnly')", 195},
        VersionCase{"10.50.1600.1", "master", "select DATABASEPROPERTY('Other','IsReadOnly')", 0}));

// On 8.00, sp_dboption 'dbo use only' sets IsDboOnly and status bit 2048. The trailing space in
// 'Legacy ' still finds the database.
TEST_F(CatalogueTest, DboOptionSetsTheFlagOnSqlServer2000) {
    reopen("8.00.2039");
    script("CREATE DATABASE Legacy");
    EXPECT_EQ(errorOf(run("sp_dboption 'Legacy ','dbo use only','true'")), "");
    EXPECT_EQ(
        query(
            "select DATABASEPROPERTY('Legacy','IsDboOnly'), status & 2048 from master..sysdatabases"
            " where name='Legacy'"),
        (Rows{{"1", "2048"}}));
}

// Databases, their rows (including non-ASCII nvarchar text) and a READ_ONLY flag all survive
// reopen().
TEST_F(CatalogueTest, RestartKeepsDatabasesRowsAndFlags) {
    script(
        "CREATE DATABASE Kept\nGO\nUSE Kept\nGO\nCREATE TABLE T (id int NOT NULL PRIMARY KEY, txt "
        "nvarchar(10))\n"
        "INSERT INTO T VALUES (1, N'一'), (2, N'二')\nGO\nUSE master\nALTER DATABASE Kept SET "
        "READ_ONLY");
    reopen();
    EXPECT_EQ(query("select id, txt from Kept..T order by id"), (Rows{{"1", "一"}, {"2", "二"}}));
    // The two objects are table T and the unnamed primary key on its id column.
    EXPECT_EQ(query("select DATABASEPROPERTY('Kept','IsReadOnly'), count(*) from Kept..sysobjects"),
              (Rows{{"1", "2"}}));
    // Writing to the reopened read-only database fails with 3906.
    EXPECT_EQ(errorNumber(run("INSERT INTO Kept..T VALUES (3, N'三')")), 3906);
}

// Tables created in tempdb are gone after reopen(), and tempdb's catalogue is empty again.
TEST_F(CatalogueTest, TempdbStartsEmptyAfterARestart) {
    script("USE tempdb\nGO\nCREATE TABLE Scratch (id int)\nINSERT INTO Scratch VALUES (1)");
    EXPECT_EQ(query("select count(*) from tempdb..Scratch"), (Rows{{"1"}}));
    reopen();
    EXPECT_EQ(errorNumber(run("select count(*) from tempdb..Scratch")), 208);
    EXPECT_EQ(query("select count(*) from tempdb..sysobjects"), (Rows{{"0"}}));
}

// Column n is declared int and holds 3000000000, above int's 2147483647 limit, and is reported as
// BigInt. char(3) is reported as VarChar, and expressions and literals come back as NVarChar.
TEST_F(CatalogueTest, ResultColumnsGetSqlServerTypes) {
    script(
        "CREATE DATABASE Typed\nGO\nUSE Typed\nGO\n"
        "CREATE TABLE T (n int, flag bit, v varchar(12), w nvarchar(30), c char(3))\n"
        "INSERT INTO T VALUES (3000000000, 1, '中文', N'宽', 'abc')");
    StatementOutcome out =
        run("select n, flag, v, w, c, v + 'x' as e, '' as blank, NULL as nothing from Typed..T");
    ASSERT_TRUE(out.rows);
    const auto& cols = out.rows->columns;
    ASSERT_EQ(cols.size(), 8u);
    EXPECT_EQ(cols[0].type, ColumnType::BigInt);
    EXPECT_EQ(cols[1].type, ColumnType::Bit);
    EXPECT_EQ(cols[2].type, ColumnType::VarChar);
    // maxChars follows the declared lengths: 12 for varchar(12) and 30 for nvarchar(30).
    EXPECT_EQ(cols[2].maxChars, 12);
    EXPECT_EQ(cols[3].type, ColumnType::NVarChar);
    EXPECT_EQ(cols[3].maxChars, 30);
    EXPECT_EQ(cols[4].type, ColumnType::VarChar);
    EXPECT_EQ(cols[5].type, ColumnType::NVarChar);
    // Only lower bounds are checked for the computed column and the empty literal, so any wider
    // width also passes.
    EXPECT_GE(cols[5].maxChars, 3);
    EXPECT_EQ(cols[6].type, ColumnType::NVarChar);
    EXPECT_GE(cols[6].maxChars, 1);
    EXPECT_EQ(cols[7].type, ColumnType::NVarChar);
    EXPECT_EQ(cols[5].name, "e");
}

// Types carry through stored columns, CASTs, functions and literals. Precision and scale are
// compared only for Decimal columns.
TEST_F(CatalogueTest, DatesMoneyDecimalsFloatsAndBitsKeepTheirTypes) {
    script(
        "CREATE DATABASE Typed\nGO\nUSE Typed\nGO\n"
        "CREATE TABLE T (d datetime, m money, e decimal(10,2), f float, b bit)\n"
        "INSERT INTO T VALUES ('2024-02-29 13:45:30.997', 12.3456, 1.5, 0.25, 0)");
    // The cross join with master's single sysdatabases row adds crdate without multiplying T's one
    // row.
    StatementOutcome out =
        run("select d, m, e, f, b, cast('2001-01-01' as datetime), cast(2 as money), cast(1 as "
            "numeric(5,1)),"
            " cast(1 as float), cast(1 as bit), getdate(), isnull(cast(NULL as datetime), "
            "getdate()), 12.50,"
            " crdate from Typed..T, master..sysdatabases where name = 'master'");
    ASSERT_TRUE(out.rows) << errorOf(out);
    struct Expected {
        ColumnType type;
        int precision;
        int scale;
    };
    // The literal 12.50 has four digits, two of them after the point, so it types as decimal(4,2).
    // getdate() and isnull with a datetime first argument both type as DateTime.
    const Expected expected[] = {
        {ColumnType::DateTime, 0, 0}, {ColumnType::Money, 0, 0},    {ColumnType::Decimal, 10, 2},
        {ColumnType::Float, 0, 0},    {ColumnType::Bit, 0, 0},      {ColumnType::DateTime, 0, 0},
        {ColumnType::Money, 0, 0},    {ColumnType::Decimal, 5, 1},  {ColumnType::Float, 0, 0},
        {ColumnType::Bit, 0, 0},      {ColumnType::DateTime, 0, 0}, {ColumnType::DateTime, 0, 0},
        {ColumnType::Decimal, 4, 2},  {ColumnType::DateTime, 0, 0}};
    const auto& cols = out.rows->columns;
    ASSERT_EQ(cols.size(), std::size(expected));
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].type, expected[i].type) << "column " << i;
        if (expected[i].type == ColumnType::Decimal) {
            EXPECT_EQ(cols[i].precision, expected[i].precision) << "column " << i;
            EXPECT_EQ(cols[i].scale, expected[i].scale) << "column " << i;
        }
    }
    // The datetime text keeps three fractional digits, and 2024-02-29 is accepted as a leap day.
    EXPECT_EQ(rowsOf(out)[0][0], "2024-02-29 13:45:30.997");
}

// The many:300 fixture adds 300 databases named plain_NNNNN, with their files under data/many.
TEST_F(CatalogueTest, ManyFixtureListsItsDatabases) {
    load("many:300");
    EXPECT_EQ(query("select count(*) from master..sysdatabases where name like 'plain[_]%'"),
              (Rows{{"300"}}));
    EXPECT_TRUE(exists(dir() + "/data/many/plain_00300.mdf"));
    // Loading it again adds nothing: 304 is the four system databases plus the 300 from the first
    // load.
    load("many:300");
    EXPECT_EQ(query("select count(*) from master..sysdatabases"), (Rows{{"304"}}));
}

}  // namespace
}  // namespace standin::testing
