#pragma once
// Tables of every database and their catalogue (sysobjects, syscolumns, sysreferences).
// All user tables live in the one SQLite file, named "<dbid>.<table>"; the catalogue rows
// of all databases live in _sysobjects/_syscolumns/_sysreferences with a dbid column, and
// each database sees its own rows through temporary views "<dbid>.sysobjects" ….
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/BackupImage.h"
#include "engine/Engine.h"
#include "tsql/Translate.h"

namespace standin {

struct TableRef {
    int id = 0;
    std::string name;        // as created
    std::string sqliteName;  // unquoted
};

struct ForeignKey {
    std::string name;
    TableRef child;
    TableRef parent;
    std::vector<std::string> childColumns;
    std::vector<std::string> parentColumns;
};

class Catalogue {
public:
    bool open(sqlite3* db, std::string& error);

    // The SQLite view that shows one database's sysobjects, syscolumns or sysreferences
    // (view: lower-case name); created on first use.
    std::optional<std::string> systemView(int dbid, const std::string& view);

    std::optional<TableRef> findTable(int dbid, const std::string& name);
    // Foreign keys whose referencing (child) or referenced (parent) table is tableId.
    std::vector<ForeignKey> foreignKeysOf(int tableId);
    std::vector<ForeignKey> foreignKeysTo(int tableId);

    // CREATE/DROP TABLE with their catalogue rows; errors as SQL Server reports them.
    bool createTable(int dbid, const tsql::CreateTable& def, std::vector<ServerMessage>& errors);
    bool dropTable(int dbid, const tsql::ObjectName& name, std::vector<ServerMessage>& errors);
    // Every table and catalogue row of a database (DROP DATABASE).
    bool dropAll(int dbid, std::string& error);
    // A database's tables, rows and catalogue rows (BACKUP DATABASE), and the same
    // brought back into another (empty) database with fresh object ids (RESTORE).
    bool exportImage(int dbid, DatabaseImage& image, std::string& error);
    bool importImage(int dbid, const DatabaseImage& image, std::string& error);

private:
    int nextId();
    std::vector<ForeignKey> loadForeignKeys(const std::string& condition, int tableId);
    std::vector<std::string> primaryKeyColumns(const TableRef& table);
    bool insertObject(int dbid, int id, const std::string& name, const char* xtype, int parent,
                      std::string& error);
    bool insertColumns(int dbid, int tableId, const std::vector<tsql::ColumnDef>& columns,
                       std::string& error);
    std::optional<std::vector<std::string>> referencedColumns(
        const TableRef& table, const std::optional<TableRef>& parent, const tsql::CreateTable& def,
        const tsql::ForeignKeyDef& fk, const std::string& name, std::vector<ServerMessage>& errors);
    bool insertForeignKey(int dbid, const TableRef& table, const tsql::CreateTable& def,
                          const tsql::ForeignKeyDef& fk, std::vector<ServerMessage>& errors);
    std::string tableSql(const TableRef& table, const tsql::CreateTable& def) const;

    sqlite3* db_ = nullptr;
    int lastId_ = 0;
};

class Server;

// "sysprocesses" or "dm_exec_sessions": fills a temporary table with one row per session
// (spid, its database's id) and returns its SQLite name.
std::optional<std::string> sessionTable(Server& server, const std::string& view);

}  // namespace standin
