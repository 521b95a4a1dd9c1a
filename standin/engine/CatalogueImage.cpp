// A database's tables and catalogue rows taken out for a backup and put back by a restore.
#include <functional>
#include <map>

#include "engine/Catalogue.h"
#include "engine/Sql.h"

namespace standin {
namespace {

// Columns of the catalogue tables that hold object ids (remapped on import).
const char* const kIdColumns[] = {"id", "parent_obj", "constid", "fkeyid", "rkeyid"};

// Converts one column of the current row into the ImageValue alternative for its SQLite storage
// class. Text is copied by byte count, so embedded NULs survive. SQLite returns a null pointer for
// a zero-length blob, which becomes an empty ImageBlob, and NULL becomes monostate.
ImageValue columnValue(sqlite3_stmt* st, int column) {
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(st, column)};
        case SQLITE_FLOAT: return sqlite3_column_double(st, column);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(st, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, column));
            return ImageBlob{data ? std::string(data, size) : std::string()};
        }
        default: return std::monostate{};
    }
}

// The inverse of columnValue. SQLITE_TRANSIENT makes SQLite copy the bytes, which insertRows needs
// because the value it binds is a local copy destroyed before the row is run.
void bindValue(sqlite3_stmt* st, int index, const ImageValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(st, index, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        sqlite3_bind_double(st, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        sqlite3_bind_text(st, index, text->data(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    } else if (const auto* blob = std::get_if<ImageBlob>(&value)) {
        sqlite3_bind_blob(st, index, blob->bytes.data(), static_cast<int>(blob->bytes.size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(st, index);
    }
}

// Records the result column names first, then every row. The read succeeds only if stepping ends
// with SQLITE_DONE. Rows are appended to rows.rows, so a fresh read needs it empty.
bool readRows(sqlite3* db, const std::string& query, ImageRows& rows, std::string& error) {
    sql::Statement st(db, query);
    if (!st.ok()) {
        error = st.error();
        return false;
    }
    const int count = sqlite3_column_count(st.handle());
    rows.columns.clear();
    for (int i = 0; i < count; ++i) rows.columns.push_back(sqlite3_column_name(st.handle(), i));
    int step = SQLITE_ROW;
    while ((step = st.step()) == SQLITE_ROW) {
        std::vector<ImageValue> row;
        for (int i = 0; i < count; ++i) row.push_back(columnValue(st.handle(), i));
        rows.rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) error = st.error();
    return step == SQLITE_DONE;
}

using Adjust = std::function<bool(const std::string& column, ImageValue& value)>;

// Builds one INSERT with a placeholder for each recorded column and reuses it for every row.
// adjust may rewrite a value before it is bound, and if it returns false the whole insert stops.
// An image with no columns inserts nothing.
bool insertRows(sqlite3* db, const std::string& table, const ImageRows& rows, const Adjust& adjust,
                std::string& error) {
    if (rows.columns.empty()) return true;
    std::string names, marks;
    for (std::size_t i = 0; i < rows.columns.size(); ++i) {
        names += (i ? ", " : "") + sql::quoteName(rows.columns[i]);
        marks += i ? ",?" : "?";
    }
    sql::Statement st(
        db, "INSERT INTO " + sql::quoteName(table) + " (" + names + ") VALUES (" + marks + ")");
    if (!st.ok()) {
        error = st.error();
        return false;
    }
    for (const auto& row : rows.rows) {
        // A row whose length differs from the column list stops the insert before any of its
        // values is bound.
        if (row.size() != rows.columns.size()) {
            error = "a row of " + table + " does not match its columns";
            return false;
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            ImageValue value = row[i];
            if (adjust && !adjust(rows.columns[i], value)) {
                error = "an object id of " + table + " is not part of the backup";
                return false;
            }
            bindValue(st.handle(), static_cast<int>(i + 1), value);
        }
        if (!st.run()) {
            error = st.error();
            return false;
        }
        st.reset();
    }
    return true;
}

// Runs one CREATE TABLE; a definition that carries more than the one statement is refused.
bool createImageTable(sqlite3* db, const std::string& sqliteName, const std::string& definition,
                      std::string& error) {
    const std::string text = "CREATE TABLE " + sql::quoteName(sqliteName) + " " + definition;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &st, &tail);
    // tail points just past the first statement. Anything but whitespace after it means the
    // definition holds more than one statement, and then nothing is run.
    const bool single = rc == SQLITE_OK && tail &&
                        std::string(tail).find_first_not_of(" \t\r\n") == std::string::npos;
    if (single) rc = sqlite3_step(st);
    if (!single && rc == SQLITE_OK)
        error = "the definition of " + sqliteName + " is more than one statement";
    else if (rc != SQLITE_DONE)
        error = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return single && rc == SQLITE_DONE;
}

bool isIdColumn(const std::string& column) {
    for (const char* name : kIdColumns) {
        if (column == name) return true;
    }
    return false;
}

}  // namespace

bool Catalogue::exportImage(int dbid, DatabaseImage& image, std::string& error) {
    image = DatabaseImage{};
    const std::string id = std::to_string(dbid);
    std::vector<std::string> names;
    {
        // User tables are exported in id order.
        sql::Statement st(db_,
                          "SELECT name FROM _sysobjects WHERE dbid=? AND xtype='U' ORDER BY id");
        st.bind(1, std::int64_t{dbid});
        while (st.step() == SQLITE_ROW) names.push_back(st.text(0));
    }
    for (const std::string& name : names) {
        const std::string sqliteName = id + "." + name;
        sql::Statement st(db_, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?");
        st.bind(1, sqliteName);
        // The stored definition is kept without its "CREATE TABLE <name> " prefix, so importImage
        // can recreate the table under another database's name. A table missing from
        // sqlite_master, or whose stored text begins differently, fails the export.
        const std::string prefix = "CREATE TABLE " + sql::quoteName(sqliteName) + " ";
        const std::string created = st.step() == SQLITE_ROW ? st.text(0) : std::string();
        if (created.compare(0, prefix.size(), prefix) != 0) {
            error = "the table " + name + " of database " + id + " has no definition";
            return false;
        }
        ImageTable table{name, created.substr(prefix.size()), {}};
        if (!readRows(db_, "SELECT * FROM " + sql::quoteName(sqliteName), table.data, error))
            return false;
        image.tables.push_back(std::move(table));
    }
    const std::string where = " WHERE dbid=" + id;
    // Catalogue rows are read in a fixed order: objects by id, columns by table and colid,
    // references by constraint id.
    return readRows(db_, "SELECT * FROM _sysobjects" + where + " ORDER BY id", image.objects,
                    error) &&
           readRows(db_, "SELECT * FROM _syscolumns" + where + " ORDER BY id, colid", image.columns,
                    error) &&
           readRows(db_, "SELECT * FROM _sysreferences" + where + " ORDER BY constid",
                    image.references, error);
}

bool Catalogue::importImage(int dbid, const DatabaseImage& image, std::string& error) {
    // Before anything is inserted, every object id in the backup is mapped to a fresh id from
    // nextId, in row order.
    std::map<std::int64_t, std::int64_t> ids;
    const int idColumn = [&] {
        for (std::size_t i = 0; i < image.objects.columns.size(); ++i) {
            if (image.objects.columns[i] == "id") return static_cast<int>(i);
        }
        return -1;
    }();
    for (const auto& row : image.objects.rows) {
        // The id column is found by name, so the order of columns in the image does not matter. A
        // row without an integer id fails the import.
        const auto* old = idColumn >= 0 ? std::get_if<std::int64_t>(&row[idColumn]) : nullptr;
        if (!old) {
            error = "an object of the backup has no id";
            return false;
        }
        ids[*old] = nextId();
    }
    // dbid is always set to the target database. Columns named in kIdColumns are remapped through
    // ids; a parent_obj of 0, which means no parent, and values that are not integers pass
    // unchanged. An id missing from the map fails the insert. If backup object 500 was mapped to
    // 900, every such column holding 500 becomes 900.
    const Adjust adjust = [&](const std::string& column, ImageValue& value) {
        if (column == "dbid") {
            value = std::int64_t{dbid};
            return true;
        }
        const auto* old = std::get_if<std::int64_t>(&value);
        if (!isIdColumn(column) || !old || (*old == 0 && column == "parent_obj")) return true;
        auto found = ids.find(*old);
        if (found == ids.end()) return false;
        value = found->second;
        return true;
    };
    // User tables are recreated and filled first, with their rows copied as stored; the catalogue
    // rows follow.
    for (const ImageTable& table : image.tables) {
        const std::string sqliteName = std::to_string(dbid) + "." + table.name;
        if (!createImageTable(db_, sqliteName, table.definition, error) ||
            !insertRows(db_, sqliteName, table.data, nullptr, error)) {
            return false;
        }
    }
    // Objects are inserted first, then columns, then references; the first failure stops the rest.
    return insertRows(db_, "_sysobjects", image.objects, adjust, error) &&
           insertRows(db_, "_syscolumns", image.columns, adjust, error) &&
           insertRows(db_, "_sysreferences", image.references, adjust, error);
}

}  // namespace standin
