#include "catalogue/CatalogueSql.h"

#include "db/SqlText.h"

namespace qk::catalogue {
namespace {

// The state word of a flag in the order the grid shows them.
struct StateFlag {
    const char* property;   // DATABASEPROPERTY flag
    const char* condition;  // the same test on sys.databases (aliased a), for 2012 on
    const char* word;
};

constexpr StateFlag kStateFlags[] = {
    {"IsReadOnly", "a.is_read_only=1", "只读"},
    {"IsSingleUser", "a.user_access=1", "单用户"},
    {"IsShutdown", "a.state=3", "置疑"},
    {"IsEmergencyMode", "a.state=5", "紧急"},
    {"IsInStandBy", "a.is_in_standby=1", "只读"},
    {"IsDetached", nullptr, "脱机"},  // a detached database has no row at all
    {"IsDboOnly", "a.user_access=2", "DBO"},
    {"IsInLoad", "a.state=1", "装载"},
    {"IsInRecovery", "a.state=2", "恢复"},
    {"IsOffline", "a.state=6", "脱机"},
    {"IsSuspect", "a.state=4", "可疑"},
};

const char* const kOuterSelect =
    "select '' as 选择,数据库,case when right(状态,1)='\\' then left(状态,len(状态)-1) else "
    "'正常' end as 状态,路径 from (";
// A year database of the ERP's own naming, "qxdata_" + three digits + "_" + year, with
// every "_" literal (a bare "_" would let qxdataX004Y2013 pass for account 004).
const char* const kYearDatabasePattern = "'qxdata[_][0-9][0-9][0-9][_][12][0-9][0-9][0-9]'";

const char* const kExcluded = "('master','model','msdb','Northwind','pubs','tempdb')";

std::string legacyStatement() {
    std::string sql = kOuterSelect;
    sql += " select a.name as 数据库,";
    const size_t count = std::size(kStateFlags);
    for (size_t i = 0; i < count; ++i) {
        const StateFlag& flag = kStateFlags[i];
        sql += std::string(" case when isnull(DATABASEPROPERTY(name,'") + flag.property +
               "'),0)=1 then '" + flag.word + "\\' else '' end";
        sql += i + 1 < count ? "+" : " as 状态,";
    }
    sql += " a.filename as 路径";
    sql += " from master..sysdatabases as a";
    sql += std::string(" where name not in ") + kExcluded + ")as a";
    sql += " order by 数据库 ";
    return sql;
}

std::string currentStatement() {
    std::string sql = kOuterSelect;
    sql += " select a.name as 数据库,";
    for (const StateFlag& flag : kStateFlags) {
        if (!flag.condition) continue;
        sql += std::string(" case when ") + flag.condition + " then '" + flag.word +
               "\\' else '' end+";
    }
    sql.back() = ' ';
    sql += "as 状态,";
    sql += " b.filename as 路径";
    sql += " from sys.databases as a left join master..sysdatabases as b on a.name=b.name";
    sql += std::string(" where a.name not in ") + kExcluded + ")as a";
    sql += " order by 数据库 ";
    return sql;
}

}  // namespace

std::string SqlCatalogueStatement(int majorVersion) {
    return majorVersion >= 11 ? currentStatement() : legacyStatement();
}

std::string PlusCatalogueStatement() {
    return " Select distinct '' as 选择,"
           " a.name as 数据库,"
           " case when b.dsname is null then null else b.cacc_num end as 账套号,"
           " case when b.dsname is null then null else b.cacc_name end as 账套名称,"
           " b.iyear as 开始年度,"
           " case when b.dsname is null then '系统管理控制之外' when name is null then "
           "'物理数据库丢失' else '正常' end as 状态,"
           " case when a.filename is null then '' else a.filename end as 路径"
           " from master..sysdatabases as a"
           " full join QXTSystem..EAP_Account as b on a.name=b.dsname"
           " where a.name like 'qxtdata%' or b.dsname is not null"
           " order by case when b.dsname is null then null else b.cacc_num end";
}

std::string AccountCatalogueStatement() {
    return std::string(
               "Select distinct '' as 选择,"
               " case when cacc_id is null then substring(name,8,3) else cacc_id end as 账套号,"
               " case when cacc_id is null then '' else cacc_name end as 账套名称,"
               " case when cacc_id is null then '系统管理控制之外' when name is null then "
               "'物理数据库丢失' else '正常' end as 状态"
               " from master..sysdatabases"
               // The name is compared whole: an account code holding "_" or "%" owns only its
               // own databases.
               " full join qxsystem..ua_account on name='qxdata_'+cacc_id+'_'+right(name,4)"
               " and right(name,4) like '[12][0-9][0-9][0-9]'"
               " where name like ") +
           kYearDatabasePattern +
           " or cacc_id is not null"
           " order by case when cacc_id is null then substring(name,8,3) else cacc_id end";
}

namespace {

std::string yearStatement(const std::string& account) {
    return std::string(
               "Select distinct '' as 选择,"
               " case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,"
               " case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,"
               " b.iyear as 年度,"
               " case when b.cacc_id is null then '系统管理控制之外' when name is null then "
               "'物理数据库丢失' else '正常' end as 状态,"
               " case when a.filename is null then '' else a.filename end as 路径"
               " from master..sysdatabases as a"
               " full join qxsystem..ua_period as b on "
               "name='qxdata_'+b.cacc_id+'_'+cast(b.iyear as varchar(4))"
               " left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id"
               " where b.bisdelete=0 and (name like ") +
           kYearDatabasePattern +
           " or b.cacc_id is not null) and (isnull(b.cacc_id,'')=" + db::quoteLiteral(account) +
           ")"
           " order by case when b.cacc_id is null then substring(name,8,3) else b.cacc_id "
           "end,b.iyear";
}

// The V9N layout: one row per account database of UA_AccountDatabase. A span begins at
// its begin year and ends at its own end year, but never at or after the next span's
// begin year (it then ends the year before); an open span ends at the account's largest
// year that is not deleted. A database whose years are all deleted is still listed (it
// can be dropped) as "年度已全部删除"; a missing one only while it has years left.
std::string spanStatement(const std::string& account) {
    return "select '' as 选择,账套号,账套名称,"
           "cast(开始年度 as varchar(4))+'-'+cast(结束年度 as varchar(4)) as 年度,"
           " case when 数据库 is null then '物理数据库丢失' when 在用年度=0 then '" +
           std::string(kAllYearsDeleted) +
           "' else '正常' end as 状态,路径 from ("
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
           " where b.cacc_id=" +
           db::quoteLiteral(account) +
           ") as s) as t"
           " where 在用年度>0 or 数据库 is not null"
           " order by 开始年度";
}

}  // namespace

std::string AccountYearCatalogueStatement(const std::string& account, bool v9n) {
    return v9n ? spanStatement(account) : yearStatement(account);
}

std::string AccountFilterStatement() {
    return "select '['+cAcc_Id+']'+cAcc_Name as Acc from qxsystem..ua_account order by cAcc_Id";
}

}  // namespace qk::catalogue
