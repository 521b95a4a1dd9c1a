#pragma once
// The little the config library needs from the operating system; one
// implementation per platform (PlatformPosix.cpp, PlatformWindows.cpp).
#include <string>
#include <string_view>

#include "config/SystemInfo.h"

namespace qk::config::detail {

#ifdef _WIN32
inline constexpr bool kDrivePaths = true;
inline constexpr char kSeparator = '\\';
inline bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
#else
inline constexpr bool kDrivePaths = false;
inline constexpr char kSeparator = '/';
inline bool isSeparator(char c) {
    return c == '/';
}
#endif

// Full UTF-8 path of the running executable, or empty text.
std::string executablePath();
// Text in the local 8-bit code page (Windows: the ANSI code page; elsewhere
// GB18030) as UTF-8; undecodable bytes become U+FFFD.
std::string localCodePageToUtf8(std::string_view bytes);
bool registryKeyExists(const std::string& keyPath, RegistryRoot root);
std::string computerName();
// The user's documents folder (see DocumentsFolder in Files.h), or "" when unknown.
std::string documentsFolder();

}  // namespace qk::config::detail
