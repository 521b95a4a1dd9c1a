/*
 * Windows versions of the platform hooks, built on the wide-character Win32 calls. Strings cross
 * the interface as UTF-8 and are converted with toWide and toUtf8 around each call.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "config/detail/Platform.h"

namespace qk::config::detail {
namespace {

std::wstring toWide(std::string_view utf8, UINT codePage = CP_UTF8) {
    if (utf8.empty()) {
        return {};
    }
    // This is the usual two-call pattern. The first call asks for the length, and the second fills
    // the buffer. A length of 0 or less means failure, and the result is then empty.
    const int length =
        ::MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              length);
    }
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                              length, nullptr, nullptr);
    }
    return utf8;
}

HKEY rootHandle(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRoot::Users: return HKEY_USERS;
        // LocalMachine, and any value not listed, maps to HKEY_LOCAL_MACHINE.
        case RegistryRoot::LocalMachine: break;
    }
    return HKEY_LOCAL_MACHINE;
}

}  // namespace

std::string executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // When the name is truncated, GetModuleFileNameW returns the buffer size. So only a
        // shorter length is complete, and otherwise the buffer grows.
        if (length < buffer.size()) {
            return toUtf8(std::wstring_view(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string localCodePageToUtf8(std::string_view bytes) {
    // The ANSI code page is converted to UTF-8 by way of UTF-16.
    return toUtf8(toWide(bytes, CP_ACP));
}

bool registryKeyExists(const std::string& keyPath, RegistryRoot root) {
    const std::wstring path = toWide(keyPath);
    HKEY key = nullptr;
    const LONG rc =
        ::RegOpenKeyExW(rootHandle(root), path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key);
    if (rc != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

std::string computerName() {
    wchar_t buffer[256] = {};
    // length is used both ways. It goes in as the buffer size, and on success it comes back as the
    // name length without the terminator.
    DWORD length = 256;
    if (!::GetComputerNameW(buffer, &length)) {
        return {};
    }
    return toUtf8(std::wstring_view(buffer, length));
}

std::string documentsFolder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)))
        folder = toUtf8(path);
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace qk::config::detail
