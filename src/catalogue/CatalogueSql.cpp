#include "catalogue/CatalogueSql.h"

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
    return "Select distinct '' as 选择,"
           " case when cacc_id is null then substring(name,8,3) else cacc_id end as 账套号,"
           " case when cacc_id is null then '' else cacc_name end as 账套名称,"
           " case when cacc_id is null then '系统管理控制之外' when name is null then "
           "'物理数据库丢失' else '正常' end as 状态"
           " from master..sysdatabases"
           " full join qxsystem..ua_account on name like 'qxdata_'+cacc_id+'_[12][0-9][0-9][0-9]'"
           " where name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or cacc_id is not null"
           " order by case when cacc_id is null then substring(name,8,3) else cacc_id end";
}

namespace {

std::string yearStatement(const std::string& account) {
    return "Select distinct '' as 选择,"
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
           " where b.bisdelete=0 and (name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or "
           "b.cacc_id is not null) and (isnull(b.cacc_id,'') like '" +
           account +
           "')"
           " order by case when b.cacc_id is null then substring(name,8,3) else b.cacc_id "
           "end,b.iyear";
}

std::string spanStatement(const std::string& account) {
    return "select distinct 选择,账套号,账套名称,年度,状态,路径 from ("
           " select distinct '' as 选择, "
           " case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,"
           " case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,"
           " cast(b.ibeginyear as varchar(4))+'-'+case when iendyear is null then "
           "cast(d.ieyear as varchar(4)) else cast(b.iendyear as varchar(4)) end as 年度,"
           " case when b.cacc_id is null then '系统管理控制之外' when name is null then "
           "'物理数据库丢失' else '正常' end as 状态,"
           " case when a.filename is null then '' else a.filename end as 路径,"
           " b.ibeginyear as 开始年度,"
           " case when b.iendyear is null then d.ieyear else b.iendyear end 结束年度"
           " from master..sysdatabases as a"
           " full join qxsystem..UA_AccountDatabase as b on a.name=b.cdatabase"
           " left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id"
           " left join (select cacc_id,min(iyear) as ibyear,max(iyear) as ieyear from "
           "qxsystem..ua_period group by cacc_id) as d on b.cacc_id=d.cacc_id"
           " where (name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or b.cacc_id is not "
           "null))as a "
           " Inner Join"
           " (select distinct cAcc_Id,iYear from qxsystem..UA_Period where bIsDelete=0) as b"
           " on a.账套号=b.cAcc_Id"
           " where b.iYear between a.开始年度 and a.结束年度 and (isnull(账套号,'') like '" +
           account +
           "')"
           " order by 账套号,年度";
}

}  // namespace

std::string AccountYearCatalogueStatement(const std::string& account, bool v9n) {
    return v9n ? spanStatement(account) : yearStatement(account);
}

std::string AccountFilterStatement() {
    return "select '['+cAcc_Id+']'+cAcc_Name as Acc from qxsystem..ua_account order by cAcc_Id";
}

}  // namespace qk::catalogue
