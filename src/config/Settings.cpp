// Section "Backup" of Config.ini, and writing one value back into the file.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "config/Config.h"
#include "config/Text.h"
#include "config/detail/IniFile.h"
#include "config/detail/Utf8.h"

namespace qk::config {
namespace {

constexpr const char* kBackupSection = "Backup";

// Only spaces are trimmed, not tabs.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The bytes go to "<path>.tmp", which is then renamed over the target, so a failed write leaves
// the old file in place. The inner block closes the stream before the rename.
bool writeFile(const std::string& path, const std::string& bytes, std::string& msg) {
    const std::filesystem::path target = detail::toPath(path);
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            msg = "无法写入文件" + path + "：" + std::generic_category().message(errno);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        msg = "无法写入文件" + path + "：" + error.message();
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

BackupSettings LoadBackupSettings() {
    return LoadBackupSettingsFrom(ProgramFolder());
}

BackupSettings LoadBackupSettingsFrom(const std::string& folder) {
    const std::string path = ConfigFilePath(folder);
    BackupSettings settings;
    // ReplaceCharCode with 0, 0 removes NUL characters; spaces are then trimmed.
    settings.folder = trimmed(
        ReplaceCharCode(detail::readProfileString(kBackupSection, "Folder", "", path), 0, 0));
    const std::string timeout = ReadIniValue(kBackupSection, "TimeoutSeconds", "0", path);
    char* end = nullptr;
    const long seconds = std::strtol(timeout.c_str(), &end, 10);
    // strtol must use up the whole text. "30s" or "" gives no number, and the timeout becomes 0.
    const bool number = !timeout.empty() && end && *end == '\0';
    // Accepted values are 1 to 604800 seconds, which is seven days. For example, "-5" or "700000"
    // gives 0.
    settings.timeoutSeconds =
        number && seconds > 0 && seconds <= 86400 * 7 ? static_cast<int>(seconds) : 0;
    return settings;
}

bool WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& iniPath, std::string& msg) {
    // A line break would split the entry into two INI lines.
    if (value.find_first_of("\r\n") != std::string::npos) {
        msg = "配置值不能含有换行：" + key;
        return false;
    }
    const std::string path = iniPath.empty() ? ConfigFilePath(ProgramFolder()) : iniPath;
    // A missing or unreadable file counts as empty text, so writing creates it.
    const std::string bytes = detail::readFileBytes(path).value_or(std::string());
    // decodeIniText drops the BOM, so it is noted here and written back. A file read as UTF-16 or
    // in the local code page is written back as UTF-8.
    const bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
#ifdef _WIN32
    // On Windows a new file gets CRLF. Otherwise any CRLF in the old file selects CRLF.
    const bool crlf = bytes.empty() || bytes.find("\r\n") != std::string::npos;
#else
    const bool crlf = bytes.find("\r\n") != std::string::npos;
#endif
    const std::string text = detail::withIniValue(detail::decodeIniText(bytes), section, key, value,
                                                  crlf ? "\r\n" : "\n");
    return writeFile(path, (bom ? "\xEF\xBB\xBF" : "") + text, msg);
}

bool SaveBackupFolder(const std::string& backupFolder, const std::string& folder,
                      std::string& msg) {
    // folder is the program folder that holds the config file, not the backup folder.
    return WriteIniValue(kBackupSection, "Folder", backupFolder, ConfigFilePath(folder), msg);
}

}  // namespace qk::config
