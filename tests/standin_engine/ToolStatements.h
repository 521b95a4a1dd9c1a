/*
 * Builds the tool's statement texts: listings of databases and registered accounts with a status
 * column, lookups and column checks used as guards, discovery of account and year columns, and the
 * deletes and updates the procedures send. Arguments are spliced straight into the text, inside
 * quotes or LIKE patterns, so a '%' or '_' in them acts as a wildcard. No statement is run here.
 */
#pragma once
// The statements the tool sends, built exactly as it builds them (fragments joined with
// nothing between them), so that the engine is tested on the very texts it receives.
#include <string>

namespace standin::testing::tool {

// The fixed 1=1 lets the condition follow an and; for example lookup("name","t","x='1'") gives
// select name from t where 1=1 and x='1'.
inline std::string lookup(const std::string& field, const std::string& table, const std::string& condition) {
    return "select " + field + " from " + table + " where 1=1 and " + condition;
}

// Returns one row, the table name, only when that table in db has a column of that name, and no
// row otherwise, which is what an empty check tests for.
inline std::string columnCheck(const std::string& db, const std::string& table, const std::string& column) {
    return "select a.name from " + db + "..sysobjects as a inner join " + db +
           "..syscolumns as b on a.id=b.id where a.name='" + table + "' and b.name='" + column + "'";
}

inline const std::string versionQuery =
    "SELECT  SERVERPROPERTY('productversion') as productversion,SERVERPROPERTY ('edition') as version";

// Yields a row only when qxsystem's UA_Task has an iBeginYear column.
inline const std::string variantQuery =
    "select b.name from qxsystem..sysobjects as a inner join qxsystem..syscolumns as b on a.id=b.id"
    " where a.name='UA_Task' and b.name='iBeginYear'";

inline const std::string loadSql =
    "select '' as 选择,数据库,case when right(状态,1)='\\' then left(状态,len(状态)-1) else '正常' end as 状态,路径 from ("
    " select a.name as 数据库,"
    " case when isnull(DATABASEPROPERTY(name,'IsReadOnly'),0)=1 then '只读\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsSingleUser'),0)=1 then '单用户\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 then '置疑\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsEmergencyMode'),0)=1 then '紧急\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 then '只读\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsDetached'),0)=1 then '脱机\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsDboOnly'),0)=1 then 'DBO\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsInLoad'),0)=1 then '装载\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsInRecovery'),0)=1 then '恢复\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsOffline'),0)=1 then '脱机\\' else '' end+"
    " case when isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1 then '可疑\\' else '' end as 状态,"
    " a.filename as 路径"
    " from master..sysdatabases as a"
    " where name not in ('master','model','msdb','Northwind','pubs','tempdb'))as a"
    " order by 数据库 ";

// The full join keeps both databases with no account row and accounts with no database. A null
// dsname gives the first status label, a null name the second, and anything else the third.
inline const std::string loadPn =
    " Select distinct '' as 选择,"
    " a.name as 数据库,"
    " case when b.dsname is null then null else b.cacc_num end as 账套号,"
    " case when b.dsname is null then null else b.cacc_name end as 账套名称,"
    " b.iyear as 开始年度,"
    " case when b.dsname is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态,"
    " case when a.filename is null then '' else a.filename end as 路径"
    " from master..sysdatabases as a"
    " full join QXTSystem..EAP_Account as b on a.name=b.dsname"
    " where a.name like 'qxtdata%' or b.dsname is not null"
    " order by case when b.dsname is null then null else b.cacc_num end";

// Databases are matched to accounts by a pattern in which the account number sits between qxdata_
// and a four-digit year starting with 1 or 2. For an unmatched database the number is read from
// characters 8 to 10, so qxdata_001_2020 gives 001. In LIKE the underscore also matches any single
// character.
inline const std::string loadQx =
    "Select distinct '' as 选择,"
    " case when cacc_id is null then substring(name,8,3) else cacc_id end as 账套号,"
    " case when cacc_id is null then '' else cacc_name end as 账套名称,"
    " case when cacc_id is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态"
    " from master..sysdatabases"
    " full join qxsystem..ua_account on name like 'qxdata_'+cacc_id+'_[12][0-9][0-9][0-9]'"
    " where name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or cacc_id is not null"
    " order by case when cacc_id is null then substring(name,8,3) else cacc_id end";

// The account goes into a LIKE pattern, so '%' lists every account. Each database is matched to a
// period row by the exact name qxdata_<account>_<year>.
inline std::string loadQxYear(const std::string& acc) {
    return "Select distinct '' as 选择,"
           " case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,"
           " case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,"
           " b.iyear as 年度,"
           " case when b.cacc_id is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态,"
           " case when a.filename is null then '' else a.filename end as 路径"
           " from master..sysdatabases as a"
           " full join qxsystem..ua_period as b on name='qxdata_'+b.cacc_id+'_'+cast(b.iyear as varchar(4))"
           " left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id"
           " where b.bisdelete=0 and (name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or b.cacc_id is not null) and (isnull(b.cacc_id,'') like '" +
           acc + "')"
           " order by case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end,b.iyear";
}

// The inner query gives each database in UA_AccountDatabase a year range that ends at iendyear or,
// when that is null, at the account's latest period year. The outer join keeps it only when an
// undeleted period year lies in that range. For example, ibeginyear 2019 with no iendyear and
// periods up to 2021 gives the text 2019-2021, and distinct folds the rows, one per matching
// period, into one.
inline std::string loadQxYearV9n(const std::string& acc) {
    return "select distinct 选择,账套号,账套名称,年度,状态,路径 from ("
           " select distinct '' as 选择, "
           " case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,"
           " case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,"
           " cast(b.ibeginyear as varchar(4))+'-'+case when iendyear is null then cast(d.ieyear as varchar(4)) else cast(b.iendyear as varchar(4)) end as 年度,"
           " case when b.cacc_id is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态,"
           " case when a.filename is null then '' else a.filename end as 路径,"
           " b.ibeginyear as 开始年度,"
           " case when b.iendyear is null then d.ieyear else b.iendyear end 结束年度"
           " from master..sysdatabases as a"
           " full join qxsystem..UA_AccountDatabase as b on a.name=b.cdatabase"
           " left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id"
           " left join (select cacc_id,min(iyear) as ibyear,max(iyear) as ieyear from qxsystem..ua_period group by cacc_id) as d on b.cacc_id=d.cacc_id"
           " where (name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or b.cacc_id is not null))as a "
           " Inner Join"
           " (select distinct cAcc_Id,iYear from qxsystem..UA_Period where bIsDelete=0) as b"
           " on a.账套号=b.cAcc_Id"
           " where b.iYear between a.开始年度 and a.结束年度 and (isnull(账套号,'') like '" +
           acc + "')"
           " order by 账套号,年度";
}

// With rollback immediate, other sessions' open work is rolled back so the database can switch to
// single user at once.
inline std::string singleUser(const std::string& name) {
    return "alter database " + name + " set single_user with rollback immediate ";
}

inline std::string dboOnly(const std::string& name) {
    return "sp_dboption '" + name + " ','dbo use only','true'";
}

inline std::string dropDatabase(const std::string& name) { return "drop database " + name; }

inline std::string accountTables(const std::string& db) {
    // The first half finds user tables other than UA_Account that have one of four account column
    // names. The second finds tables whose first foreign key column refers to UA_Account.cAcc_Id.
    // Union drops pairs found by both.
    return "select b.name as ctable,a.name ccol from " + db + "..syscolumns as a "
           " inner join " + db + "..sysobjects as b on a.id=b.id"
           " where b.xtype='U' and a.name in('cacc_id' ,'accid','caccid','accountid') and b.name not in('UA_Account')"
           " Union"
           " select b.Name as ctable,c.Name as ccol"
           " From " + db + "..sysreferences as sysreferences"
           " Inner Join " + db + "..sysobjects A ON sysreferences.constid=A.Id"
           " Inner Join " + db + "..sysobjects B ON B.id=sysreferences.fkeyid"
           " Inner Join " + db + "..syscolumns as C on C.ID=B.ID and sysreferences.fkey1=C.colorder"
           " Inner Join " + db + "..sysobjects as D on d.id=sysreferences.rkeyid"
           " Inner Join " + db + "..syscolumns as E on D.ID=E.ID and sysreferences.rkey1=E.colorder"
           " where b.xtype='U' and D.Name='UA_Account' and E.Name='cAcc_Id'";
}

// Runs the same account column discovery on qxsystem, then pairs UA_BackupPlans and ua_task with
// their columns whose name contains year, giving rows of table, account column and year column.
// Despite the left join, the where on y.name drops tables with no such column.
inline const std::string yearColumns =
    "select a.ctable,a.ccol as cacc,y.name as cyear from"
    " ("
    " select b.name as ctable,a.name ccol from qxsystem..syscolumns as a inner join qxsystem..sysobjects as b on a.id=b.id"
    " where b.xtype='U' and a.name in('cacc_id' ,'accid','caccid','accountid') and b.name not in('UA_Account')"
    " Union"
    " select b.Name as ctable,c.Name as ccol"
    " From qxsystem..sysreferences as sysreferences"
    " Inner Join qxsystem..sysobjects A ON sysreferences.constid=A.Id"
    " Inner Join qxsystem..sysobjects B ON B.id=sysreferences.fkeyid"
    " Inner Join qxsystem..syscolumns as C on C.ID=B.ID and sysreferences.fkey1=C.colorder"
    " Inner Join qxsystem..sysobjects as D on d.id=sysreferences.rkeyid"
    " Inner Join qxsystem..syscolumns as E on D.ID=E.ID and sysreferences.rkey1=E.colorder"
    " where b.xtype='U' and D.Name='UA_Account' and E.Name='cAcc_Id'"
    " ) as a"
    " left join qxsystem..sysobjects as x on a.ctable=x.name"
    " left join qxsystem..syscolumns as y on x.id=y.id"
    " where y.name like '%year%' and a.ctable in ('UA_BackupPlans','ua_task')";

inline const std::string cleanBackupPlan =
    "delete from QXSystem..UA_BackupPlan WHERE cPlan_Id not in (select cPlan_Id FROM QXSystem..UA_BackupPlans)";
// Only logs with taskstate 1 whose task no longer exists are removed.
inline const std::string cleanTaskLog =
    "delete from QXSystem..ua_tasklog where taskstate=1 and ctaskid not in (select ctaskid from QXSystem..ua_task)";

inline std::string accountDatabases(const std::string& acc) {
    // Matches every qxdata database of the account, whatever its year, plus its QXMeta database.
    return "select name,filename from master..sysdatabases where name like 'qxdata_" + acc +
           "_%' or name like 'QXMeta_" + acc + "'";
}

inline std::string yearDatabases(const std::string& acc, const std::string& year) {
    return "select name,filename from master..sysdatabases where name like 'qxdata_" + acc + "_" + year + "'";
}

inline std::string markYear(const std::string& acc, const std::string& year) {
    // The year is spliced in without quotes, as a number.
    return "UPDATE QXSystem..UA_Period SET bIsDelete=1 WHERE cAcc_Id='" + acc + "' AND iyear=" + year;
}

}  // namespace standin::testing::tool
