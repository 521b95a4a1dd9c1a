/*
 * Builds the text of two detection queries: a quoted name condition for a database catalogue, and
 * the iBeginYear column lookup in qxsystem.
 */
#include "detect/DetectionSql.h"

#include "db/SqlText.h"

namespace qk::detect::sql {

std::string databaseNameCondition(const std::string& name) {
    return "name=" + db::quoteLiteral(name);
}

std::string variantColumnQuery() {
    return "select b.name from qxsystem..sysobjects as a inner join qxsystem..syscolumns as b on "
           "a.id=b.id where a.name='UA_Task' and b.name='iBeginYear'";
}

}  // namespace qk::detect::sql
