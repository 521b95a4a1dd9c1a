#pragma once
// Config.ini: the optional login defaults beside the executable, read-only.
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

// The folder of the running executable, without a trailing separator except for
// a root ("/", "C:\"). Empty when the system cannot tell.
std::string ProgramFolder();

// The config file in `folder`: "Config.ini" when it exists, otherwise the file
// whose name is config.ini in any letter case (the first by name when there are
// several), otherwise `folder` + "Config.ini" (which does not exist).
std::string ConfigFilePath(const std::string& folder);

}  // namespace qk::config
