/*
 * Holds the SQL text of the catalogue, account-discovery and year-column queries as raw string
 * constants, with Chinese column aliases and status labels such as 正常 (normal), 物理数据库丢失 (physical
 * database missing) and 系统管理控制之外 (outside system-management control). The two account-year
 * statements are each split into a head and a tail. A caller joins head, account code pattern and
 * tail, so the code lands inside a `like '...'` literal. For that to work, each head ends with an
 * open quote and each tail first closes that quote and the parenthesised condition before adding
 * its `order by`. The other constants stand alone and share no state.
 */
#pragma once
// The catalogue, discovery and year-column statements exactly as the tool sends them.

namespace standin::tsql::testing {

// The inner query appends one label and a trailing backslash for each DATABASEPROPERTY flag that
// is 1, and isnull treats a NULL property as not set. The outer query then drops the final
// backslash, or shows 正常 when no flag added anything. For example, single user plus offline gives
// '单用户\脱机\', which `left(状态,len(状态)-1)` turns into '单用户\脱机'. The system databases in the name list
// never appear.
inline const char* const kLoadDbSql =
    R"q(select '' as 选择,数据库,case when right(状态,1)='\' then left(状态,len(状态)-1) else '正常' end as 状态,路径 from ()q"
    R"q( select a.name as 数据库,)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsReadOnly'),0)=1 then '只读\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsSingleUser'),0)=1 then '单用户\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 then '置疑\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsEmergencyMode'),0)=1 then '紧急\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 then '只读\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsDetached'),0)=1 then '脱机\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsDboOnly'),0)=1 then 'DBO\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsInLoad'),0)=1 then '装载\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsInRecovery'),0)=1 then '恢复\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsOffline'),0)=1 then '脱机\' else '' end+)q"
    R"q( case when isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1 then '可疑\' else '' end as 状态,)q"
    R"q( a.filename as 路径)q"
    R"q( from master..sysdatabases as a)q"
    R"q( where name not in ('master','model','msdb','Northwind','pubs','tempdb'))as a)q"
    R"q( order by 数据库 )q";

// The full join keeps both a database with no EAP_Account row and an account whose dsname matches
// no database. The first case has b.dsname NULL and gets 系统管理控制之外. The second has name NULL and
// gets 物理数据库丢失. Unregistered rows have a NULL sort key, which SQL Server sorts ahead of every
// account number.
inline const char* const kLoadDbPn =
    R"q( Select distinct '' as 选择,)q"
    R"q( a.name as 数据库,)q"
    R"q( case when b.dsname is null then null else b.cacc_num end as 账套号,)q"
    R"q( case when b.dsname is null then null else b.cacc_name end as 账套名称,)q"
    R"q( b.iyear as 开始年度,)q"
    R"q( case when b.dsname is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态,)q"
    R"q( case when a.filename is null then '' else a.filename end as 路径)q"
    R"q( from master..sysdatabases as a)q"
    R"q( full join QXTSystem..EAP_Account as b on a.name=b.dsname)q"
    R"q( where a.name like 'qxtdata%' or b.dsname is not null)q"
    R"q( order by case when b.dsname is null then null else b.cacc_num end)q";

// The join matches a database to an account by pattern, so 'qxdata_001_2010' and 'qxdata_001_2011'
// both join account 001, and distinct folds them into one row. For a database with no account,
// substring(name,8,3) takes characters 8 to 10 as the code. For example, 'qxdata_005_2012' gives
// '005'.
inline const char* const kLoadDbQx =
    R"q(Select distinct '' as 选择,)q"
    R"q( case when cacc_id is null then substring(name,8,3) else cacc_id end as 账套号,)q"
    R"q( case when cacc_id is null then '' else cacc_name end as 账套名称,)q"
    R"q( case when cacc_id is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态)q"
    R"q( from master..sysdatabases)q"
    R"q( full join qxsystem..ua_account on name like 'qxdata_'+cacc_id+'_[12][0-9][0-9][0-9]')q"
    R"q( where name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or cacc_id is not null)q"
    R"q( order by case when cacc_id is null then substring(name,8,3) else cacc_id end)q";

// The first branch finds user tables (xtype 'U') with a column named like an account id, excluding
// UA_Account itself. The second finds tables whose foreign key points at UA_Account.cAcc_Id. The
// second branch compares only the first key column pair (fkey1/rkey1). Union removes a table found
// by both branches, so each table and column pair appears once.
inline const char* const kDiscovery =
    R"q(select b.name as ctable,a.name ccol from QXSystem..syscolumns as a )q"
    R"q( inner join QXSystem..sysobjects as b on a.id=b.id)q"
    R"q( where b.xtype='U' and a.name in('cacc_id' ,'accid','caccid','accountid') and b.name not in('UA_Account'))q"
    R"q( Union)q"
    R"q( select b.Name as ctable,c.Name as ccol)q"
    R"q( From QXSystem..sysreferences as sysreferences)q"
    R"q( Inner Join QXSystem..sysobjects A ON sysreferences.constid=A.Id)q"
    R"q( Inner Join QXSystem..sysobjects B ON B.id=sysreferences.fkeyid)q"
    R"q( Inner Join QXSystem..syscolumns as C on C.ID=B.ID and sysreferences.fkey1=C.colorder)q"
    R"q( Inner Join QXSystem..sysobjects as D on d.id=sysreferences.rkeyid)q"
    R"q( Inner Join QXSystem..syscolumns as E on D.ID=E.ID and sysreferences.rkey1=E.colorder)q"
    R"q( where b.xtype='U' and D.Name='UA_Account' and E.Name='cAcc_Id')q";

// Runs the same discovery union as a derived table, then lists every column of each found table
// whose name contains 'year'. The result is limited to UA_BackupPlans and ua_task. The where
// clause tests y.name, so rows where the left joins found no column are filtered out.
inline const char* const kYearColumns =
    R"q(select a.ctable,a.ccol as cacc,y.name as cyear from)q"
    R"q( ()q"
    R"q( select b.name as ctable,a.name ccol from qxsystem..syscolumns as a inner join qxsystem..sysobjects as b on a.id=b.id)q"
    R"q( where b.xtype='U' and a.name in('cacc_id' ,'accid','caccid','accountid') and b.name not in('UA_Account'))q"
    R"q( Union)q"
    R"q( select b.Name as ctable,c.Name as ccol)q"
    R"q( From qxsystem..sysreferences as sysreferences)q"
    R"q( Inner Join qxsystem..sysobjects A ON sysreferences.constid=A.Id)q"
    R"q( Inner Join qxsystem..sysobjects B ON B.id=sysreferences.fkeyid)q"
    R"q( Inner Join qxsystem..syscolumns as C on C.ID=B.ID and sysreferences.fkey1=C.colorder)q"
    R"q( Inner Join qxsystem..sysobjects as D on d.id=sysreferences.rkeyid)q"
    R"q( Inner Join qxsystem..syscolumns as E on D.ID=E.ID and sysreferences.rkey1=E.colorder)q"
    R"q( where b.xtype='U' and D.Name='UA_Account' and E.Name='cAcc_Id')q"
    R"q( ) as a)q"
    R"q( left join qxsystem..sysobjects as x on a.ctable=x.name)q"
    R"q( left join qxsystem..syscolumns as y on x.id=y.id)q"
    R"q( where y.name like '%year%' and a.ctable in ('UA_BackupPlans','ua_task'))q";

// Followed by the account code and kLoadDbQxYearTail.
inline const char* const kLoadDbQxYearHead =
    R"q(Select distinct '' as 选择,)q"
    R"q( case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,)q"
    R"q( case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,)q"
    R"q( b.iyear as 年度,)q"
    R"q( case when b.cacc_id is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态,)q"
    R"q( case when a.filename is null then '' else a.filename end as 路径)q"
    R"q( from master..sysdatabases as a)q"
    R"q( full join qxsystem..ua_period as b on name='qxdata_'+b.cacc_id+'_'+cast(b.iyear as varchar(4)))q"
    R"q( left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id)q"
    R"q( where b.bisdelete=0 and (name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or b.cacc_id is not null) and (isnull(b.cacc_id,'') like ')q";
// Closes the like literal and the parenthesis the head opened, then sorts by account code and
// year. The head builds the database name from 'qxdata_', the period's account code and its year.
// It keeps only periods with bisdelete=0, so a deleted year such as 002:2013 never appears.
inline const char* const kLoadDbQxYearTail =
    R"q('))q"
    R"q( order by case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end,b.iyear)q";

// Followed by the account code and kLoadDbQxYearV9nTail.
inline const char* const kLoadDbQxYearV9nHead =
    R"q(select distinct 选择,账套号,账套名称,年度,状态,路径 from ()q"
    R"q( select distinct '' as 选择, )q"
    R"q( case when b.cacc_id is null then substring(name,8,3) else b.cacc_id end as 账套号,)q"
    R"q( case when b.cacc_id is null then '' else c.cacc_name end as 账套名称,)q"
    R"q( cast(b.ibeginyear as varchar(4))+'-'+case when iendyear is null then cast(d.ieyear as varchar(4)) else cast(b.iendyear as varchar(4)) end as 年度,)q"
    R"q( case when b.cacc_id is null then '系统管理控制之外' when name is null then '物理数据库丢失' else '正常' end as 状态,)q"
    R"q( case when a.filename is null then '' else a.filename end as 路径,)q"
    R"q( b.ibeginyear as 开始年度,)q"
    R"q( case when b.iendyear is null then d.ieyear else b.iendyear end 结束年度)q"
    R"q( from master..sysdatabases as a)q"
    R"q( full join qxsystem..UA_AccountDatabase as b on a.name=b.cdatabase)q"
    R"q( left join qxsystem..ua_account as c on b.cacc_id=c.cacc_id)q"
    R"q( left join (select cacc_id,min(iyear) as ibyear,max(iyear) as ieyear from qxsystem..ua_period group by cacc_id) as d on b.cacc_id=d.cacc_id)q"
    R"q( where (name like 'qxdata_[0-9][0-9][0-9]_[12][0-9][0-9][0-9]' or b.cacc_id is not null))as a )q"
    R"q( Inner Join)q"
    R"q( (select distinct cAcc_Id,iYear from qxsystem..UA_Period where bIsDelete=0) as b)q"
    R"q( on a.账套号=b.cAcc_Id)q"
    R"q( where b.iYear between a.开始年度 and a.结束年度 and (isnull(账套号,'') like ')q";
// Closes the like literal and the head's parenthesis, then sorts by code and the 'begin-end' year
// text. In the head, each UA_AccountDatabase row gives a span whose end is iendyear, or the
// account's latest period year when iendyear is NULL. The inner join with non-deleted periods
// keeps spans holding at least one live year. The outer distinct then collapses the repeats that
// join makes.
inline const char* const kLoadDbQxYearV9nTail =
    R"q('))q"
    R"q( order by 账套号,年度)q";

}  // namespace standin::tsql::testing
