/*
 * Keeps the server's databases in two places: a map in memory keyed by folded name, and the SQLite
 * table _databases that it mirrors. open registers standin_file_pages, creates the table and
 * catalogue views, then loads every row into the map. insert, save and erase each write the table
 * first and touch the map only when that write succeeds. The views read _databases and the files
 * on disk at query time, so sizes and flags always come from current rows.
 */
#include "engine/Databases.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "engine/Sql.h"

namespace standin {
namespace {

// Maps a major version to the number the views report. Versions 8 to 15 are listed, anything below
// 8 gets 539 and anything above 15 gets 957.
int internalVersion(int major) {
    switch (major) {
        case 8: return 539;
        case 9: return 611;
        case 10: return 655;
        case 11: return 706;
        case 12: return 782;
        case 13: return 852;
        case 14: return 869;
        case 15: return 904;
        default: return major < 8 ? 539 : 957;
    }
}

// The files of every database, data (file 1) and log (file 2), sizes in 8 KB pages as
// the files on disk have them: master..sysaltfiles and sys.master_files.
std::string filesViewsSql() {
    // Each view is dropped first because CREATE VIEW has no IF NOT EXISTS here. A log row appears
    // only when logfilename is neither NULL nor empty, and its name is the database name plus
    // "_log".
    return "DROP VIEW IF EXISTS sysaltfiles; DROP VIEW IF EXISTS sys_master_files;"
           "CREATE VIEW sysaltfiles AS"
           " SELECT 1 AS fileid, 1 AS groupid, standin_file_pages(filename) AS size, -1 AS maxsize,"
           " 10 AS growth, 2 AS status, 0 AS perf, dbid, name, filename FROM _databases"
           " UNION ALL SELECT 2, 0, standin_file_pages(logfilename), -1, 10, 66, 0, dbid,"
           " name || '_log', logfilename FROM _databases WHERE coalesce(logfilename, '') <> '';"
           "CREATE VIEW sys_master_files AS"
           " SELECT dbid AS database_id, 1 AS file_id, 0 AS type, 'ROWS' AS type_desc, name,"
           " filename AS physical_name, standin_file_pages(filename) AS size, state FROM _databases"
           " UNION ALL SELECT dbid, 2, 1, 'LOG', name || '_log', logfilename,"
           " standin_file_pages(logfilename), state FROM _databases"
           " WHERE coalesce(logfilename, '') <> '';";
}

// standin_file_pages(path): the file's size in 8 KB pages (rounded up), 0 when missing.
void filePages(sqlite3_context* context, int, sqlite3_value** arguments) {
    // A NULL path leaves bytes at 0 and a missing file sets error, so both yield 0. Rounding up:
    // 8192 bytes gives 1 page and 8193 gives (8193+8191)/8192 = 2.
    const unsigned char* text = sqlite3_value_text(arguments[0]);
    std::error_code error;
    const auto bytes = text ? std::filesystem::file_size(reinterpret_cast<const char*>(text), error)
                            : std::uintmax_t{0};
    sqlite3_result_int64(context, error ? 0 : static_cast<sqlite3_int64>((bytes + 8191) / 8192));
}

std::string viewsSql(int major) {
    // Both values come from the major version passed to open, and the views are recreated on every
    // open, so they follow that version. For example, 9 gives compatibility level 90 and version
    // 611.
    const std::string version = std::to_string(internalVersion(major));
    const std::string level = std::to_string(major * 10);
    return "DROP VIEW IF EXISTS sysdatabases; DROP VIEW IF EXISTS sys_databases;"
           "CREATE VIEW sysdatabases AS SELECT name, dbid, sid, 0 AS mode, status,"
           " 1090519040 AS status2, crdate, crdate AS reserved, 0 AS category,"
           " " +
           level + " AS cmptlevel, filename, " + version +
           " AS version"
           " FROM _databases;"
           "CREATE VIEW sys_databases AS SELECT name, dbid AS database_id, crdate AS create_date,"
           " " +
           level +
           " AS compatibility_level, state,"
           " CASE state WHEN 0 THEN 'ONLINE' WHEN 1 THEN 'RESTORING' WHEN 2 THEN 'RECOVERING'"
           " WHEN 3 THEN 'RECOVERY_PENDING' WHEN 4 THEN 'SUSPECT' WHEN 5 THEN 'EMERGENCY'"
           " ELSE 'OFFLINE' END AS state_desc, user_access,"
           " CASE user_access WHEN 0 THEN 'MULTI_USER' WHEN 1 THEN 'SINGLE_USER'"
           " ELSE 'RESTRICTED_USER' END AS user_access_desc,"
           " read_only AS is_read_only, standby AS is_in_standby FROM _databases;" +
           filesViewsSql();
}

}  // namespace

// Only trailing spaces are dropped and only ASCII letters are lowered, so "Sales  " and "SALES"
// both fold to "sales", while leading blanks and non-ASCII text stay as they are.
std::string foldName(const std::string& name) {
    std::string out = name;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string currentTimestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // The milliseconds come from the same instant as the seconds, taken modulo 1000, which gives
    // the 'YYYY-MM-DD HH:MM:SS.mmm' form in local time.
    int millis =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    char result[40];
    std::snprintf(result, sizeof result, "%s.%03d", buffer, millis);
    return result;
}

int DatabaseInfo::statusBits() const {
    // At most one state bit is added, and the read-only and access bits are OR-ed on top. For
    // example, an online, read-only, single-user database gives 16|1024|4096 = 5136.
    int bits = 16;  // torn page detection, as new databases had it
    switch (state) {
        case Restoring: bits |= 32; break;
        case Recovering: bits |= 128; break;
        case RecoveryPending:
        case Suspect: bits |= 256; break;
        case Emergency: bits |= 32768; break;
        case Offline: bits |= 512 | 1073741824; break;
        default: break;
    }
    if (readOnly) bits |= 1024;
    if (userAccess == RestrictedUser) bits |= 2048;
    if (userAccess == SingleUser) bits |= 4096;
    return bits;
}

bool DatabaseRegistry::open(sqlite3* db, int majorVersion, std::string& error) {
    db_ = db;
    // The function is registered on this connection only, not stored in the file. The file views
    // call it, so it must exist before they are queried.
    if (sqlite3_create_function_v2(db_, "standin_file_pages", 1, SQLITE_UTF8, nullptr, filePages,
                                   nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    // The && means load runs only after the schema exists.
    return createSchema(majorVersion, error) && load(error);
}

bool DatabaseRegistry::createSchema(int majorVersion, std::string& error) {
    const std::string table =
        "CREATE TABLE IF NOT EXISTS _databases(dbid INTEGER PRIMARY KEY,"
        " name nvarchar(128) COLLATE TSQL_CI NOT NULL UNIQUE, sid varchar(8) DEFAULT '0x01',"
        " status int, crdate datetime, filename nvarchar(260), logfilename nvarchar(260),"
        " state int, user_access int, read_only int, standby int);";
    return sql::exec(db_, table + viewsSql(majorVersion), error);
}

// Called once from open and never clears the map, so a row whose name folds like an earlier one
// replaces that entry.
bool DatabaseRegistry::load(std::string& error) {
    sql::Statement st(db_,
                      "SELECT dbid, name, filename, logfilename, crdate, state, user_access,"
                      " read_only, standby FROM _databases");
    if (!st.ok()) {
        error = st.error();
        return false;
    }
    while (st.step() == SQLITE_ROW) {
        DatabaseInfo info;
        info.dbid = static_cast<int>(st.integer(0));
        info.name = st.text(1);
        info.dataFile = st.text(2);
        info.logFile = st.text(3);
        info.created = st.text(4);
        info.state = static_cast<int>(st.integer(5));
        info.userAccess = static_cast<int>(st.integer(6));
        info.readOnly = st.integer(7) != 0;
        info.standby = st.integer(8) != 0;
        // highestId_ starts at 4, so nextId is at least 5 even when the table is empty.
        highestId_ = std::max(highestId_, info.dbid);
        byName_[foldName(info.name)] = info;
    }
    return true;
}

// A std::map entry stays in place until it is erased, so the returned pointer is valid until then.
// Changes made through it stay in memory until save writes them.
DatabaseInfo* DatabaseRegistry::find(const std::string& name) {
    auto it = byName_.find(foldName(name));
    return it == byName_.end() ? nullptr : &it->second;
}

const DatabaseInfo* DatabaseRegistry::find(const std::string& name) const {
    auto it = byName_.find(foldName(name));
    return it == byName_.end() ? nullptr : &it->second;
}

// The list is ordered by folded name, not by dbid.
std::vector<const DatabaseInfo*> DatabaseRegistry::all() const {
    std::vector<const DatabaseInfo*> out;
    for (const auto& [key, info] : byName_) out.push_back(&info);
    return out;
}

int DatabaseRegistry::nextId() const {
    // highestId_ never goes down, not even in erase, so the id of a dropped database is not handed
    // out again.
    return highestId_ + 1;
}

bool DatabaseRegistry::insert(const DatabaseInfo& info, std::string& error) {
    sql::Statement st(db_,
                      "INSERT INTO _databases(dbid, name, status, crdate, filename,"
                      " logfilename, state, user_access, read_only, standby)"
                      " VALUES(?,?,?,?,?,?,?,?,?,?)");
    // The status column is derived from the flags through statusBits. sid is not bound, so the
    // table default applies.
    st.bind(1, std::int64_t{info.dbid}).bind(2, info.name).bind(3, std::int64_t{info.statusBits()});
    st.bind(4, info.created).bind(5, info.dataFile).bind(6, info.logFile);
    st.bind(7, std::int64_t{info.state}).bind(8, std::int64_t{info.userAccess});
    st.bind(9, std::int64_t{info.readOnly}).bind(10, std::int64_t{info.standby});
    if (!st.run()) {
        error = st.error();
        return false;
    }
    // The map is updated only after the row is stored, so a failed insert leaves memory as it was.
    byName_[foldName(info.name)] = info;
    highestId_ = std::max(highestId_, info.dbid);
    return true;
}

// Writes only the flag columns and status, looked up by dbid. The map is not touched here, so the
// caller's entry must already hold the new values.
bool DatabaseRegistry::save(const DatabaseInfo& info, std::string& error) {
    sql::Statement st(db_,
                      "UPDATE _databases SET status=?, state=?, user_access=?, read_only=?,"
                      " standby=? WHERE dbid=?");
    st.bind(1, std::int64_t{info.statusBits()}).bind(2, std::int64_t{info.state});
    st.bind(3, std::int64_t{info.userAccess}).bind(4, std::int64_t{info.readOnly});
    st.bind(5, std::int64_t{info.standby}).bind(6, std::int64_t{info.dbid});
    if (!st.run()) {
        error = st.error();
        return false;
    }
    return true;
}

bool DatabaseRegistry::erase(int dbid, std::string& error) {
    sql::Statement st(db_, "DELETE FROM _databases WHERE dbid=?");
    st.bind(1, std::int64_t{dbid});
    if (!st.run()) {
        error = st.error();
        return false;
    }
    // The map is keyed by name, so the entry is found by a linear scan on dbid. At most one entry
    // is removed.
    for (auto it = byName_.begin(); it != byName_.end(); ++it) {
        if (it->second.dbid == dbid) {
            byName_.erase(it);
            break;
        }
    }
    return true;
}

}  // namespace standin
