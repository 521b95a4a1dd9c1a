/*
 * Locates Config.ini beside the executable and reads values from it. ReadIniValue resolves the
 * path, reads through the platform profile reader, cuts a trailing // comment, removes NULs and
 * trims blanks. The login defaults are three such reads guarded by an existence check.
 * ConfigFilePath prefers the exact name, then a case-insensitive match chosen by the smallest
 * name.
 */
#include "config/Config.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/Files.h"
#include "config/Text.h"
#include "config/detail/IniFile.h"
#include "config/detail/Platform.h"
#include "config/detail/Utf8.h"

namespace qk::config {
namespace {

constexpr const char* kConfigFileName = "Config.ini";

// Only the space character is trimmed, not tabs; an all-space text gives an empty string.
std::string trimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value ends two characters before the first "//": the character in front of
// the comment (normally its separating blank) goes with it.
std::string cutComment(const std::string& value) {
    // Example: "C:\Data  // old" keeps "C:\Data  ", loses its last blank through dropLastCodePoint
    // and is trimmed to "C:\Data"; "abc//x" gives "ab", because whatever character precedes the
    // comment is dropped.
    const std::size_t comment = value.find("//");
    if (comment == std::string::npos) {
        return value;
    }
    return trimSpaces(
        std::string(detail::dropLastCodePoint(std::string_view(value).substr(0, comment))));
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // No separator is doubled when the folder already ends in one; an empty folder gives a
    // separator followed by the name.
    if (!folder.empty() && detail::isSeparator(folder.back())) {
        return folder + name;
    }
    return folder + detail::kSeparator + name;
}

bool isConfigFileName(const std::string& name) {
    // Only ASCII A–Z are folded before comparing with the lowercase literal; any other byte must
    // match exactly.
    return name.size() == 10 &&
           std::equal(name.begin(), name.end(), "config.ini", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

std::string ReadIniValue(const std::string& section, const std::string& key,
                         const std::string& defaultValue, const std::string& iniPath) {
    const std::string path = iniPath.empty() ? ConfigFilePath(ProgramFolder()) : iniPath;
    const std::string value = detail::readProfileString(section, key, defaultValue, path);
    return trimSpaces(ReplaceCharCode(cutComment(value), 0, 0));
}

LoginDefaults LoadLoginDefaults() {
    return LoadLoginDefaultsFrom(ProgramFolder());
}

LoginDefaults LoadLoginDefaultsFrom(const std::string& folder) {
    LoginDefaults defaults;
    const std::string path = ConfigFilePath(folder);
    // Without a file the struct keeps its built-in defaults and fileFound stays false.
    if (!PathExists(path)) {
        return defaults;
    }
    defaults.fileFound = true;
    defaults.server = ReadIniValue("Login", "Server", "127.0.0.1", path);
    defaults.user = ReadIniValue("Login", "Sa", "SA", path);
    defaults.password = ReadIniValue("Login", "Pwd", "", path);
    return defaults;
}

std::string ProgramFolder() {
    const std::string exe = detail::executablePath();
    // cut is the index just past the last separator, or 0 when the path has none.
    const std::size_t cut =
        std::find_if(exe.rbegin(), exe.rend(), detail::isSeparator).base() - exe.begin();
    if (cut == 0) {
        return {};
    }
    // Example: "/app/qk" gives cut 5 and "/app"; "/qk" gives an empty folder, so the "/" is put
    // back; on drive-letter systems "C:\qk" gives "C:", which becomes "C:\".
    std::string folder = exe.substr(0, cut - 1);
    const bool bareDrive = detail::kDrivePaths && folder.size() == 2 && folder[1] == ':';
    if (folder.empty() || bareDrive) {
        folder.push_back(exe[cut - 1]);
    }
    return folder;
}

std::string ConfigFilePath(const std::string& folder) {
    const std::string exact = joinPath(folder, kConfigFileName);
    std::error_code error;
    // The error_code overload means an unreadable path only makes the check false instead of
    // throwing.
    if (std::filesystem::is_regular_file(detail::toPath(exact), error)) {
        return exact;
    }
    std::vector<std::string> matches;
    for (std::filesystem::directory_iterator it(detail::toPath(folder), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = detail::fromPath(it->path().filename());
        if (isConfigFileName(name) && it->is_regular_file(error)) {
            matches.push_back(name);
        }
    }
    // When the folder cannot be listed or holds no match, the exact path is returned even though
    // nothing exists there.
    if (matches.empty()) {
        return exact;
    }
    // The smallest name compares bytewise, so "CONFIG.INI" wins over "config.ini".
    return joinPath(folder, *std::min_element(matches.begin(), matches.end()));
}

}  // namespace qk::config
