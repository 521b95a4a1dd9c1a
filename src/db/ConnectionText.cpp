#include "db/ConnectionText.h"

#include <algorithm>
#include <cctype>

namespace qk::db {
namespace {

bool needsQuoting(const std::string& value) {
    // An empty value is written as is, giving for example "PWD=;".
    if (value.empty()) return false;
    if (value.find_first_of(";{}=") != std::string::npos) return true;
    // Blanks inside a value need no braces; only a blank at either end does.
    return std::isspace(static_cast<unsigned char>(value.front())) ||
           std::isspace(static_cast<unsigned char>(value.back()));
}

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct ServerAddress {
    std::string host;
    std::string port;  // empty = driver default
};

// "host", "host,port", "host\instance", "(local)", "." as SQL Server clients accept them.
ServerAddress splitServer(const std::string& server) {
    ServerAddress address{server, {}};
    // The last comma splits, so "db,1433" gives host "db" and port "1433"; without a comma the
    // whole text is the host.
    const auto comma = server.rfind(',');
    if (comma != std::string::npos) {
        address.host = server.substr(0, comma);
        address.port = server.substr(comma + 1);
    }
    const std::string host = lowerAscii(address.host);
    if (host == "(local)" || host == "." || host == "(localdb)") address.host = "127.0.0.1";
    if (host.rfind("(local)\\", 0) == 0 || host.rfind(".\\", 0) == 0) {
        address.host = "127.0.0.1" + address.host.substr(address.host.find('\\'));
    }
    return address;
}

}  // namespace

std::string quoteOdbcValue(const std::string& value, BraceStyle style) {
    if (!needsQuoting(value)) return value;
    std::string quoted = "{";
    // For example, "a}b;" becomes "{a}}b;}" when Doubled and "{a}b;}" when Verbatim.
    for (char c : value) {
        quoted += c;
        if (c == '}' && style == BraceStyle::Doubled) quoted += '}';
    }
    quoted += '}';
    return quoted;
}

std::string ConnectionText::adoText() const {
    return "Provider=SQLOLEDB;Server=" + server + ";Database=" + database + ";Uid=" + user +
           ";Pwd=" + password + ";";
}

std::string ConnectionText::odbcText(const std::string& driver) const {
    const ServerAddress address = splitServer(server);
    const std::string driverName = lowerAscii(driver);
    // The match runs on the lowered name, so "{FreeTDS}" and a library path ending in
    // libtdsodbc.so both count.
    const bool freeTds = driverName.find("freetds") != std::string::npos ||
                         driverName.find("tdsodbc") != std::string::npos;
    // FreeTDS reads a braced value up to the first "};" and does not undouble "}}".
    const BraceStyle style = freeTds ? BraceStyle::Verbatim : BraceStyle::Doubled;
    const auto quote = [style](const std::string& value) { return quoteOdbcValue(value, style); };
    std::string text = "Driver=" + driver + ";";
    if (freeTds) {
        text += "Server=" + quote(address.host) + ";";
        if (!address.port.empty()) text += "Port=" + quote(address.port) + ";";
        // One protocol version: with "auto" FreeTDS logs in again with older versions after a
        // failure or a time-out, so a login given up on would reach the server later.
        text += "ClientCharset=UTF-8;TDS_Version=7.4;";
    } else {
        const std::string host =
            address.port.empty() ? address.host : address.host + "," + address.port;
        text += "Server=" + quote(host) + ";";
        if (driverName.find("odbc driver 18") != std::string::npos) text += "Encrypt=Optional;";
    }
    // Database, UID and PWD follow for every driver, each quoted in the style chosen above.
    text += "Database=" + quote(database) + ";";
    text += "UID=" + quote(user) + ";";
    text += "PWD=" + quote(password) + ";";
    return text;
}

}  // namespace qk::db
