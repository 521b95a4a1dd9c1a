#include "engine/Messages.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "tsql/SqliteErrors.h"

namespace standin::msg {
namespace {

struct Template {
    int severity;
    int state;
    const char* text;
};

const std::map<int, Template>& templates() {
    static const std::map<int, Template> table = {
        {102, {15, 1, "Incorrect syntax near '%s'."}},
        {145, {15, 1, "ORDER BY items must appear in the select list if SELECT DISTINCT is specified."}},
        {156, {15, 1, "Incorrect syntax near the keyword '%s'."}},
        {207, {16, 1, "Invalid column name '%s'."}},
        {208, {16, 1, "Invalid object name '%s'."}},
        {209, {16, 1, "Ambiguous column name '%s'."}},
        {226, {16, 1, "%s statement not allowed within multi-statement transaction."}},
        {245, {16, 1, "Conversion failed when converting the %s value '%s' to data type %s."}},
        {515, {16, 2, "Cannot insert the value NULL into column '%s', table '%s'; column does not allow nulls. %s fails."}},
        {547, {16, 0, "The %s statement conflicted with the %s constraint \"%s\". The conflict occurred in database \"%s\", table \"%s\", column '%s'."}},
        {574, {16, 0, "DROP DATABASE statement cannot be used inside a user transaction."}},
        {596, {21, 1, "Cannot continue the execution because the session is in the kill state."}},
        {911, {16, 1, "Database '%s' does not exist. Make sure that the name is entered correctly."}},
        {924, {14, 1, "Database '%s' is already open and can only have one user at a time."}},
        {942, {14, 4, "Database '%s' cannot be opened because it is offline."}},
        {1222, {16, 51, "Lock request time out period exceeded."}},
        {1750, {16, 0, "Could not create constraint. See previous errors."}},
        {1767, {16, 0, "Foreign key '%s' references invalid table '%s'."}},
        {1769, {16, 0, "Foreign key '%s' references invalid column '%s' in referencing table '%s'."}},
        {1770, {16, 0, "Foreign key '%s' references invalid column '%s' in referenced table '%s'."}},
        {1776, {16, 0, "There are no primary or candidate keys in the referenced table '%s' that match the referencing column list in the foreign key '%s'."}},
        {1801, {16, 3, "Database '%s' already exists. Choose a different database name."}},
        {1802, {16, 4, "CREATE DATABASE failed. Some file names listed could not be created. Check related errors."}},
        {2627, {14, 1, "Violation of %s constraint '%s'. Cannot insert duplicate key in object '%s'."}},
        {1763, {16, 0, "Cross-database foreign key references are not supported. Foreign key '%s'."}},
        {2714, {16, 6, "There is already an object named '%s' in the database."}},
        {2812, {16, 62, "Could not find stored procedure '%s'."}},
        {3621, {0, 0, "The statement has been terminated."}},
        {3701, {11, 5, "Cannot drop the %s '%s', because it does not exist or you do not have permission."}},
        {3702, {16, 4, "Cannot drop database \"%s\" because it is currently in use."}},
        {3708, {16, 1, "Cannot drop the database '%s' because it is a system database."}},
        {3726, {16, 1, "Could not drop object '%s' because it is referenced by a FOREIGN KEY constraint."}},
        {3902, {16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."}},
        {3903, {16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."}},
        {3906, {16, 1, "Failed to update database \"%s\" because the database is read-only."}},
        {4060, {11, 1, "Cannot open database \"%s\" requested by the login. The login failed."}},
        {4104, {16, 1, "The multi-part identifier \"%s\" could not be bound."}},
        {5011, {14, 7, "User does not have permission to alter database '%s', the database does not exist, or the database is not in a state that allows access checks."}},
        {5069, {16, 1, "ALTER DATABASE statement failed."}},
        {5070, {16, 2, "Database state cannot be changed while other users are using the database '%s'"}},
        {5123, {16, 1, "CREATE FILE encountered operating system error %s while attempting to open or create the physical file '%s'."}},
        {5170, {16, 1, "Cannot create file '%s' because it already exists. Change the file path or the file name, and retry the operation."}},
        {5701, {0, 1, "Changed database context to '%s'."}},
        {15010, {16, 1, "The database '%s' does not exist. Use sp_helpdb to show available databases."}},
        {18456, {14, 1, "Login failed for user '%s'."}},
    };
    return table;
}

std::string fill(const char* pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next != args.end()) out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string stripMainPrefix(std::string name) {
    if (startsWith(name, "main.")) name.erase(0, 5);
    return name;
}

}  // namespace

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

ServerMessage custom(int number, int severity, const std::string& text) {
    ServerMessage m;
    m.number = number;
    m.severity = severity;
    m.text = text;
    return m;
}

ServerMessage fromSqlite(const std::string& text) {
    if (startsWith(text, "tsql:")) {
        if (auto raised = tsql::messageFromSqliteError(text)) return *raised;
    }
    const std::string noColumn = "no such column: ";
    if (startsWith(text, noColumn)) {
        std::string name = text.substr(noColumn.size());
        return make(name.find('.') == std::string::npos ? 207 : 4104, {name});
    }
    if (startsWith(text, "no such table: ")) return make(208, {stripMainPrefix(text.substr(15))});
    if (startsWith(text, "ambiguous column name: ")) return make(209, {text.substr(23)});
    if (startsWith(text, "near \"")) {
        std::size_t end = text.find('"', 6);
        return make(102, {text.substr(6, end == std::string::npos ? std::string::npos : end - 6)});
    }
    return custom(50000, 16, "SQL stand-in: " + text);
}

}  // namespace standin::msg
