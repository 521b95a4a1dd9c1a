/*
 * Turns the path written in BACKUP or RESTORE into the file it names, resolving a bare name
 * against the backup folder or, when the folder is unset, the default.
 */
#include "engine/Backup.h"

namespace standin {

std::string withSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string BackupSettings::devicePath(const std::string& written) const {
    const std::string path = withSlashes(written);
    if (path.find('/') != std::string::npos) return path;
    return folder.value_or(defaultFolder_) + "/" + path;
}

std::string BackupSettings::deviceName(const std::string& written) const {
    return withSlashes(written).find('/') != std::string::npos ? written : devicePath(written);
}

}  // namespace standin
