// CREATE TABLE and DROP TABLE: the SQLite table plus its catalogue rows.
#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/Catalogue.h"
#include "engine/Databases.h"
#include "engine/Messages.h"
#include "engine/Sql.h"

namespace standin {
namespace {

// Catalogue facts for one declared type: its xtype, its storage size, its bytes per character, and
// whether it gets the TSQL_CI collation.
struct TypeInfo {
    int xtype;
    int bytes;    // fixed length; 0 = from the declared length
    int perChar;  // bytes per character for sized types
    bool text;
};

// Lookup is by exact string. Any name not in the map is treated like varchar: one byte per
// character, sized, and text.
TypeInfo typeInfo(const std::string& type) {
    static const std::map<std::string, TypeInfo> types = {
        {"int", {56, 4, 0, false}},
        {"smallint", {52, 2, 0, false}},
        {"tinyint", {48, 1, 0, false}},
        {"bigint", {127, 8, 0, false}},
        {"bit", {104, 1, 0, false}},
        {"varchar", {167, 0, 1, true}},
        {"char", {175, 0, 1, true}},
        {"nvarchar", {231, 0, 2, true}},
        {"nchar", {239, 0, 2, true}},
        {"text", {35, 16, 0, true}},
        {"ntext", {99, 16, 0, true}},
        {"datetime", {61, 8, 0, false}},
        {"smalldatetime", {58, 4, 0, false}},
        {"decimal", {106, 9, 0, false}},
        {"numeric", {108, 9, 0, false}},
        {"float", {62, 8, 0, false}},
        {"real", {59, 4, 0, false}},
        {"money", {60, 8, 0, false}},
        {"uniqueidentifier", {36, 16, 0, false}},
        {"varbinary", {165, 0, 1, false}},
        {"binary", {173, 0, 1, false}},
        {"image", {34, 16, 0, false}},
        {"sysname", {231, 256, 0, true}},
    };
    auto it = types.find(type);
    return it == types.end() ? TypeInfo{167, 0, 1, true} : it->second;
}

// Fixed-size types report their own size. Sized types multiply the declared length by bytes per
// character, capped at 8000. A negative length counts as 4000 and zero as 1: nvarchar(10) gives
// 20, nvarchar with length -1 gives 8000, and varchar without a length gives 1.
int columnLength(const tsql::ColumnDef& column) {
    TypeInfo info = typeInfo(column.type);
    if (info.bytes) return info.bytes;
    int length = column.length > 0 ? column.length : (column.length < 0 ? 4000 : 1);
    return std::min(length * info.perChar, 8000);
}

// An empty type becomes varchar. Sized types get "(n)" only when a positive length was given.
// decimal and numeric take the length as precision, capped at 38 and defaulting to 18, and clamp
// the scale to that precision: length 10 with scale 12 yields decimal(10,10).
std::string declaredType(const tsql::ColumnDef& column) {
    std::string type = column.type.empty() ? "varchar" : column.type;
    TypeInfo info = typeInfo(type);
    if (info.perChar && column.length > 0) type += "(" + std::to_string(column.length) + ")";
    if (type == "decimal" || type == "numeric") {
        const int precision = column.length > 0 ? std::min(column.length, 38) : 18;
        type += "(" + std::to_string(precision) + "," +
                std::to_string(std::min(column.scale, precision)) + ")";
    }
    if (info.text) type += " COLLATE TSQL_CI";
    return type;
}

// Formats the id as eight upper-case hex digits for generated constraint names: 255 gives
// 000000FF.
std::string hexId(int id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(id));
    return buffer;
}

bool sameName(const std::string& a, const std::string& b) {
    return foldName(a) == foldName(b);
}

// On failure, missing holds the first requested name that matches no column; names are compared
// after foldName.
bool containsAll(const std::vector<tsql::ColumnDef>& columns, const std::vector<std::string>& names,
                 std::string& missing) {
    for (const std::string& name : names) {
        auto match = [&](const tsql::ColumnDef& c) { return sameName(c.name, name); };
        if (std::none_of(columns.begin(), columns.end(), match)) {
            missing = name;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Catalogue::tableSql(const TableRef& table, const tsql::CreateTable& def) const {
    // A single-column key on an identity column becomes SQLite's INTEGER PRIMARY KEY, which
    // aliases the rowid so SQLite numbers new rows itself. That column then gets no declared type,
    // collation or default, and no separate PRIMARY KEY clause is written.
    const bool rowidKey =
        def.primaryKey.size() == 1 &&
        std::any_of(def.columns.begin(), def.columns.end(), [&](const tsql::ColumnDef& c) {
            return c.identity && sameName(c.name, def.primaryKey[0]);
        });
    std::string sqlText = "CREATE TABLE " + sql::quoteName(table.sqliteName) + " (";
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const tsql::ColumnDef& column = def.columns[i];
        sqlText += (i ? ", " : "") + sql::quoteName(column.name) + " ";
        if (rowidKey && column.identity) {
            sqlText += "INTEGER PRIMARY KEY";
            continue;
        }
        sqlText += declaredType(column);
        // Primary key columns are forced NOT NULL, and insertColumns records them as not nullable
        // in the same way.
        if (!column.nullable || column.primaryKey) sqlText += " NOT NULL";
        // The default expression is inserted verbatim, wrapped in parentheses.
        if (column.defaultSql) sqlText += " DEFAULT (" + *column.defaultSql + ")";
    }
    if (!def.primaryKey.empty() && !rowidKey) {
        sqlText += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < def.primaryKey.size(); ++i) {
            sqlText += (i ? ", " : "") + sql::quoteName(def.primaryKey[i]);
        }
        sqlText += ")";
    }
    return sqlText + ")";
}

bool Catalogue::insertObject(int dbid, int id, const std::string& name, const char* xtype,
                             int parent, std::string& error) {
    const std::string x = xtype;
    // The xtype PK is stored with type K; every other xtype is copied into type unchanged.
    const std::string type = x == "PK" ? "K" : x;
    sql::Statement st(db_,
                      "INSERT INTO _sysobjects(id, dbid, name, xtype, uid, parent_obj, crdate,"
                      " type) VALUES(?,?,?,?,1,?,?,?)");
    st.bind(1, std::int64_t{id}).bind(2, std::int64_t{dbid}).bind(3, name).bind(4, x);
    st.bind(5, std::int64_t{parent}).bind(6, currentTimestamp()).bind(7, type);
    if (st.run()) return true;
    error = st.error();
    return false;
}

bool Catalogue::insertColumns(int dbid, int tableId, const std::vector<tsql::ColumnDef>& columns,
                              std::string& error) {
    sql::Statement st(db_,
                      "INSERT INTO _syscolumns(dbid, id, name, xtype, length, colid, colorder,"
                      " isnullable, typename) VALUES(?,?,?,?,?,?,?,?,?)");
    // One prepared statement serves every column: it is reset after each insert, and all nine
    // parameters are bound again for each row.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const tsql::ColumnDef& c = columns[i];
        const bool nullable = c.nullable && !c.primaryKey;
        st.bind(1, std::int64_t{dbid}).bind(2, std::int64_t{tableId}).bind(3, c.name);
        st.bind(4, std::int64_t{typeInfo(c.type).xtype}).bind(5, std::int64_t{columnLength(c)});
        // colid and colorder are both the 1-based position in the definition; colidIn computes the
        // same number when it fills foreign key slots.
        st.bind(6, std::int64_t(i + 1)).bind(7, std::int64_t(i + 1));
        st.bind(8, std::int64_t{nullable ? 1 : 0}).bind(9, c.type);
        if (!st.run()) {
            error = st.error();
            return false;
        }
        st.reset();
    }
    return true;
}

bool Catalogue::createTable(int dbid, const tsql::CreateTable& def,
                            std::vector<ServerMessage>& errors) {
    // If a user table of this database already has this name, message 2714 is reported before
    // anything is created.
    if (findTable(dbid, def.table.name)) {
        errors.push_back(msg::make(2714, {def.table.name}));
        return false;
    }
    // The id is drawn before any statement runs, so a create that fails still uses one up.
    TableRef table{nextId(), def.table.name, std::to_string(dbid) + "." + def.table.name};
    std::string error;
    // Creates the SQLite table, then its object row, then its column rows. Each step runs only if
    // the one before it succeeded, and error keeps the first SQLite message.
    bool ok = sql::exec(db_, tableSql(table, def), error) &&
              insertObject(dbid, table.id, table.name, "U", 0, error) &&
              insertColumns(dbid, table.id, def.columns, error);
    if (ok && !def.primaryKey.empty()) {
        // An unnamed key gets PK__, the first 8 characters of the table name, __ and the hex id:
        // table CustomerOrders with id 255 gives PK__Customer__000000FF.
        std::string pkName = def.primaryKeyName.empty()
                                 ? "PK__" + table.name.substr(0, 8) + "__" + hexId(table.id)
                                 : def.primaryKeyName;
        ok = insertObject(dbid, nextId(), pkName, "PK", table.id, error);
    }
    if (!ok) {
        errors.push_back(msg::fromSqlite(error));
        return false;
    }
    // Foreign keys are added after the table and its key object exist. The first key that fails
    // stops the loop, and keys added before it are kept.
    for (const tsql::ForeignKeyDef& fk : def.foreignKeys) {
        if (!insertForeignKey(dbid, table, def, fk, errors)) return false;
    }
    return true;
}

namespace {

// Returns the 1-based position of the named column, or 0 when no column has that name; 0 is also
// the default of an unused key slot.
int colidIn(const std::vector<tsql::ColumnDef>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (sameName(columns[i].name, name)) return static_cast<int>(i + 1);
    }
    return 0;
}

// Compares the two lists as sets, ignoring order and the differences foldName removes. The
// arguments are taken by value, so sorting leaves the caller's vectors untouched.
bool sameSet(std::vector<std::string> a, std::vector<std::string> b) {
    if (a.size() != b.size()) return false;
    for (auto& s : a) s = foldName(s);
    for (auto& s : b) s = foldName(s);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

}  // namespace

// The referenced columns of a valid foreign key, or nullopt after reporting why not.
std::optional<std::vector<std::string>> Catalogue::referencedColumns(
    const TableRef& table, const std::optional<TableRef>& parent, const tsql::CreateTable& def,
    const tsql::ForeignKeyDef& fk, const std::string& name, std::vector<ServerMessage>& errors) {
    std::string missing;
    // Each failure path reports its own message and then falls through to the general message
    // 1750.
    if (!parent) {
        errors.push_back(msg::make(1767, {name, fk.refTable.name}));
    } else if (!containsAll(def.columns, fk.columns, missing)) {
        errors.push_back(msg::make(1769, {name, missing, table.name}));
    } else {
        const bool self = parent->id == table.id;
        // For a self-reference, the key comes from the definition being created; otherwise it is
        // read from the parent's SQLite table.
        std::vector<std::string> key = self ? def.primaryKey : primaryKeyColumns(*parent);
        // Without a column list, a key references the parent's primary key. The referenced columns
        // must equal that key as a set and match the count of referencing columns: FK(a)
        // referencing a key (x, y) fails with 1776.
        std::vector<std::string> refColumns = fk.refColumns.empty() ? key : fk.refColumns;
        if (refColumns.size() == fk.columns.size() && sameSet(refColumns, key)) return refColumns;
        errors.push_back(msg::make(1776, {parent->name, name}));
    }
    errors.push_back(msg::make(1750));
    return std::nullopt;
}

bool Catalogue::insertForeignKey(int dbid, const TableRef& table, const tsql::CreateTable& def,
                                 const tsql::ForeignKeyDef& fk,
                                 std::vector<ServerMessage>& errors) {
    // The constraint id is drawn before validation, so a rejected key still uses one up.
    const int constid = nextId();
    // An unnamed key is built as FK__ + the first 8 characters of the table + __ + the first 8
    // characters of its first column + __ + the hex id: table Orders, column CustomerId and id 255
    // give FK__Orders__Customer__000000FF.
    const std::string name =
        !fk.name.empty() ? fk.name
                         : "FK__" + table.name.substr(0, 8) + "__" +
                               (fk.columns.empty() ? std::string() : fk.columns[0].substr(0, 8)) +
                               "__" + hexId(constid);
    // A self-reference is recognised by name and resolved from the definition in hand, not from
    // the catalogue.
    const bool self = sameName(fk.refTable.name, table.name);
    std::optional<TableRef> parent =
        self ? std::optional<TableRef>(table) : findTable(dbid, fk.refTable.name);
    auto refColumns = referencedColumns(table, parent, def, fk, name, errors);
    if (!refColumns) return false;
    std::string columns = "constid, dbid, fkeyid, rkeyid, keycnt";
    std::string values = std::to_string(constid) + "," + std::to_string(dbid) + "," +
                         std::to_string(table.id) + "," + std::to_string(parent->id) + "," +
                         std::to_string(fk.columns.size());
    // Only the first 16 column pairs are written, the number of slots in _sysreferences.
    for (std::size_t i = 0; i < fk.columns.size() && i < 16; ++i) {
        // The referenced colid comes from the definition for a self-reference and from the
        // parent's _syscolumns rows otherwise; a name with no row gives 0.
        const int rcol =
            self ? colidIn(def.columns, (*refColumns)[i])
                 : static_cast<int>(
                       sql::queryInt(db_, "SELECT colid FROM _syscolumns WHERE id=" +
                                              std::to_string(parent->id) +
                                              " AND name=" + sql::quoteText((*refColumns)[i]))
                           .value_or(0));
        columns += ", fkey" + std::to_string(i + 1) + ", rkey" + std::to_string(i + 1);
        values +=
            "," + std::to_string(colidIn(def.columns, fk.columns[i])) + "," + std::to_string(rcol);
    }
    std::string error;
    // The constraint is stored as an F object owned by the table and as a reference row with the
    // same id; loadForeignKeys joins the two on that id.
    if (insertObject(dbid, constid, name, "F", table.id, error) &&
        sql::exec(db_, "INSERT INTO _sysreferences(" + columns + ") VALUES(" + values + ")",
                  error)) {
        return true;
    }
    errors.push_back(msg::fromSqlite(error));
    return false;
}

bool Catalogue::dropTable(int dbid, const tsql::ObjectName& name,
                          std::vector<ServerMessage>& errors) {
    std::optional<TableRef> table = findTable(dbid, name.name);
    if (!table) {
        errors.push_back(msg::make(3701, {"table", name.name}));
        return false;
    }
    // A key held by another table that points at this one blocks the drop with 3726; keys that
    // reference the table itself do not.
    for (const ForeignKey& fk : foreignKeysTo(table->id)) {
        if (fk.child.id != table->id) {
            errors.push_back(msg::make(3726, {"dbo." + table->name}));
            return false;
        }
    }
    const std::string id = std::to_string(table->id);
    std::string error;
    // A single script drops the SQLite table and deletes its column rows, the keys it holds, and
    // every object that it is or that it owns, such as its PK and FK objects.
    if (!sql::exec(db_,
                   "DROP TABLE " + sql::quoteName(table->sqliteName) +
                       "; DELETE FROM _syscolumns WHERE id=" + id +
                       "; DELETE FROM _sysreferences WHERE fkeyid=" + id +
                       "; DELETE FROM _sysobjects WHERE id=" + id + " OR parent_obj=" + id + ";",
                   error)) {
        errors.push_back(msg::fromSqlite(error));
        return false;
    }
    return true;
}

}  // namespace standin
