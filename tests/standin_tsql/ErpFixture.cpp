/*
 * Builds the ERP-shaped fixture inside a Harness as SQLite tables: a master list of databases,
 * plus the qxsystem and qxtsystem databases, each with data tables and a small catalogue of
 * sysobjects, syscolumns and sysreferences. Each table is made through createTable with a database
 * and a table name, then filled by raw SQLite INSERTs that name it as database__table.
 * loadErpTables is the one entry point and loads master, qxsystem and qxtsystem in that order. The
 * catalogue rows have to match the created tables, because the deletion tests find tables, columns
 * and references only through them.
 */
#include "ErpFixture.h"

namespace standin::tsql::testing {
namespace {

// Every text column is declared with this collation, so text here compares under TSQL_CI and not
// under SQLite's default.
const char* const kText = " TEXT COLLATE TSQL_CI";

// For example, text("name") gives "name TEXT COLLATE TSQL_CI".
std::string text(const char* name) {
    return std::string(name) + kText;
}

void loadMaster(Harness& h) {
    h.createTable("master", "sysdatabases",
                  text("name") + ", dbid INTEGER, " + text("filename") + ", status INTEGER");
    // The backslashes are escaped once in these C++ literals, so each stored path holds single
    // backslashes, for example D:\ZT001\QXMeta_001.mdf.
    h.execSqlite(
        "INSERT INTO master__sysdatabases VALUES"
        "('master',1,'C:\\data\\master.mdf',0),('tempdb',2,'C:\\data\\tempdb.mdf',0),"
        "('model',3,'C:\\data\\model.mdf',0),('msdb',4,'C:\\data\\msdb.mdf',0),"
        "('qxsystem',5,'D:\\qx\\qxsystem.mdf',0),"
        "('qxdata_001_2010',6,'D:\\ZT001\\2010\\qxdata_001_2010.mdf',0),"
        "('qxdata_001_2011',7,'D:\\ZT001\\2011\\qxdata_001_2011.mdf',0),"
        "('QXMeta_001',8,'D:\\ZT001\\QXMeta_001.mdf',0),"
        "('qxdata_002_2012',9,'D:\\ZT002\\2012\\qxdata_002_2012.mdf',0),"
        "('qxdata_005_2012',10,'D:\\ZT005\\2012\\qxdata_005_2012.mdf',0),"
        "('qxtsystem',11,'D:\\qxt\\qxtsystem.mdf',0),"
        "('qxtdata_a',12,'D:\\qxt\\qxtdata_a.mdf',0),"
        "('qxtdata_x',13,'D:\\qxt\\qxtdata_x.mdf',0),"
        "('plainro',14,'E:\\plain\\plainro.mdf',1024),"
        "('plain su',15,'E:\\plain\\plain su.mdf',4608)");
    h.createTable("master", "sys_databases",
                  text("name") +
                      ", database_id INTEGER, state INTEGER, user_access INTEGER,"
                      " is_read_only INTEGER, is_in_standby INTEGER");
    // Builds the sys_databases flags from the status bits. plainro has 1024, so it gets
    // is_read_only 1. plain su has 4608, which is 4096 plus 512, so it gets state 6 and
    // user_access 1. Every other row has status 0 and gets zeros throughout, and is_in_standby is
    // 0 for all rows.
    h.execSqlite(
        "INSERT INTO master__sys_databases SELECT name, dbid,"
        " CASE WHEN status & 512 THEN 6 ELSE 0 END, CASE WHEN status & 4096 THEN 1 ELSE 0 END,"
        " CASE WHEN status & 1024 THEN 1 ELSE 0 END, 0 FROM master__sysdatabases");
    // The host's property map flags the same two databases: read-only for plainro, and single user
    // plus offline for plain su.
    h.host.properties["plainro"]["IsReadOnly"] = 1;
    h.host.properties["plain su"]["IsSingleUser"] = 1;
    h.host.properties["plain su"]["IsOffline"] = 1;
    for (const char* db : {"master", "tempdb", "model", "msdb", "qxsystem", "qxdata_001_2010",
                           "qxdata_001_2011", "QXMeta_001", "qxdata_002_2012", "qxdata_005_2012",
                           "qxtsystem", "qxtdata_a", "qxtdata_x"}) {
        // Subscripting with no assignment creates an empty property entry. So each of the other 13
        // databases in sysdatabases gets one too, which gives 15 entries for its 15 rows.
        h.host.properties[db];
    }
}

// objects, columns and references are VALUES lists, pasted into the INSERTs exactly as given.
void loadCatalogue(Harness& h, const std::string& db, const std::string& objects,
                   const std::string& columns, const std::string& references) {
    h.createTable(db, "sysobjects", text("name") + ", id INTEGER, " + text("xtype"));
    h.createTable(db, "syscolumns", text("name") + ", id INTEGER, colid INTEGER, colorder INTEGER");
    h.createTable(db, "sysreferences",
                  "constid INTEGER, fkeyid INTEGER, rkeyid INTEGER, keycnt INTEGER,"
                  " fkey1 INTEGER, rkey1 INTEGER");
    h.execSqlite("INSERT INTO " + db + "__sysobjects VALUES " + objects);
    h.execSqlite("INSERT INTO " + db + "__syscolumns VALUES " + columns);
    // An empty list is skipped, because "VALUES " followed by nothing is not valid SQL; qxtsystem
    // passes an empty one.
    if (!references.empty())
        h.execSqlite("INSERT INTO " + db + "__sysreferences VALUES " + references);
}

void loadQxSystem(Harness& h) {
    // Table names keep their mixed case here, while the INSERTs below use lower case; SQLite
    // matches table names without regard to ASCII case.
    h.createTable("qxsystem", "UA_Account", text("cAcc_Id") + ", " + text("cAcc_Name"));
    h.createTable("qxsystem", "UA_Period", text("cAcc_Id") + ", iYear INTEGER, bIsDelete INTEGER");
    h.createTable(
        "qxsystem", "UA_AccountDatabase",
        text("cAcc_Id") + ", " + text("cDatabase") + ", iBeginYear INTEGER, iEndYear INTEGER");
    h.createTable("qxsystem", "ua_holdauth", text("cacc_id") + ", " + text("cuser"));
    h.createTable("qxsystem", "UA_Task",
                  text("ctaskid") + ", " + text("cAcc_Id") + ", iBeginYear INTEGER");
    h.createTable("qxsystem", "ua_tasklog", text("ctaskid") + ", taskstate INTEGER");
    h.createTable("qxsystem", "UA_BackupPlan", text("cPlan_Id"));
    h.createTable("qxsystem", "UA_BackupPlans",
                  text("cPlan_Id") + ", " + text("cAcc_Id") + ", iYear INTEGER");
    h.createTable("qxsystem", "UA_Message", text("Account") + ", " + text("cText"));
    h.createTable("qxsystem", "Doc", "docid INTEGER, " + text("cAccRef"));
    // Rows of account 001 sit beside rows of 002 and 003 in most tables, so a deletion can be
    // checked to leave the others alone. Some rows have no partner: task log t9 has no UA_Task
    // row, plan p3 has no UA_BackupPlans row, and qxdata_001_2012 is registered here but absent
    // from master.
    h.execSqlite(
        "INSERT INTO qxsystem__ua_account VALUES ('001','Alpha'),('002','Beta'),('003','Gamma');"
        "INSERT INTO qxsystem__ua_period VALUES ('001',2010,0),('001',2011,0),('001',2012,0),"
        " ('002',2012,0),('002',2013,1);"
        "INSERT INTO qxsystem__ua_accountdatabase VALUES ('001','qxdata_001_2010',2010,2011),"
        " ('001','qxdata_001_2012',2012,NULL),('002','qxdata_002_2012',2012,2012);"
        "INSERT INTO qxsystem__ua_holdauth VALUES ('001','u1'),('002','u2');"
        "INSERT INTO qxsystem__ua_task VALUES ('t1','001',2010),('t2','002',2012);"
        "INSERT INTO qxsystem__ua_tasklog VALUES ('t1',1),('t9',1),('t9',2);"
        "INSERT INTO qxsystem__ua_backupplan VALUES ('p1'),('p2'),('p3');"
        "INSERT INTO qxsystem__ua_backupplans VALUES ('p1','001',2010),('p2','002',2012);"
        "INSERT INTO qxsystem__ua_message VALUES ('001','hi'),('002','yo');"
        "INSERT INTO qxsystem__doc VALUES (1,'001'),(2,'002')");
    // In sysobjects, ids 1 to 10 are the user tables ('U'), 100 is FK_Doc_Account ('F') and 101 is
    // a key ('K'). The single sysreferences row (100,10,1,1,2,1) ties constraint 100 from table 10
    // (Doc), column 2 (cAccRef), to table 1 (UA_Account), column 1 (cAcc_Id), with one key column.
    loadCatalogue(h, "qxsystem",
                  "('UA_Account',1,'U'),('ua_holdauth',2,'U'),('UA_Task',3,'U'),"
                  "('ua_tasklog',4,'U'),('UA_BackupPlan',5,'U'),('UA_BackupPlans',6,'U'),"
                  "('UA_Message',7,'U'),('UA_Period',8,'U'),('UA_AccountDatabase',9,'U'),"
                  "('Doc',10,'U'),('FK_Doc_Account',100,'F'),('PK_UA_Account',101,'K')",
                  "('cAcc_Id',1,1,1),('cAcc_Name',1,2,2),('cacc_id',2,1,1),('cuser',2,2,2),"
                  "('ctaskid',3,1,1),('cAcc_Id',3,2,2),('iBeginYear',3,3,3),"
                  "('ctaskid',4,1,1),('taskstate',4,2,2),('cPlan_Id',5,1,1),"
                  "('cPlan_Id',6,1,1),('cAcc_Id',6,2,2),('iYear',6,3,3),"
                  "('Account',7,1,1),('cText',7,2,2),"
                  "('cAcc_Id',8,1,1),('iYear',8,2,2),('bIsDelete',8,3,3),"
                  "('cAcc_Id',9,1,1),('cDatabase',9,2,2),('iBeginYear',9,3,3),('iEndYear',9,4,4),"
                  "('docid',10,1,1),('cAccRef',10,2,2)",
                  "(100,10,1,1,2,1)");
}

void loadQxtSystem(Harness& h) {
    h.createTable("qxtsystem", "EAP_Account",
                  "ID INTEGER, " + text("cAcc_Num") + ", " + text("cAcc_Name") + ", " +
                      text("DSName") + ", iYear INTEGER");
    h.createTable("qxtsystem", "EAP_BackUp", text("DatabaseDBName"));
    // plan_id is numeric, but the account column is text and holds '1' and '02' below, so any
    // statement that compares it with numeric account ids has to convert it.
    h.createTable("qxtsystem", "eap_backupplans", "plan_id INTEGER, " + text("cAcc_id"));
    h.createTable("qxtsystem", "eap_backupplan", "plan_id INTEGER");
    h.createTable("qxtsystem", "EAP_Period", "cAcc_id INTEGER, iYear INTEGER");
    h.createTable("qxtsystem", "EAP_PeroidCarryForwarDate", "AccountID INTEGER");
    // Account 1 owns qxtdata_a. Plan 9 has no eap_backupplans row, and qxtdata_b is registered
    // here but absent from master's sysdatabases.
    h.execSqlite(
        "INSERT INTO qxtsystem__eap_account VALUES (1,'001','PlusA','qxtdata_a',2015),"
        " (2,'002','PlusB','qxtdata_b',2016);"
        "INSERT INTO qxtsystem__eap_backup VALUES ('qxtdata_a'),('qxtdata_b');"
        "INSERT INTO qxtsystem__eap_backupplans VALUES (7,'1'),(8,'02');"
        "INSERT INTO qxtsystem__eap_backupplan VALUES (7),(8),(9);"
        "INSERT INTO qxtsystem__eap_period VALUES (1,2015),(2,2016);"
        "INSERT INTO qxtsystem__eap_peroidcarryforwardate VALUES (1),(2)");
    // Only some columns of each table are listed, for example ID, cAcc_Num and DSName for
    // EAP_Account. There are no references, so an empty list is passed.
    loadCatalogue(h, "qxtsystem",
                  "('EAP_Account',1,'U'),('EAP_BackUp',2,'U'),('eap_backupplans',3,'U'),"
                  "('eap_backupplan',4,'U'),('EAP_Period',5,'U'),"
                  "('EAP_PeroidCarryForwarDate',6,'U')",
                  "('ID',1,1,1),('cAcc_Num',1,2,2),('DSName',1,3,3),('DatabaseDBName',2,1,1),"
                  "('plan_id',3,1,1),('cAcc_id',3,2,2),('plan_id',4,1,1),('cAcc_id',5,1,1),"
                  "('AccountID',6,1,1)",
                  "");
}

}  // namespace

void loadErpTables(Harness& h) {
    loadMaster(h);
    loadQxSystem(h);
    loadQxtSystem(h);
}

}  // namespace standin::tsql::testing
