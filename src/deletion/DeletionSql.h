#pragma once
// Every statement the deletion procedures send, built in one place. Values are
// quoted here and nowhere else: database names in DROP/ALTER DATABASE and
// sp_dboption as [name], text values with their single quotes doubled, LIKE
// patterns with "[", "%" and "_" of the values matched literally.
#include <string>

namespace qk::deletion::sql {

// A catalogue name as it stands in a statement: unchanged when it is a plain
// identifier, otherwise bracketed.
std::string objectName(const std::string& name);

// Drop primitives.
std::string databaseExistsCondition(const std::string& name);  // for master..sysdatabases
std::string setSingleUser(const std::string& name);
std::string setMultiUser(const std::string& name);
std::string setDboUseOnly2000(const std::string& name);
std::string clearDboUseOnly2000(const std::string& name);
std::string dropDatabase(const std::string& name);

// Company account (QXSystem).
std::string accountRegisteredCondition(const std::string& account);  // for UA_Account
std::string holdAuthColumnCheck();
std::string deleteHoldAuth(const std::string& account);
std::string discoverAccountTables();
std::string systemForeignKeys();  // (cchild, cparent) pairs of QXSystem's user tables
std::string deleteAccountRows(const std::string& table, const std::string& column,
                              const std::string& account);
std::string tableCondition(const std::string& table);  // for QXSystem..sysobjects
std::string deleteOrphanBackupPlans();
std::string deleteOrphanTaskLogs();
std::string messageColumnCheck();
std::string deleteMessages(const std::string& account);
std::string deleteAccountRegister(const std::string& account);
std::string accountDatabases(const std::string& account);

// Account-year (QXSystem).
std::string yearDatabases(const std::string& account, const std::string& year);
std::string discoverYearColumns();
std::string deleteYearRows(const std::string& table, const std::string& accountColumn,
                           const std::string& yearColumn, const std::string& account,
                           const std::string& year);
std::string markYearDeleted(const std::string& account, const std::string& year);

// P+ account (QXTSystem).
std::string plusRegisteredCondition(const std::string& databaseName);  // for EAP_Account
std::string plusBackUpColumnCheck();
std::string plusDeleteBackUp(const std::string& databaseName);
std::string plusBackupPlansColumnCheck();
std::string plusDeleteBackupPlans(const std::string& databaseName);
std::string plusBackupPlanColumnCheck();
std::string plusDeleteOrphanBackupPlans();
std::string plusPeriodColumnCheck();
std::string plusDeletePeriods(const std::string& databaseName);
std::string plusCarryForwardColumnCheck();
std::string plusDeleteCarryForward(const std::string& databaseName);
std::string plusDeleteAccount(const std::string& databaseName);
std::string plusDatabase(const std::string& databaseName);

}  // namespace qk::deletion::sql
