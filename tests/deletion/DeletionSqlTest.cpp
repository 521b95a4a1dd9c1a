// The statement texts of the deletion procedures, the table order and the account
// folder, without a server.
#include <gtest/gtest.h>

#include "deletion/Backup.h"
#include "deletion/DeletionSql.h"
#include "deletion/DeletionSteps.h"
#include "deletion/TableOrder.h"

namespace qk::deletion {
namespace {

struct StatementCase {
    std::string built;
    std::string expected;
};

// Ordinary names and values give the statements the ERP tools have always sent,
// except that database names are bracketed in DROP/ALTER and Unicode literals in
// lookups and sp_dboption, "_" in LIKE patterns is matched literally, and an account's
// databases are only those of the ERP's naming.
TEST(DeletionSql, OrdinaryValuesKeepTheStatementTexts) {
    const std::vector<StatementCase> cases = {
        {sql::setSingleUser("qxdata_001_2010"),
         "alter database [qxdata_001_2010] set single_user with rollback immediate "},
        {sql::setDboUseOnly2000("qxdata_001_2010"),
         "sp_dboption N'qxdata_001_2010','dbo use only','true'"},
        {sql::dropDatabase("qxdata_001_2010"), "drop database [qxdata_001_2010]"},
        {sql::databaseExistsCondition("Sales2010"), "name=N'Sales2010'"},
        {sql::userAccessOf("Sales2010"),
         "select DATABASEPROPERTYEX(N'Sales2010','UserAccess') as access"},
        {sql::deleteHoldAuth("001"), "delete QXSystem..ua_holdauth where cacc_id='001'"},
        {sql::deleteAccountRows("UA_Period", "cAcc_Id", "001"),
         "delete QXSystem..UA_Period where cAcc_Id='001'"},
        {sql::deleteMessages("001"), "delete from QXSystem..UA_Message where Account='001'"},
        {sql::deleteAccountRegister("001"), "delete QXSystem..UA_Account where cAcc_Id='001'"},
        {sql::accountDatabases("001"),
         "select name,filename from master..sysdatabases where name like "
         "N'qxdata[_]001[_][0-9][0-9][0-9][0-9]' or name like N'QXMeta[_]001'"},
        {sql::accountLookAlikes("001"),
         "select name from master..sysdatabases where (name like N'qxdata[_]001[_]%' or name like "
         "N'QXMeta[_]001[_]%') and name not like N'qxdata[_]001[_][0-9][0-9][0-9][0-9]' order by "
         "name"},
        {sql::yearDatabases("001", "2010"),
         "select name,filename from master..sysdatabases where name like N'qxdata[_]001[_]2010'"},
        {sql::deleteYearRows("UA_BackupPlans", "cAcc_Id", "cYear", "001", "2010"),
         "delete QXSystem..UA_BackupPlans where cAcc_Id='001' and  cYear='2010'"},
        {sql::markYearDeleted("001", "2010"),
         "UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='001' AND iyear=2010"},
        {sql::plusDeleteAccount("qxtdata_001"),
         "delete QXTSystem..EAP_Account where DSName=N'qxtdata_001'"},
        {sql::plusDatabasesOfAccount("01"),
         "select dsname from QXTSystem..EAP_Account where cAcc_Num='01'"},
        {sql::plusCarryForwardColumnCheck(),
         "select a.name from QXTSystem..sysobjects as a inner join QXTSystem..syscolumns as b on "
         "a.id=b.id where a.name='EAP_PeroidCarryForwarDate ' and b.name='AccountID'"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(DeletionSql, DiscoveryStatementsAreTheConcatenatedPieces) {
    const std::string accountUnion =
        " where b.xtype='U' and a.name in('cacc_id' ,'accid','caccid','accountid') and b.name not "
        "in('UA_Account') Union select b.Name as ctable,c.Name as ccol From X..sysreferences as "
        "sysreferences Inner Join X..sysobjects A ON sysreferences.constid=A.Id Inner Join "
        "X..sysobjects B ON B.id=sysreferences.fkeyid Inner Join X..syscolumns as C on C.ID=B.ID "
        "and sysreferences.fkey1=C.colorder Inner Join X..sysobjects as D on "
        "d.id=sysreferences.rkeyid "
        "Inner Join X..syscolumns as E on D.ID=E.ID and sysreferences.rkey1=E.colorder where "
        "b.xtype='U' and D.Name='UA_Account' and E.Name='cAcc_Id'";
    auto in = [&](const std::string& system) {
        std::string text = accountUnion;
        for (std::size_t at; (at = text.find("X..")) != std::string::npos;)
            text.replace(at, 1, system);
        return text;
    };
    EXPECT_EQ(sql::discoverAccountTables(),
              "select b.name as ctable,a.name ccol from QXSystem..syscolumns as a  inner join "
              "QXSystem..sysobjects as b on a.id=b.id" +
                  in("QXSystem"));
    EXPECT_EQ(
        sql::discoverYearColumns(),
        "select a.ctable,a.ccol as cacc,y.name as cyear from ( select b.name as ctable,a.name "
        "ccol from qxsystem..syscolumns as a inner join qxsystem..sysobjects as b on a.id=b.id" +
            in("qxsystem") +
            " ) as a left join qxsystem..sysobjects as x on a.ctable=x.name left join "
            "qxsystem..syscolumns as y on x.id=y.id where y.name like '%year%' and a.ctable "
            "in ('UA_BackupPlans','ua_task')");
}

TEST(DeletionSql, HostileValuesAreQuoted) {
    const std::vector<StatementCase> cases = {
        {sql::dropDatabase("a]b; drop database x--"), "drop database [a]]b; drop database x--]"},
        {sql::setSingleUser("it's"),
         "alter database [it's] set single_user with rollback immediate "},
        {sql::setMultiUser("a]"), "alter database [a]]] set multi_user"},
        {sql::clearDboUseOnly2000("my db"), "sp_dboption N'my db','dbo use only','false'"},
        {sql::setSingleUser2000("it's"), "sp_dboption N'it''s','single user','true'"},
        {sql::setRestrictedUser("a]"), "alter database [a]]] set restricted_user"},
        {sql::databaseExistsCondition("it's"), "name=N'it''s'"},
        {sql::databaseExistsCondition("财务"), "name=N'财务'"},
        {sql::deleteAccountRegister("0'1"), "delete QXSystem..UA_Account where cAcc_Id='0''1'"},
        {sql::accountDatabases("0%_[1'"),
         "select name,filename from master..sysdatabases where name like "
         "N'qxdata[_]0[%][_][[]1''[_][0-9][0-9][0-9][0-9]' or name like N'QXMeta[_]0[%][_][[]1'''"},
        {sql::yearDatabases("001", "20_0"),
         "select name,filename from master..sysdatabases where name like N'qxdata[_]001[_]20[_]0'"},
        {sql::markYearDeleted("001", "2010 or 1=1"),
         "UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='001' AND iyear='2010 or 1=1'"},
        {sql::deleteAccountRows("账套 表", "order", "001"),
         "delete QXSystem..[账套 表] where [order]='001'"},
        {sql::plusDatabase("q'x"),
         "select name,filename from master..sysdatabases where name=N'q''x'"},
        {sql::plusDatabasesOfAccount("0'1"),
         "select dsname from QXTSystem..EAP_Account where cAcc_Num='0''1'"},
        {sql::backupDatabase("a]b", "D:\\it's\\a]b_1.bak", false),
         "BACKUP DATABASE [a]]b] TO DISK = N'D:\\it''s\\a]b_1.bak' WITH COPY_ONLY, CHECKSUM, INIT, "
         "STATS = 10"},
        {sql::verifyBackup("D:\\it's.bak", true),
         "RESTORE VERIFYONLY FROM DISK = N'D:\\it''s.bak' WITH STATS = 10"},
        {sql::databaseStatus("it's"), "select DATABASEPROPERTYEX(N'it''s','Status') as status"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(BackupFile, FolderSeparatorStampAndNamesAFileCanHold) {
    const std::vector<StatementCase> cases = {
        {BackupFilePath("D:\\Bak\\", "qxdata_001_2010", "20240102_030405"),
         "D:\\Bak\\qxdata_001_2010_20240102_030405.bak"},
        {BackupFilePath("\\\\nas\\share", "财务数据", "20240102_030405"),
         "\\\\nas\\share\\财务数据_20240102_030405.bak"},
        {BackupFilePath("/var/opt/mssql/data/", "a/b:c*?", "20240102_030405"),
         "/var/opt/mssql/data/a_b_c___20240102_030405.bak"},
        {BackupFilePath(" C:\\ ", "my db", "20240102_030405"), "C:\\my db_20240102_030405.bak"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

using detail::ForeignKey;
using detail::OrderChildrenFirst;
using detail::TableColumn;

std::vector<std::string> tablesOf(const std::vector<TableColumn>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.table + "." + row.column);
    return out;
}

TEST(TableOrder, ChildrenComeBeforeTheTablesTheyReferTo) {
    const std::vector<TableColumn> rows = {{"UA_Project", "cAcc_Id"},
                                           {"UA_Log", "accid"},
                                           {"UA_ProjectItem", "cAcc_Id"},
                                           {"UA_Item2", "x"},
                                           {"ua_project", "accid"}};
    // UA_Item2 refers to UA_ProjectItem, which refers to UA_Project; UA_Account and a
    // self-reference are not among the discovered tables or change nothing.
    const std::vector<ForeignKey> keys = {{"UA_ProjectItem", "UA_PROJECT"},
                                          {"UA_Item2", "UA_ProjectItem"},
                                          {"UA_Project", "UA_Account"},
                                          {"UA_Log", "UA_Log"}};
    EXPECT_EQ(tablesOf(OrderChildrenFirst(rows, keys)),
              (std::vector<std::string>{"UA_Log.accid", "UA_Item2.x", "UA_ProjectItem.cAcc_Id",
                                        "UA_Project.cAcc_Id", "ua_project.accid"}));
}

TEST(TableOrder, ServerOrderStaysWithoutKeysAndCyclesDoNotLoseTables) {
    const std::vector<TableColumn> rows = {{"B", "c"}, {"A", "c"}, {"C", "c"}};
    EXPECT_EQ(tablesOf(OrderChildrenFirst(rows, {})),
              (std::vector<std::string>{"B.c", "A.c", "C.c"}));
    const auto cyclic = OrderChildrenFirst(rows, {{"A", "B"}, {"B", "A"}});
    EXPECT_EQ(cyclic.size(), 3u);
}

TEST(AccountFolder, IsTheZtFolderOfTheAccount) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/data/ZT001/2010/qxdata_001_2010.mdf", "/srv/data/ZT001/"},
        {"D:\\UFDATA\\zt001\\2010\\qxdata_001_2010.mdf", "D:\\UFDATA\\zt001\\"},
        {"/srv/data/ZT001/QXMeta_001.mdf", "/srv/data/ZT001/"},
        {"/srv/data/qxdata_001_2010.mdf", ""},  // no ZT folder: nothing to remove
        {"/srv/ZTransfer/ZT0012/x.mdf", ""},    // only a folder named exactly ZT<account>
        {"/srv/ZT002/ZT001/2010/x.mdf", "/srv/ZT002/ZT001/"},
    };
    for (const auto& [file, folder] : cases)
        EXPECT_EQ(detail::accountFolderOf(file, "001"), folder) << file;
}

}  // namespace
}  // namespace qk::deletion
