#include "detect/ProductDetection.h"

#include "db/QueryHelpers.h"
#include "detect/DetectionSql.h"

namespace qk::detect {
namespace {

// True when the database exists in the catalogue (compared as the server compares names).
bool databaseExists(const std::string& catalogue, const std::string& name, db::Connection& conn,
                    db::DbError& error) {
    auto found = db::LookupFieldValue("name", catalogue, sql::databaseNameCondition(name), conn);
    if (!found.ok()) {
        error = found.error;
        return false;
    }
    return !db::NullToStr(found.value).empty();
}

}  // namespace

std::string DetectProductType(const std::string& loginVersion, const std::string& sqlVersion,
                              db::Connection& conn, db::DbError& error) {
    if (!loginVersion.empty()) return loginVersion;
    const std::string catalogue =
        sqlVersion.find("2000") != std::string::npos ? "sysdatabases" : "sys.databases";
    std::string type;
    if (databaseExists(catalogue, "qxsystem", conn, error)) type = "P";
    if (!error.empty()) return {};
    if (databaseExists(catalogue, "qxtsystem", conn, error)) type = "P+";
    if (!error.empty()) return {};
    return type;
}

std::string DetectProductVariant(db::Connection& conn, db::DbError& error) {
    // The layout belongs to qxsystem, whatever the product type says: a server that also
    // holds qxtsystem is "P+" in the title and still lists V9N account databases.
    if (!databaseExists("master..sysdatabases", "qxsystem", conn, error)) return {};
    auto column = db::QueryFieldValue("name", sql::variantColumnQuery(), conn);
    if (!column.ok()) {
        error = column.error;
        return {};
    }
    return db::NullToStr(column.value).empty() ? std::string() : "V9N";
}

std::vector<std::string> TypeListItems(const std::string& loginVersion, db::Connection& conn,
                                       db::DbError& error) {
    std::vector<std::string> items;
    if (!loginVersion.empty())
        items.push_back(loginVersion);
    else if (databaseExists("sysdatabases", "qxsystem", conn, error))
        items.push_back("P3|P6|V9");
    if (databaseExists("sysdatabases", "qxtsystem", conn, error)) items.push_back("P+");
    items.push_back("SQL");
    return items;
}

}  // namespace qk::detect
