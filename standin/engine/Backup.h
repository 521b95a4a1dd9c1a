#pragma once
// Server-wide state of BACKUP and RESTORE: the instance's default backup folder as its
// registry holds it (value BackupDirectory), and the faults that tests inject.
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct BackupFault {
    enum class Kind { Fail, Slow };
    std::string database;  // folded name
    Kind kind = Kind::Fail;
    int value = 50;  // Fail: the percent at which the write fails; Slow: ms per step
};

class BackupSettings {
public:
    explicit BackupSettings(const std::string& defaultFolder)
        : folder(defaultFolder), defaultFolder_(defaultFolder) {}

    const std::string& defaultFolder() const { return defaultFolder_; }
    // The file a device names; a bare file name lies in the backup folder.
    std::string devicePath(const std::string& written) const;
    // The device as SQL Server names it in messages: as written, or with the folder added.
    std::string deviceName(const std::string& written) const;
    // Back to the installation's state: the default folder, no faults.
    void reset() {
        folder = defaultFolder_;
        faults.clear();
    }

    std::optional<std::string> folder;  // nullopt: the registry value is missing
    std::vector<BackupFault> faults;    // a Fail fault is used up by the backup it breaks

private:
    std::string defaultFolder_;
};

// Backslashes turned into slashes: both separate folders here, as on SQL Server on Linux.
std::string withSlashes(std::string path);

}  // namespace standin
