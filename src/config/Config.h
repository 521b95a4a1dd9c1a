#pragma once
// Config.ini: the optional login defaults beside the executable, and the backup
// settings, whose folder the program writes back when the user changes it.
#include <string>

namespace qk::config {

// The value of `key` in `section` of an INI file, read like the Windows profile
// reader (section and key case-insensitive, first match wins, blanks around key and
// value trimmed, matching quotes removed, at most 255 characters). A trailing
// comment is cut off: the value ends two characters before the first "//", so the
// blank before the comment goes with it. NULs are removed and blanks trimmed.
// An empty path means the config file in the program folder (ConfigFilePath).
// The file is UTF-8 or, when it is not valid UTF-8, the local 8-bit code page;
// the result is UTF-8.
std::string ReadIniValue(const std::string& section, const std::string& key,
                         const std::string& defaultValue, const std::string& iniPath);

// The login window's pre-fill from section "Login". The window keeps its own
// defaults when fileFound is false.
struct LoginDefaults {
    bool fileFound = false;
    std::string server = "127.0.0.1";
    std::string user = "SA";
    std::string password;
};

// Reads the defaults from the config file in the program folder.
LoginDefaults LoadLoginDefaults();
// The same with the config file looked up in `folder`.
LoginDefaults LoadLoginDefaultsFrom(const std::string& folder);

// Section "Backup": the folder on the database server's machine for the backups taken
// before a drop (empty: ask the server for its default), and the query time-out of
// BACKUP and RESTORE in seconds (0 = none). Folder is read as it stands (a path may hold
// "//"); TimeoutSeconds like every other value, negative or not a number giving 0.
struct BackupSettings {
    std::string folder;
    int timeoutSeconds = 0;
};
BackupSettings LoadBackupSettings();
BackupSettings LoadBackupSettingsFrom(const std::string& folder);

// Sets `key` of `section` in an INI file to `value`: the first such key is rewritten,
// otherwise the key is added at the end of the first such section, otherwise the section
// is appended; every other line stays as it was. The file is written as UTF-8 (keeping a
// byte order mark and CRLF line ends when it had them) through a temporary file. An
// empty path means the config file in the program folder. False, with the system's
// text in msg, when the file cannot be written; a value with a line break is refused.
bool WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& iniPath, std::string& msg);
// Remembers the backup folder ([Backup] Folder=) in the config file in `folder`.
bool SaveBackupFolder(const std::string& backupFolder, const std::string& folder, std::string& msg);

// The folder of the running executable, without a trailing separator except for
// a root ("/", "C:\"). Empty when the system cannot tell.
std::string ProgramFolder();

// The config file in `folder`: "Config.ini" when it exists, otherwise the file
// whose name is config.ini in any letter case (the first by name when there are
// several), otherwise `folder` + "Config.ini" (which does not exist).
std::string ConfigFilePath(const std::string& folder);

}  // namespace qk::config
