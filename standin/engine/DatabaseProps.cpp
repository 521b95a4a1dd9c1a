// DATABASEPROPERTY / DATABASEPROPERTYEX answers and the database files on disk.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/Databases.h"
#include "engine/Messages.h"
#include "tsql/Text.h"

namespace standin {
namespace {

using tsql::text::toLowerAscii;

// The index follows the DatabaseState codes 0 to 6, and any code outside that range reads as
// "ONLINE".
const char* stateName(int state) {
    static const char* names[] = {"ONLINE",  "RESTORING", "RECOVERING", "RECOVERY_PENDING",
                                  "SUSPECT", "EMERGENCY", "OFFLINE"};
    return state >= 0 && state <= 6 ? names[state] : "ONLINE";
}

// Any access value other than SingleUser or RestrictedUser reads as "MULTI_USER".
const char* userAccessName(int access) {
    return access == SingleUser       ? "SINGLE_USER"
           : access == RestrictedUser ? "RESTRICTED_USER"
                                      : "MULTI_USER";
}

// 8 or lower gives 539, 9 gives 611, 10 gives 655, and everything above 10 gives 706.
int internalVersionOf(int major) {
    return major <= 8 ? 539 : major == 9 ? 611 : major == 10 ? 655 : 706;
}

}  // namespace

std::optional<long long> databaseProperty(const DatabaseInfo& info, const std::string& property,
                                          int majorVersion) {
    // The map is rebuilt on every call from the current flags. Some entries are constants,
    // whatever the database holds.
    const std::map<std::string, bool> flags = {
        {"isreadonly", info.readOnly},
        {"issingleuser", info.userAccess == SingleUser},
        {"isdboonly", info.userAccess == RestrictedUser},
        {"isshutdown", info.state == RecoveryPending},
        {"isemergencymode", info.state == Emergency},
        {"isinstandby", info.standby},
        {"isdetached", false},
        {"isinload", info.state == Restoring},
        {"isinrecovery", info.state == Recovering},
        {"isoffline", info.state == Offline},
        {"issuspect", info.state == Suspect},
        {"isautoclose", false},
        {"isautoshrink", false},
        {"istornpagedetectionenabled", true},
        {"isansinulldefault", false},
        {"istrunclog", info.isSystem()},
    };
    // Keys compare in lower case, so "IsReadOnly" on a read-only database finds "isreadonly" and
    // returns 1. "version" is answered before the map is looked at.
    const std::string key = toLowerAscii(property);
    if (key == "version") return internalVersionOf(majorVersion);
    auto it = flags.find(key);
    if (it == flags.end()) return std::nullopt;
    return it->second ? 1 : 0;
}

Value databasePropertyEx(const DatabaseInfo& info, const std::string& property, int majorVersion) {
    const std::string key = toLowerAscii(property);
    if (key == "status") return std::string(stateName(info.state));
    if (key == "useraccess") return std::string(userAccessName(info.userAccess));
    if (key == "updateability") return std::string(info.readOnly ? "READ_ONLY" : "READ_WRITE");
    if (key == "isinstandby") return std::int64_t{info.standby ? 1 : 0};
    if (key == "recovery") return std::string(info.isSystem() ? "SIMPLE" : "FULL");
    if (key == "version") return std::int64_t{internalVersionOf(majorVersion)};
    if (key == "collation") {
        // An offline database has no collation, so the answer is NULL.
        if (info.state == Offline) return std::monostate{};
        return std::string("Chinese_PRC_CI_AS");
    }
    // Any key not handled above falls back to the DATABASEPROPERTY flags as 1 or 0, and a name
    // known to neither gives NULL.
    if (auto flag = databaseProperty(info, property, majorVersion)) return std::int64_t{*flag};
    return std::monostate{};
}

bool createDatabaseFiles(const DatabaseInfo& info, std::vector<ServerMessage>& errors) {
    namespace fs = std::filesystem;
    std::vector<std::string> created;
    // Files are made in order, data first, then log, and the first failure stops the loop, so the
    // log file is not tried after the data file fails.
    for (const std::string& path : {info.dataFile, info.logFile}) {
        std::error_code ec;
        // A file that already exists counts as a failure with 5170.
        if (fs::exists(path, ec)) {
            errors.push_back(msg::make(5170, {path}));
        } else {
            fs::path parent = fs::path(path).parent_path();
            if (!parent.empty()) fs::create_directories(parent, ec);
            std::ofstream file(path, std::ios::binary);
            // The stream's state after this write decides success, so a failure to open the file
            // and a failure to write it are both reported as 5123.
            file << "SQL stand-in database file of " << info.name << "\n";
            if (file) {
                created.push_back(path);
                continue;
            }
            errors.push_back(
                msg::make(5123, {std::to_string(errno) + "(" + std::strerror(errno) + ")", path}));
        }
        // Only files created in this call are removed, so a file that already existed is left
        // alone. Every failure ends with message 1802 and false.
        for (const std::string& done : created) fs::remove(done, ec);
        errors.push_back(msg::make(1802));
        return false;
    }
    return true;
}

void removeDatabaseFiles(const DatabaseInfo& info) {
    std::error_code ec;
    for (const std::string& path : {info.dataFile, info.logFile}) {
        // Empty paths and anything that is not a regular file are skipped. Errors go into ec and
        // are ignored.
        if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
            std::filesystem::remove(path, ec);
        }
    }
}

}  // namespace standin
