#pragma once
// Which product of the ERP family the server holds, its V9N layout, and the items
// the main window's type list offers.
#include <string>
#include <vector>

#include "db/Connection.h"

namespace qk::detect {

// loginVersion: Version of the ERP login ("V9", "P6", "P3" or ""); a non-empty one is
// the answer without any query. Otherwise "P+" when qxtsystem exists, "P" when
// qxsystem exists, else "". sqlVersion chooses the catalogue (sysdatabases on 2000).
// A failing query leaves error filled and returns "".
std::string DetectProductType(const std::string& loginVersion, const std::string& sqlVersion,
                              db::Connection& conn, db::DbError& error);

// "V9N" when qxsystem exists and its UA_Task has the column iBeginYear, whatever the
// product type (a server with qxtsystem too is "P+" and still V9N); otherwise "".
std::string DetectProductVariant(db::Connection& conn, db::DbError& error);

// The items of the type list: the login's version or "P3|P6|V9" (when qxsystem exists),
// then "P+" (when qxtsystem exists), then "SQL".
std::vector<std::string> TypeListItems(const std::string& loginVersion, db::Connection& conn,
                                       db::DbError& error);

}  // namespace qk::detect
