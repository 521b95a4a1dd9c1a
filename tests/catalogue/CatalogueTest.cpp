#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueSql.h"

namespace qk::catalogue {
namespace {

TEST(Catalogue, TypeAndFilterChooseTheLoader) {
    struct Case {
        const char* type;
        const char* filter;
        CatalogueKind kind;
        const char* account;
    } cases[] = {
        {"P3|P6|V9", "全部", CatalogueKind::Accounts, "keep"},
        {"P6", "[001]示范账套一", CatalogueKind::AccountYears, "001"},
        {"V9", "", CatalogueKind::AccountYears, ""},  // empty account list
        {"P+", "[001]x", CatalogueKind::PlusAccounts, "keep"},
        {"SQL", "全部", CatalogueKind::Databases, "keep"},
        {"P", "全部", CatalogueKind::None, "keep"},
        {"sql", "全部", CatalogueKind::None, "keep"},
    };
    for (const auto& c : cases) {
        std::string account = "keep";
        EXPECT_EQ(ChooseCatalogue(c.type, c.filter, account), c.kind) << c.type << c.filter;
        EXPECT_EQ(account, c.account) << c.type << c.filter;
    }
}

TEST(Catalogue, MajorVersionFromTheVersionText) {
    EXPECT_EQ(MajorVersionFromText("SQL Server 2000 SP4 标准版"), 8);
    EXPECT_EQ(MajorVersionFromText("SQL Server 2005 SP2 企业版"), 9);
    EXPECT_EQ(MajorVersionFromText("SQL Server 2008  开发版"), 10);
    EXPECT_EQ(MajorVersionFromText("11.0.2100.60. Enterprise Edition (64-bit)"), 11);
    EXPECT_EQ(MajorVersionFromText("16.0.1000.6. Developer Edition"), 16);
    EXPECT_EQ(MajorVersionFromText(""), 0);
}

TEST(Catalogue, LegacyDatabaseStatementIsSentAsWritten) {
    const std::string expected =
        "select '' as 选择,数据库,case when right(状态,1)='\\' then left(状态,len(状态)-1) else "
        "'正常' end as 状态,路径 from ( select a.name as 数据库, case when "
        "isnull(DATABASEPROPERTY(name,'IsReadOnly'),0)=1 then '只读\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsSingleUser'),0)=1 then '单用户\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 then '置疑\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsEmergencyMode'),0)=1 then '紧急\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 then '只读\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsDetached'),0)=1 then '脱机\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsDboOnly'),0)=1 then 'DBO\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsInLoad'),0)=1 then '装载\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsInRecovery'),0)=1 then '恢复\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsOffline'),0)=1 then '脱机\\' else '' end+ case when "
        "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1 then '可疑\\' else '' end as 状态, "
        "a.filename as 路径 from master..sysdatabases as a where name not in "
        "('master','model','msdb','Northwind','pubs','tempdb'))as a order by 数据库 ";
    EXPECT_EQ(SqlCatalogueStatement(10), expected);
    EXPECT_EQ(SqlCatalogueStatement(11).find("DATABASEPROPERTY"), std::string::npos);
}

TEST(Catalogue, SelectedCountCountsOnlyExactTicks) {
    Grid grid;
    grid.rows = {{"选择", "数据库"}, {"Y", "a"}, {"", "b"}, {"y", "c"}, {"Y ", "d"}, {"Y", "e"}};
    EXPECT_EQ(SelectedCount(grid), 2);
    grid.rows.resize(1);
    EXPECT_EQ(SelectedCount(grid), 0);
}

}  // namespace
}  // namespace qk::catalogue
