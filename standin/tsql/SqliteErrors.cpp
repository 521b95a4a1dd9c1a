/*
 * Maps the error text of a failed SQLite statement to a ServerMessage. Text beginning "tsql:" is
 * split into number, severity and message. Three SQLite name-error phrasings become errors 207,
 * 209 or 4104 at severity 16. Any other text yields nullopt.
 */
#include "tsql/SqliteErrors.h"

#include <cstdlib>

namespace standin::tsql {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::optional<ServerMessage> raisedByFunction(const std::string& text) {
    // tsql:<number>:<severity>:<message>
    std::size_t numberEnd = text.find(':', 5);
    if (numberEnd == std::string::npos) return std::nullopt;
    std::size_t severityEnd = text.find(':', numberEnd + 1);
    if (severityEnd == std::string::npos) return std::nullopt;
    ServerMessage m;
    m.number = std::atoi(text.substr(5, numberEnd - 5).c_str());
    m.severity = std::atoi(text.substr(numberEnd + 1, severityEnd - numberEnd - 1).c_str());
    m.text = text.substr(severityEnd + 1);
    return m;
}

ServerMessage nameError(int number, std::string text) {
    ServerMessage m;
    m.number = number;
    m.severity = 16;
    m.text = std::move(text);
    return m;
}

}  // namespace

std::optional<ServerMessage> messageFromSqliteError(const std::string& sqliteMessage) {
    if (startsWith(sqliteMessage, "tsql:")) return raisedByFunction(sqliteMessage);
    const std::string noColumn = "no such column: ";
    if (startsWith(sqliteMessage, noColumn)) {
        std::string name = sqliteMessage.substr(noColumn.size());
        // A dotted name such as "t.x" becomes the multi-part identifier error 4104.
        if (name.find('.') != std::string::npos) {
            return nameError(4104,
                             "The multi-part identifier \"" + name + "\" could not be bound.");
        }
        return nameError(207, "Invalid column name '" + name + "'.");
    }
    const std::string noNamedColumn = " has no column named ";
    std::size_t at = sqliteMessage.find(noNamedColumn);
    // Text such as "table t has no column named x" yields error 207 for the name after the phrase.
    if (startsWith(sqliteMessage, "table ") && at != std::string::npos) {
        return nameError(
            207, "Invalid column name '" + sqliteMessage.substr(at + noNamedColumn.size()) + "'.");
    }
    const std::string ambiguous = "ambiguous column name: ";
    if (startsWith(sqliteMessage, ambiguous)) {
        std::string name = sqliteMessage.substr(ambiguous.size());
        std::size_t dot = name.rfind('.');
        // Only the part after the last dot is kept, so "t.x" is reported as "x".
        if (dot != std::string::npos) name = name.substr(dot + 1);
        return nameError(209, "Ambiguous column name '" + name + "'.");
    }
    return std::nullopt;
}

}  // namespace standin::tsql
