#pragma once
// The one place where credentials are put together: the program's connection text
// "Provider=SQLOLEDB;Server=…;Database=…;Uid=…;Pwd=…;" and its mapping to an
// ODBC connection string for the platform's driver.
#include <string>

namespace qk::db {

struct ConnectionText {
    std::string server;
    std::string database;
    std::string user;
    std::string password;

    // "Provider=SQLOLEDB;Server=<s>;Database=<d>;Uid=<u>;Pwd=<p>;" with values as given.
    std::string adoText() const;
    // The ODBC connection string for driver `driver` (e.g. "{FreeTDS}"), values quoted
    // where ODBC requires it. Server forms: host, host,port, host\instance, (local), "."
    std::string odbcText(const std::string& driver) const;
};

// How a driver reads a braced attribute value: the ODBC rule doubles every '}' inside;
// FreeTDS takes the text verbatim up to the first "};".
enum class BraceStyle { Doubled, Verbatim };

// Quotes one ODBC attribute value when it contains ';', '{', '}', '=' or blanks at its
// ends: {value}.
std::string quoteOdbcValue(const std::string& value, BraceStyle style);

}  // namespace qk::db
