#pragma once
// The catalogue statements, exactly as the main window sends them.
#include <string>

namespace qk::catalogue {

// The state of a V9N account database whose years are all marked deleted.
inline constexpr const char* kAllYearsDeleted = "年度已全部删除";

// Plain databases with their state words. Servers from SQL Server 2012 (major 11) on
// get an equivalent statement without DATABASEPROPERTY, which they no longer offer.
std::string SqlCatalogueStatement(int majorVersion);
// "P+" accounts and qxtdata databases.
std::string PlusCatalogueStatement();
// Company accounts, one row per account.
std::string AccountCatalogueStatement();
// The years of one account, compared whole (an account code such as "0_1" lists only
// its own years); the V9N layout lists account databases with spans that never overlap.
std::string AccountYearCatalogueStatement(const std::string& account, bool v9n);
// The items of the account filter, "[" + account + "]" + name in column "Acc", sent on
// the connection to "Tempdb".
std::string AccountFilterStatement();

}  // namespace qk::catalogue
