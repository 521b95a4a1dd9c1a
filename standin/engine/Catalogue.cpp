/*
 * Keeps one set of catalogue tables for every database in a single SQLite connection and answers
 * lookups against it. open creates those tables and seeds the id counter, so it must run before
 * any other call; nextId then hands out object ids from that one counter. Per-database temporary
 * views filter the shared rows by dbid. Table lookups map a name to its "<dbid>.<name>" SQLite
 * table, and foreign keys are assembled from _sysreferences joined to _sysobjects and _syscolumns.
 * dropAll removes one database's tables first and its catalogue rows after them.
 */
#include "engine/Catalogue.h"

#include "engine/Sql.h"

namespace standin {
namespace {

// Produces ", fkey1, ..., fkey16" (or the same with the given prefix) for the sixteen key slots of
// _sysreferences.
std::string keyColumns(const char* prefix) {
    std::string out;
    for (int i = 1; i <= 16; ++i) out += std::string(", ") + prefix + std::to_string(i);
    return out;
}

// Each foreign key row has sixteen fixed fkeyN/rkeyN slots that hold column ids, with 0 meaning
// unused. IF NOT EXISTS lets the script run again on an existing file without error.
std::string schemaSql() {
    std::string keys;
    for (int i = 1; i <= 16; ++i) {
        keys += ", fkey" + std::to_string(i) + " smallint DEFAULT 0";
        keys += ", rkey" + std::to_string(i) + " smallint DEFAULT 0";
    }
    return "CREATE TABLE IF NOT EXISTS _sysobjects(id INTEGER PRIMARY KEY, dbid int NOT NULL,"
           " name nvarchar(128) COLLATE TSQL_CI NOT NULL, xtype char(2) COLLATE TSQL_CI,"
           " uid smallint DEFAULT 1, parent_obj int DEFAULT 0, crdate datetime,"
           " type char(2) COLLATE TSQL_CI);"
           "CREATE INDEX IF NOT EXISTS _sysobjects_name ON _sysobjects(dbid, name);"
           "CREATE TABLE IF NOT EXISTS _syscolumns(dbid int NOT NULL, id int NOT NULL,"
           " name nvarchar(128) COLLATE TSQL_CI NOT NULL, xtype tinyint, length smallint,"
           " colid smallint, colorder smallint, isnullable int, typename varchar(32),"
           " PRIMARY KEY(id, colid));"
           "CREATE TABLE IF NOT EXISTS _sysreferences(constid INTEGER PRIMARY KEY,"
           " dbid int NOT NULL, fkeyid int, rkeyid int, keycnt smallint" +
           keys + ");";
}

// Each branch selects the stored columns and fills the remaining ones with constants. The appended
// dbid filter limits the view to one database. In syscolumns, the listed xtypes get a fixed
// collation name and all others get NULL.
std::string viewSql(int dbid, const std::string& view, const std::string& name) {
    const std::string where = " WHERE dbid=" + std::to_string(dbid);
    std::string select;
    if (view == "sysobjects") {
        select =
            "SELECT name, id, xtype, uid, 0 AS info, 0 AS status, parent_obj, crdate, type,"
            " 0 AS category FROM main._sysobjects";
    } else if (view == "syscolumns") {
        select =
            "SELECT name, id, xtype, xtype AS xusertype, length, colid, colorder,"
            " isnullable, 0 AS cdefault, 0 AS number, 0 AS iscomputed,"
            " CASE WHEN xtype IN (35,99,167,175,231,239) THEN 'Chinese_PRC_CI_AS' END"
            " AS collation FROM main._syscolumns";
    } else {
        // Any other view name lands here; systemView rejects unknown names before calling.
        select = "SELECT constid, fkeyid, rkeyid, keycnt" + keyColumns("fkey") +
                 keyColumns("rkey") + " FROM main._sysreferences";
    }
    // A TEMP view exists only for this connection. IF NOT EXISTS makes later calls reuse the view
    // created first.
    return "CREATE TEMP VIEW IF NOT EXISTS " + sql::quoteName(name) + " AS " + select + where;
}

}  // namespace

bool Catalogue::open(sqlite3* db, std::string& error) {
    db_ = db;
    if (!sql::exec(db_, schemaSql(), error)) return false;
    // Takes the highest id among objects and constraints, so new ids continue above every stored
    // one.
    auto highest = sql::queryInt(db_,
                                 "SELECT max(id) FROM (SELECT max(id) AS id FROM _sysobjects"
                                 " UNION ALL SELECT max(constid) FROM _sysreferences)");
    // With an empty catalogue, max(id) is NULL and value_or gives 0, so the fixed floor becomes
    // lastId_.
    lastId_ = std::max<int>(1977058079, static_cast<int>(highest.value_or(0)));
    return true;
}

int Catalogue::nextId() {
    // Ids advance in steps of 16: the first call after opening an empty catalogue returns the
    // floor plus 16.
    return lastId_ += 16;
}

std::optional<std::string> Catalogue::systemView(int dbid, const std::string& view) {
    if (view != "sysobjects" && view != "syscolumns" && view != "sysreferences")
        return std::nullopt;
    const std::string name = std::to_string(dbid) + "." + view;
    std::string error;
    // A failure is reported only as nullopt, and the SQLite error text is dropped.
    if (!sql::exec(db_, viewSql(dbid, view, name), error)) return std::nullopt;
    return name;
}

std::optional<TableRef> Catalogue::findTable(int dbid, const std::string& name) {
    // The name comparison uses the TSQL_CI collation declared on _sysobjects.name, and only user
    // tables (xtype 'U') match.
    sql::Statement st(db_,
                      "SELECT id, name FROM _sysobjects WHERE dbid=? AND name=? AND xtype='U'");
    st.bind(1, std::int64_t{dbid}).bind(2, name);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    TableRef ref;
    ref.id = static_cast<int>(st.integer(0));
    ref.name = st.text(1);
    ref.sqliteName = std::to_string(dbid) + "." + ref.name;
    return ref;
}

std::vector<ForeignKey> Catalogue::foreignKeysOf(int tableId) {
    return loadForeignKeys("r.fkeyid=?", tableId);
}

std::vector<ForeignKey> Catalogue::foreignKeysTo(int tableId) {
    return loadForeignKeys("r.rkeyid=?", tableId);
}

// condition is pasted into the SQL and must contain exactly one ? placeholder, which receives the
// table id.
std::vector<ForeignKey> Catalogue::loadForeignKeys(const std::string& condition, int tableId) {
    sql::Statement st(db_,
                      "SELECT r.constid, r.keycnt, o.name, c.id, c.name, c.dbid, p.id, p.name"
                      " FROM _sysreferences r JOIN _sysobjects o ON o.id=r.constid"
                      " JOIN _sysobjects c ON c.id=r.fkeyid JOIN _sysobjects p ON p.id=r.rkeyid"
                      " WHERE " +
                          condition);
    st.bind(1, std::int64_t{tableId});
    std::vector<ForeignKey> keys;
    std::vector<std::pair<int, int>> idsAndCounts;
    while (st.step() == SQLITE_ROW) {
        ForeignKey fk;
        fk.name = st.text(2);
        // Both the child name and the parent name are prefixed with the child's dbid.
        const std::string dbid = std::to_string(st.integer(5));
        fk.child = {static_cast<int>(st.integer(3)), st.text(4), dbid + "." + st.text(4)};
        fk.parent = {static_cast<int>(st.integer(6)), st.text(7), dbid + "." + st.text(7)};
        keys.push_back(fk);
        idsAndCounts.emplace_back(static_cast<int>(st.integer(0)), static_cast<int>(st.integer(1)));
    }
    // Column pairs are fetched after the first statement has finished, with one query per slot.
    // The slot number is spliced into the column name because a column name cannot be bound. When
    // a slot finds no matching _syscolumns row it is skipped, so both vectors shrink together and
    // stay the same length.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        for (int i = 1; i <= idsAndCounts[k].second; ++i) {
            const std::string n = std::to_string(i);
            sql::Statement cols(db_,
                                "SELECT fc.name, pc.name FROM _sysreferences r"
                                " JOIN _syscolumns fc ON fc.id=r.fkeyid AND fc.colid=r.fkey" +
                                    n +
                                    " JOIN _syscolumns pc ON pc.id=r.rkeyid AND pc.colid=r.rkey" +
                                    n + " WHERE r.constid=?");
            cols.bind(1, std::int64_t{idsAndCounts[k].first});
            if (cols.step() != SQLITE_ROW) continue;
            keys[k].childColumns.push_back(cols.text(0));
            keys[k].parentColumns.push_back(cols.text(1));
        }
    }
    return keys;
}

std::vector<std::string> Catalogue::primaryKeyColumns(const TableRef& table) {
    sql::Statement st(db_, "SELECT name FROM pragma_table_info(?) WHERE pk>0 ORDER BY pk");
    st.bind(1, table.sqliteName);
    std::vector<std::string> columns;
    while (st.step() == SQLITE_ROW) columns.push_back(st.text(0));
    return columns;
}

bool Catalogue::dropAll(int dbid, std::string& error) {
    // The names are collected, and the statement closed by this scope, before any DROP runs, so no
    // read is still open on the catalogue while tables are dropped.
    std::vector<std::string> tables;
    {
        sql::Statement st(db_, "SELECT name FROM _sysobjects WHERE dbid=? AND xtype='U'");
        st.bind(1, std::int64_t{dbid});
        while (st.step() == SQLITE_ROW) tables.push_back(std::to_string(dbid) + "." + st.text(0));
    }
    for (const std::string& table : tables) {
        // Stops at the first drop that fails; later tables and every catalogue row stay.
        if (!sql::exec(db_, "DROP TABLE IF EXISTS " + sql::quoteName(table), error)) return false;
    }
    const std::string id = std::to_string(dbid);
    // Catalogue rows are deleted only once every table of the database has been dropped.
    return sql::exec(db_,
                     "DELETE FROM _syscolumns WHERE dbid=" + id +
                         "; DELETE FROM _sysreferences WHERE dbid=" + id +
                         "; DELETE FROM _sysobjects WHERE dbid=" + id + ";",
                     error);
}

}  // namespace standin
