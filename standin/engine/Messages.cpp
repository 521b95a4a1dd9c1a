/*
 * Turns message numbers and SQLite error text into ServerMessage values shaped like SQL Server's.
 * make looks the number up in a static table of severity, state and pattern, then fills each "%s"
 * with the next argument. Numbers missing from the table fall back to custom. fromSqlite first
 * tries the "tsql:" form. It then recognises a few SQLite error prefixes and maps them through
 * make to the numbered message with the same meaning. It wraps any other text in a custom message
 * numbered 50000.
 */
#include "engine/Messages.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "tsql/SqliteErrors.h"

namespace standin::msg {
namespace {

// One table entry: the severity and state copied into the message, and the English pattern whose
// "%s" markers fill replaces in order.
struct Template {
    int severity;
    int state;
    // Static string that may hold several markers; for example, 245 takes three arguments in turn:
    // a type, a value and a target type.
    const char* text;
};

// Built once on first call as a function-local static and read-only afterwards. It is keyed by
// message number, so the order entries are written in does not matter; for example, 1763 sits
// after 2627.
const std::map<int, Template>& templates() {
    static const std::map<int, Template> table = {
        {102, {15, 1, "Incorrect syntax near '%s'."}},
        {145,
         {15, 1, "ORDER BY items must appear in the select list if SELECT DISTINCT is specified."}},
        {156, {15, 1, "Incorrect syntax near the keyword '%s'."}},
        {207, {16, 1, "Invalid column name '%s'."}},
        {208, {16, 1, "Invalid object name '%s'."}},
        {209, {16, 1, "Ambiguous column name '%s'."}},
        {226, {16, 1, "%s statement not allowed within multi-statement transaction."}},
        {245, {16, 1, "Conversion failed when converting the %s value '%s' to data type %s."}},
        {515,
         {16, 2,
          "Cannot insert the value NULL into column '%s', table '%s'; column does not allow nulls. "
          "%s fails."}},
        {547,
         {16, 0,
          "The %s statement conflicted with the %s constraint \"%s\". The conflict occurred in "
          "database \"%s\", table \"%s\", column '%s'."}},
        {574, {16, 0, "DROP DATABASE statement cannot be used inside a user transaction."}},
        {596, {21, 1, "Cannot continue the execution because the session is in the kill state."}},
        {911,
         {16, 1, "Database '%s' does not exist. Make sure that the name is entered correctly."}},
        {924, {14, 1, "Database '%s' is already open and can only have one user at a time."}},
        {942, {14, 4, "Database '%s' cannot be opened because it is offline."}},
        {1222, {16, 51, "Lock request time out period exceeded."}},
        {1750, {16, 0, "Could not create constraint. See previous errors."}},
        {1767, {16, 0, "Foreign key '%s' references invalid table '%s'."}},
        {1769,
         {16, 0, "Foreign key '%s' references invalid column '%s' in referencing table '%s'."}},
        {1770,
         {16, 0, "Foreign key '%s' references invalid column '%s' in referenced table '%s'."}},
        {1776,
         {16, 0,
          "There are no primary or candidate keys in the referenced table '%s' that match the "
          "referencing column list in the foreign key '%s'."}},
        {1801, {16, 3, "Database '%s' already exists. Choose a different database name."}},
        {1802,
         {16, 4,
          "CREATE DATABASE failed. Some file names listed could not be created. Check related "
          "errors."}},
        {2627,
         {14, 1, "Violation of %s constraint '%s'. Cannot insert duplicate key in object '%s'."}},
        {1763,
         {16, 0, "Cross-database foreign key references are not supported. Foreign key '%s'."}},
        {2714, {16, 6, "There is already an object named '%s' in the database."}},
        {2812, {16, 62, "Could not find stored procedure '%s'."}},
        {3621, {0, 0, "The statement has been terminated."}},
        {3701,
         {11, 5,
          "Cannot drop the %s '%s', because it does not exist or you do not have permission."}},
        {3702, {16, 4, "Cannot drop database \"%s\" because it is currently in use."}},
        {3708, {16, 1, "Cannot drop the database '%s' because it is a system database."}},
        {3726,
         {16, 1,
          "Could not drop object '%s' because it is referenced by a FOREIGN KEY constraint."}},
        {3902, {16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."}},
        {3903, {16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."}},
        {3906, {16, 1, "Failed to update database \"%s\" because the database is read-only."}},
        {4060, {11, 1, "Cannot open database \"%s\" requested by the login. The login failed."}},
        {4104, {16, 1, "The multi-part identifier \"%s\" could not be bound."}},
        {5011,
         {14, 7,
          "User does not have permission to alter database '%s', the database does not exist, or "
          "the database is not in a state that allows access checks."}},
        {5069, {16, 1, "ALTER DATABASE statement failed."}},
        {5070,
         {16, 2, "Database state cannot be changed while other users are using the database '%s'"}},
        {5123,
         {16, 1,
          "CREATE FILE encountered operating system error %s while attempting to open or create "
          "the physical file '%s'."}},
        {5170,
         {16, 1,
          "Cannot create file '%s' because it already exists. Change the file path or the file "
          "name, and retry the operation."}},
        {5701, {0, 1, "Changed database context to '%s'."}},
        // BACKUP and RESTORE, and the database states that stop them.
        {155, {15, 1, "'%s' is not a recognized %s option."}},
        {922, {14, 1, "Database '%s' is being recovered. Waiting until recovery is finished."}},
        {926,
         {14, 1,
          "Database '%s' cannot be opened. It has been marked SUSPECT by recovery. See the SQL "
          "Server errorlog for more information."}},
        {927, {14, 2, "Database '%s' cannot be opened. It is in the middle of a restore."}},
        {945,
         {14, 2,
          "Database '%s' cannot be opened due to inaccessible files or insufficient memory or disk "
          "space.  See the SQL Server errorlog for details."}},
        {1834, {16, 1, "The file '%s' cannot be overwritten.  It is being used by database '%s'."}},
        {3013, {16, 1, "%s is terminating abnormally."}},
        {3014, {10, 1, "%s successfully processed %s pages in %s seconds (%s MB/sec)."}},
        {3021, {16, 1, "Cannot perform a backup or restore operation within a transaction."}},
        {3033, {16, 1, "BACKUP DATABASE cannot be used on a database opened in emergency mode."}},
        {3044,
         {16, 1,
          "Invalid zero-length device name. Reissue the BACKUP statement with a valid device "
          "name."}},
        {3101, {16, 1, "Exclusive access could not be obtained because the database is in use."}},
        {3102,
         {16, 1,
          "%s cannot process database '%s' because it is in use by this session. It is recommended "
          "that the master database be used when performing this operation."}},
        {3119,
         {16, 1,
          "Problems were identified while planning for the RESTORE statement. Previous messages "
          "provide details."}},
        {3142,
         {16, 1,
          "File \"%s\" cannot be restored over the existing \"%s\". Reissue the RESTORE statement "
          "using WITH REPLACE to overwrite pre-existing files, or WITH MOVE to identify an "
          "alternate location."}},
        {3147, {16, 1, "Backup and restore operations are not allowed on database tempdb."}},
        {3154,
         {16, 4,
          "The backup set holds a backup of a database other than the existing '%s' database."}},
        {3156,
         {16, 3,
          "File '%s' cannot be restored to '%s'. Use WITH MOVE to identify a valid location for "
          "the file."}},
        {3183,
         {16, 1,
          "RESTORE detected an error on page (%s:%s) in database \"%s\" as read from the backup "
          "set."}},
        {3187,
         {16, 1,
          "RESTORE WITH CHECKSUM cannot be specified because the backup set does not contain "
          "checksum information."}},
        {3189, {16, 1, "Damage to the backup set was detected."}},
        {3201, {16, 1, "Cannot open backup device '%s'. Operating system error %s."}},
        {3202, {16, 1, "Write on \"%s\" failed: %s"}},
        {3203, {16, 1, "Read on \"%s\" failed: %s"}},
        {3211, {10, 1, "%s percent processed."}},
        {3234,
         {16, 2,
          "Logical file '%s' is not part of database '%s'. Use RESTORE FILELISTONLY to list the "
          "logical file names."}},
        {3241,
         {16, 0,
          "The media family on device '%s' is incorrectly formed. SQL Server cannot process this "
          "media family."}},
        {3262, {10, 1, "The backup set on file %s is valid."}},
        {4035, {10, 1, "Processed %s pages for database '%s', file '%s' on file %s."}},
        {4038, {16, 1, "Cannot find file ID %s on device '%s'."}},
        {5133,
         {16, 1,
          "Directory lookup for the file \"%s\" failed with the operating system error %s."}},
        {15010,
         {16, 1, "The database '%s' does not exist. Use sp_helpdb to show available databases."}},
        {18456, {14, 1, "Login failed for user '%s'."}},
    };
    return table;
}

// Copies pattern one character at a time, replacing each two-character "%s" with the next
// argument. Extra arguments are ignored, and a marker with no argument left is dropped:
// fill("Invalid column name '%s'.", {}) gives "Invalid column name ''.". Any other '%' is copied
// as it stands.
std::string fill(const char* pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (const char* p = pattern; *p; ++p) {
        // p[1] is read only when p[0] is '%', and for a trailing '%' it is the terminating zero,
        // so the test stays within the string.
        if (p[0] == '%' && p[1] == 's') {
            if (next != args.end()) out += *next++;
            // Skips the 's' here; the loop's own ++p then moves past the whole marker.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Comparing from position 0 with a length clipped to text's size means a text shorter than prefix
// compares unequal instead of throwing.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Removes a leading "main." qualifier: "main.Orders" becomes "Orders", and any other name passes
// through unchanged.
std::string stripMainPrefix(std::string name) {
    if (startsWith(name, "main.")) name.erase(0, 5);
    return name;
}

}  // namespace

// An unknown number still yields an error: the number is kept, severity is 16, the text is "Error
// N.", and state stays at ServerMessage's default because custom does not set it.
ServerMessage make(int number, std::initializer_list<std::string> args) {
    const auto& table = templates();
    auto it = table.find(number);
    if (it == table.end()) return custom(number, 16, "Error " + std::to_string(number) + ".");
    ServerMessage m;
    m.number = number;
    m.severity = it->second.severity;
    m.state = it->second.state;
    m.text = fill(it->second.text, args);
    return m;
}

// Only number, severity and text are set; state keeps whatever ServerMessage defaults to.
ServerMessage custom(int number, int severity, const std::string& text) {
    ServerMessage m;
    m.number = number;
    m.severity = severity;
    m.text = text;
    return m;
}

// Checks run in a fixed order, and the first prefix that matches decides the message.
ServerMessage fromSqlite(const std::string& text) {
    if (startsWith(text, "tsql:")) {
        // A "tsql:" text that messageFromSqliteError cannot turn into a message falls through the
        // checks below and ends in the 50000 fallback.
        if (auto raised = tsql::messageFromSqliteError(text)) return *raised;
    }
    const std::string noColumn = "no such column: ";
    if (startsWith(text, noColumn)) {
        std::string name = text.substr(noColumn.size());
        // A dotted name is a qualified reference. "no such column: o.Total" gives 4104 naming
        // "o.Total", while "no such column: Total" gives 207.
        return make(name.find('.') == std::string::npos ? 207 : 4104, {name});
    }
    // 15 is the length of "no such table: "; "no such table: main.Orders" gives 208 naming Orders.
    if (startsWith(text, "no such table: ")) return make(208, {stripMainPrefix(text.substr(15))});
    // 23 is the length of "ambiguous column name: ", and whatever follows becomes the reported
    // name.
    if (startsWith(text, "ambiguous column name: ")) return make(209, {text.substr(23)});
    if (startsWith(text, "near \"")) {
        // Looks for the closing quote from offset 6, just past the opening one. For near "FROM":
        // syntax error, the token is FROM and the message is 102. With no closing quote, the whole
        // remainder is used.
        std::size_t end = text.find('"', 6);
        return make(102, {text.substr(6, end == std::string::npos ? std::string::npos : end - 6)});
    }
    // Any other SQLite text keeps its wording behind a fixed prefix, with number 50000 and
    // severity 16.
    return custom(50000, 16, "SQL stand-in: " + text);
}

}  // namespace standin::msg
