// The plan's totals and the one list of protected databases.
#include "deletion/Plan.h"

#include <array>
#include <string_view>

namespace qk::deletion {

// Names as the server compares them: ASCII case ignored, trailing blanks ignored.
std::string DatabaseNameKey(const std::string& name) {
    // Only trailing spaces are dropped (not tabs or leading blanks), and only ASCII A–Z is folded.
    // For example, "QXSystem  " gives "qxsystem".
    std::string out = name;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// These are compared with keys, so every entry must be lowercase and without trailing blanks.
constexpr std::array<std::string_view, 6> kRefusedNames = {"master", "model",        "msdb",
                                                           "tempdb", "distribution", "ssisdb"};
constexpr std::string_view kRefusedPrefix = "reportserver";  // ReportServer%
constexpr std::array<std::string_view, 2> kTypedNames = {"qxsystem", "qxtsystem"};

}  // namespace

Protection ProtectionOf(const std::string& databaseName) {
    const std::string name = DatabaseNameKey(databaseName);
    for (std::string_view refused : kRefusedNames)
        if (name == refused) return Protection::Refused;
    // This is a prefix test: "ReportServerTempDB" gives the key "reportservertempdb", which is
    // Refused. Refused names are checked before the typed ones.
    if (name.compare(0, kRefusedPrefix.size(), kRefusedPrefix) == 0) return Protection::Refused;
    for (std::string_view typed : kTypedNames)
        if (name == typed) return Protection::NeedsTypedName;
    return Protection::None;
}

bool SameDatabaseName(const std::string& a, const std::string& b) {
    return DatabaseNameKey(a) == DatabaseNameKey(b);
}

// Folders are counted per row, so a folder listed under two rows counts twice. backupBytes sums
// the expected sizes, not the taken sizes.
PlanTotals Plan::totals() const {
    PlanTotals totals;
    for (const PlanRow& row : rows) {
        for (const TableRows& table : row.tables) totals.rows += table.rows;
        for (const PlannedDatabase& database : row.databases) {
            ++totals.databases;
            totals.bytes += database.bytes;
            totals.sessions += database.sessions;
        }
        totals.folders += static_cast<int>(row.folders.size());
        for (const PlannedBackup& backup : row.backups) {
            ++totals.backups;
            totals.backupBytes += backup.expectedBytes;
        }
    }
    return totals;
}

}  // namespace qk::deletion
