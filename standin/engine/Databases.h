#pragma once
// The server's databases: their registry (kept in memory and in the table
// _databases of the SQLite file), their state flags and their files on disk.
#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace standin {

// State codes as sys.databases reports them.
enum DatabaseState {
    Online = 0,
    Restoring = 1,
    Recovering = 2,
    RecoveryPending = 3,
    Suspect = 4,
    Emergency = 5,
    Offline = 6
};
enum UserAccess { MultiUser = 0, SingleUser = 1, RestrictedUser = 2 };

struct DatabaseInfo {
    int dbid = 0;
    std::string name;
    std::string dataFile;
    std::string logFile;
    std::string created;  // 'YYYY-MM-DD HH:MM:SS.mmm'
    int state = Online;
    int userAccess = MultiUser;
    bool readOnly = false;
    bool standby = false;

    bool isSystem() const { return dbid <= 4; }
    // master..sysdatabases.status with SQL Server's bits.
    int statusBits() const;
};

// Names compare as the server's collation does: case-insensitive, trailing blanks ignored.
std::string foldName(const std::string& name);

class DatabaseRegistry {
public:
    // Creates the table and the catalogue views when missing, then reads every row.
    bool open(sqlite3* db, int majorVersion, std::string& error);

    DatabaseInfo* find(const std::string& name);
    const DatabaseInfo* find(const std::string& name) const;
    std::vector<const DatabaseInfo*> all() const;
    int nextId() const;

    bool insert(const DatabaseInfo& info, std::string& error);
    bool save(const DatabaseInfo& info, std::string& error);  // after a flag change
    bool erase(int dbid, std::string& error);

private:
    bool createSchema(int majorVersion, std::string& error);
    bool load(std::string& error);

    sqlite3* db_ = nullptr;
    std::map<std::string, DatabaseInfo> byName_;  // key: foldName
    int highestId_ = 4;                           // ids are never reused
};

// DATABASEPROPERTY: 1/0, nullopt for an unknown property.
std::optional<long long> databaseProperty(const DatabaseInfo& info, const std::string& property,
                                          int majorVersion);
// DATABASEPROPERTYEX: text or number, NULL for an unknown property.
Value databasePropertyEx(const DatabaseInfo& info, const std::string& property, int majorVersion);

// Creates a database's data and log files (and their folders). On failure the messages
// hold SQL Server's errors (5170/5123) and nothing is left behind.
bool createDatabaseFiles(const DatabaseInfo& info, std::vector<ServerMessage>& errors);
// Removes the files; folders stay.
void removeDatabaseFiles(const DatabaseInfo& info);

std::string currentTimestamp();

}  // namespace standin
