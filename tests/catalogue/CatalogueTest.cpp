/*
 * Checks, without a server, how a catalogue kind and account code are chosen from the type and
 * filter texts, how a major version is read from version text, and that each statement builder
 * returns its text character for character. The expected statements are spelled out in full, so
 * any change to a builder's spacing, quoting or column order fails here before it reaches a
 * server. SelectedCount is checked on hand-built grids.
 */
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueSql.h"

namespace qk::catalogue {
namespace {

// The account starts as "keep"; a kind that does not need an account must leave it untouched. A
// bracketed code such as "[001]示范账套一" gives account 001, and 全部 keeps the account view. Type
// matching is exact: "sql" and a bare "P" give None.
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
        // Reset for every case, so a case that expects "keep" proves the account was not written.
        std::string account = "keep";
        EXPECT_EQ(ChooseCatalogue(c.type, c.filter, account), c.kind) << c.type << c.filter;
        EXPECT_EQ(account, c.account) << c.type << c.filter;
    }
}

// Release names map to their numbers (2000→8, 2005→9, 2008→10), a numeric version gives its
// leading number, and empty text gives 0.
TEST(Catalogue, MajorVersionFromTheVersionText) {
    EXPECT_EQ(MajorVersionFromText("SQL Server 2000 SP4 标准版"), 8);
    EXPECT_EQ(MajorVersionFromText("SQL Server 2005 SP2 企业版"), 9);
    EXPECT_EQ(MajorVersionFromText("SQL Server 2008  开发版"), 10);
    EXPECT_EQ(MajorVersionFromText("11.0.2100.60. Enterprise Edition (64-bit)"), 11);
    EXPECT_EQ(MajorVersionFromText("16.0.1000.6. Developer Edition"), 16);
    EXPECT_EQ(MajorVersionFromText(""), 0);
}

TEST(Catalogue, LegacyDatabaseStatementIsSentAsWritten) {
    // Each "\\" in these literals is one backslash. The outer select drops the trailing backslash
    // with left(状态,len(状态)-1), so "单用户\脱机\" becomes "单用户\脱机", and an empty flag string becomes 正常.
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
    // From 11 on the statement must not use DATABASEPROPERTY at all.
    EXPECT_EQ(SqlCatalogueStatement(11).find("DATABASEPROPERTY"), std::string::npos);
}

// Every other catalogue statement, character for character. The texts are the ERP tools'
// own, except where the catalogue has been mended: every "_" of the fixed qxdata
// patterns in brackets, an account's databases joined by their whole name, the account
// code compared with "=" as a quoted literal, the V9N spans that never overlap, and the
// statement without DATABASEPROPERTY for SQL Server 2012 on.
TEST(Catalogue, StatementsAreSentAsWritten) {
    // Each "_" is bracketed so that LIKE matches a literal underscore: qxdata_001_2010 matches,
    // and qxdataX004Y2013 does not.
    const std::string yearPattern = "'qxdata[_][0-9][0-9][0-9][_][12][0-9][0-9][0-9]'";
    // Everything up to "isnull(b.cacc_id,'')=". The account code is appended as a quoted literal,
    // then accountYearsOrder closes the condition and adds the sort.
    const std::string accountYears =
        "Select distinct '' as 选择,"
        " case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,"
        " case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,"
        " b.iyear as 年度,"
        " case when b.cacc_id is null then '系统管理控制之外' when name is null then "
        "'物理数据库丢失'"
        " else '正常' end as 状态,"
        " case when a.filename is null then '' else a.filename end as 路径"
        " from master..sysdatabases as a"
        " full join qxsystem..ua_period as b on name='qxdata_'+b.cacc_id+'_'+cast(b.iyear as "
        "varchar(4))"
        " left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id"
        " where b.bisdelete=0 and (name like " +
        yearPattern +
        " or b.cacc_id is not null)"
        " and (isnull(b.cacc_id,'')=";
    const std::string accountYearsOrder =
        ") order by case when b.cacc_id is null then substring(name,8,3) else b.cacc_id "
        "end,b.iyear";
    // The end of a span is the next span's begin minus one when a later span exists and the end is
    // null or reaches it. Otherwise it is the stored end year, then the latest live period year,
    // then the latest period year, then the begin year. With spans beginning 2010 and 2012 and a
    // null end, the first ends at 2011. 在用年度 counts the undeleted periods inside the span.
    const std::string spans =
        "select '' as 选择,账套号,账套名称,"
        "cast(开始年度 as varchar(4))+'-'+cast(结束年度 as varchar(4)) as 年度,"
        " case when 数据库 is null then '物理数据库丢失' when 在用年度=0 then '年度已全部删除'"
        " else '正常' end as 状态,路径 from ("
        " select s.*,(select count(*) from qxsystem..ua_period as p where p.cacc_id=s.账套号"
        " and p.bisdelete=0 and p.iyear between s.开始年度 and s.结束年度) as 在用年度 from ("
        " select b.cacc_id as 账套号,isnull(c.cacc_name,'') as 账套名称,"
        " b.ibeginyear as 开始年度,"
        " case when n.inext is not null and (b.iendyear is null or b.iendyear>=n.inext)"
        " then n.inext-1 when b.iendyear is not null then b.iendyear"
        " when d.ilive>=b.ibeginyear then d.ilive when d.iall>=b.ibeginyear then d.iall"
        " else b.ibeginyear end as 结束年度,"
        " a.name as 数据库,isnull(a.filename,'') as 路径"
        " from qxsystem..UA_AccountDatabase as b"
        " left join master..sysdatabases as a on a.name=b.cdatabase"
        " left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id"
        " left join (select cacc_id,max(case when bisdelete=0 then iyear end) as ilive,"
        "max(iyear) as iall from qxsystem..ua_period group by cacc_id) as d"
        " on b.cacc_id=d.cacc_id"
        " left join (select x.cacc_id,x.ibeginyear,min(y.ibeginyear) as inext"
        " from qxsystem..UA_AccountDatabase as x inner join qxsystem..UA_AccountDatabase as y"
        " on x.cacc_id=y.cacc_id and y.ibeginyear>x.ibeginyear"
        " group by x.cacc_id,x.ibeginyear) as n"
        " on b.cacc_id=n.cacc_id and b.ibeginyear=n.ibeginyear"
        " where b.cacc_id=";
    // Drops a span that has neither live years nor a database; a span with only a database left
    // shows as 年度已全部删除.
    const std::string spansOrder =
        ") as s) as t where 在用年度>0 or 数据库 is not null order by 开始年度";
    // Each case pairs a builder's output with its expected text; name labels a failure.
    const struct {
        const char* name;
        std::string built;
        std::string expected;
    } cases[] = {
        {"P+", PlusCatalogueStatement(),
         " Select distinct '' as 选择,"
         " a.name as 数据库,"
         " case when b.dsname is null then null else b.cacc_num end as 账套号,"
         " case when b.dsname is null then null else b.cacc_name end as 账套名称,"
         " b.iyear as 开始年度,"
         " case when b.dsname is null then '系统管理控制之外' when name is null then "
         "'物理数据库丢失'"
         " else '正常' end as 状态,"
         " case when a.filename is null then '' else a.filename end as 路径"
         " from master..sysdatabases as a"
         " full join QXTSystem..EAP_Account as b on a.name=b.dsname"
         " where a.name like 'qxtdata%' or b.dsname is not null"
         " order by case when b.dsname is null then null else b.cacc_num end"},
        {"accounts", AccountCatalogueStatement(),
         "Select distinct '' as 选择,"
         " case when cacc_id is null then substring(name,8,3) else cacc_id end as 账套号,"
         " case when cacc_id is null then '' else cacc_name end as 账套名称,"
         " case when cacc_id is null then '系统管理控制之外' when name is null then "
         "'物理数据库丢失'"
         " else '正常' end as 状态"
         " from master..sysdatabases"
         " full join qxsystem..ua_account on name='qxdata_'+cacc_id+'_'+right(name,4)"
         " and right(name,4) like '[12][0-9][0-9][0-9]'"
         " where name like " +
             yearPattern +
             " or cacc_id is not null"
             " order by case when cacc_id is null then substring(name,8,3) else cacc_id end"},
        {"years", AccountYearCatalogueStatement("001", false),
         accountYears + "'001'" + accountYearsOrder},
        {"years of 0'1", AccountYearCatalogueStatement("0'1", false),
         accountYears + "'0''1'" + accountYearsOrder},
        {"V9N", AccountYearCatalogueStatement("001", true), spans + "'001'" + spansOrder},
        {"V9N of 0'1", AccountYearCatalogueStatement("0'1", true), spans + "'0''1'" + spansOrder},
        {"SQL from 2012 on", SqlCatalogueStatement(11),
         "select '' as 选择,数据库,case when right(状态,1)='\\' then left(状态,len(状态)-1) else "
         "'正常'"
         " end as 状态,路径 from ("
         " select a.name as 数据库,"
         " case when a.is_read_only=1 then '只读\\' else '' end+"
         " case when a.user_access=1 then '单用户\\' else '' end+"
         " case when a.state=3 then '置疑\\' else '' end+"
         " case when a.state=5 then '紧急\\' else '' end+"
         " case when a.is_in_standby=1 then '只读\\' else '' end+"
         " case when a.user_access=2 then 'DBO\\' else '' end+"
         " case when a.state=1 then '装载\\' else '' end+"
         " case when a.state=2 then '恢复\\' else '' end+"
         " case when a.state=6 then '脱机\\' else '' end+"
         " case when a.state=4 then '可疑\\' else '' end as 状态,"
         " b.filename as 路径"
         " from sys.databases as a left join master..sysdatabases as b on a.name=b.name"
         " where a.name not in ('master','model','msdb','Northwind','pubs','tempdb'))as a"
         " order by 数据库 "},
        {"account filter", AccountFilterStatement(),
         "select '['+cAcc_Id+']'+cAcc_Name as Acc from qxsystem..ua_account order by cAcc_Id"},
    };
    // Each mismatch is reported separately, labelled by the case name.
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
    // The statement changes only at 11: 16 gives the same text as 11, and 8 the same as 10.
    EXPECT_EQ(SqlCatalogueStatement(16), SqlCatalogueStatement(11));
    EXPECT_EQ(SqlCatalogueStatement(8), SqlCatalogueStatement(10));
}

// Only a cell exactly equal to "Y" counts. "y" and "Y " do not, and the header's 选择 cell is never
// counted, so 2 of the five data rows count. After resize(1) only the header is left, and the
// count is 0.
TEST(Catalogue, SelectedCountCountsOnlyExactTicks) {
    Grid grid;
    grid.rows = {{"选择", "数据库"}, {"Y", "a"}, {"", "b"}, {"y", "c"}, {"Y ", "d"}, {"Y", "e"}};
    EXPECT_EQ(SelectedCount(grid), 2);
    grid.rows.resize(1);
    EXPECT_EQ(SelectedCount(grid), 0);
}

}  // namespace
}  // namespace qk::catalogue
