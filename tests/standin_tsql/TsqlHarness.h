#pragma once
// An in-memory SQLite with the T-SQL functions, a small catalogue of tables named
// <database>__<table>, and a runner that parses, translates and executes T-SQL.
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "tsql/Functions.h"
#include "tsql/Translate.h"

namespace standin::tsql::testing {

class FakeCatalog : public Catalog {
public:
    int major = 9;
    std::string current = "master";
    std::map<std::string, std::string> tables;  // "db.table" (lower case) -> SQLite table

    int majorVersion() const override { return major; }
    std::string currentDatabase() const override { return current; }
    std::optional<std::string> resolveTable(const ObjectName& name) const override;
};

class FakeHost : public FunctionHost {
public:
    std::map<std::string, std::map<std::string, long long>> properties;  // db -> prop -> value
    std::map<std::string, Value> server;
    std::map<std::string, Value> globals;

    std::optional<long long> databaseProperty(const std::string& db,
                                              const std::string& property) const override;
    Value databasePropertyEx(const std::string& db, const std::string& property) const override;
    Value serverProperty(const std::string& property) const override;
    Value globalVariable(const std::string& name) const override;
};

using Rows = std::vector<std::vector<std::string>>;

struct Outcome {
    int error = 0;  // SQL Server message number, 0 when all went well
    std::string errorText;
    std::vector<std::string> columns;  // of the last SELECT
    Rows rows;                         // of the last SELECT; NULL shows as "NULL"
    std::vector<Translated> translated;
};

class Harness {
public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Creates <db>__<table> with SQLite column declarations ("name TEXT, id INT").
    void createTable(const std::string& db, const std::string& table, const std::string& columns);
    void execSqlite(const std::string& sql);
    // Parses, translates and runs every statement; stops at the first error.
    Outcome run(const std::string& tsql);

    FakeCatalog catalog;
    FakeHost host;
    sqlite3* db = nullptr;

private:
    bool runData(const DataStatement& statement, Outcome& outcome);
};

}  // namespace standin::tsql::testing
