#include "config/Files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/detail/Platform.h"
#include "config/detail/Utf8.h"

namespace qk::config {
namespace {

// A folder text that names a root: no separator at all ("", "D:") or nothing
// but separators ("/").
bool isRootFolder(const std::string& folder) {
    return std::none_of(folder.begin(), folder.end(), detail::isSeparator) ||
           std::all_of(folder.begin(), folder.end(), detail::isSeparator);
}

}  // namespace

bool PathExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(detail::toPath(path), error);
}

bool RemoveEmptyFolder(const std::string& filePath, std::string& msg) {
    const auto lastSeparator = std::find_if(filePath.rbegin(), filePath.rend(), detail::isSeparator);
    if (lastSeparator == filePath.rend()) {
        return false;
    }
    const std::string folderText(filePath.begin(), lastSeparator.base() - 1);
    if (isRootFolder(folderText)) {
        return false;
    }
    const std::filesystem::path folder = detail::toPath(folderText);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    const bool empty = std::filesystem::directory_iterator(folder, error) ==
                       std::filesystem::directory_iterator();
    if (!error && empty && std::filesystem::remove(folder, error)) {
        return true;
    }
    if (error) {
        msg = error.message();
    }
    return false;
}

}  // namespace qk::config
