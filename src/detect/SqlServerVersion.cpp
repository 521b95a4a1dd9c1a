#include "db/Connection.h"
#include "detect/SqlVersion.h"

namespace qk::detect {
namespace {

// The field of the first row as text (NULL as empty text); false when the result
// has no row or no such column.
bool firstRowText(const qk::db::Recordset& rs, const std::string& column, std::string& text) {
    const int index = rs.columnIndex(column);
    if (rs.rows.empty() || index < 0 || static_cast<std::size_t>(index) >= rs.rows.front().size()) {
        return false;
    }
    text = rs.rows.front()[static_cast<std::size_t>(index)].value_or(std::string());
    return true;
}

}  // namespace

std::string GetSqlServerVersion(std::string& msg, qk::db::Connection& conn) {
    msg.clear();
    qk::db::Recordset rs;
    qk::db::DbError error;
    if (!conn.query(kSqlVersionQuery, rs, error)) {
        msg = error.description();
        if (msg.empty()) {
            msg = "无法读取 SQL Server 的版本信息。";
        }
        return {};
    }
    std::string productVersion;
    std::string edition;
    if (!firstRowText(rs, "productversion", productVersion) ||
        !firstRowText(rs, "version", edition)) {
        msg = "无法读取 SQL Server 的版本信息。";
        return {};
    }
    return GetVersionName(productVersion) + " " + GetEditionName(edition);
}

}  // namespace qk::detect
