/*
 * Small filesystem helpers on UTF-8 path text, converted through detail::toPath. The filesystem
 * calls use std::error_code overloads, so failures come back as false or empty instead of
 * exceptions. FolderOfFile and isRootFolder decide which folder RemoveEmptyFolder may remove,
 * PathKey normalises paths for comparison, and WriteTextFile creates the parent folders and
 * replaces the file.
 */
#include "config/Files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "config/detail/Platform.h"
#include "config/detail/Utf8.h"

namespace qk::config {
namespace {

// A folder text that names a root: no separator at all ("", "D:") or nothing
// but separators ("/").
bool isRootFolder(const std::string& folder) {
    // Example: "D:" and "" contain no separator and "//" contains nothing else, so all three are
    // roots; "/a" contains both kinds of character and is not.
    return std::none_of(folder.begin(), folder.end(), detail::isSeparator) ||
           std::all_of(folder.begin(), folder.end(), detail::isSeparator);
}

}  // namespace

bool PathExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(detail::toPath(path), error);
}

std::string FolderOfFile(const std::string& filePath) {
    const auto lastSeparator =
        std::find_if(filePath.rbegin(), filePath.rend(), detail::isSeparator);
    if (lastSeparator == filePath.rend()) return {};
    // The text before the last separator: "a/b/c.txt" gives "a/b", while "/c.txt" gives "", a
    // root, so the result is empty.
    std::string folderText(filePath.begin(), lastSeparator.base() - 1);
    return isRootFolder(folderText) ? std::string() : folderText;
}

bool RemoveEmptyFolder(const std::string& filePath, std::string& msg) {
    const std::string folderText = FolderOfFile(filePath);
    if (folderText.empty()) {
        return false;
    }
    const std::filesystem::path folder = detail::toPath(folderText);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    // A failed open also compares equal to the end iterator, so error must be checked before empty
    // can be believed.
    const bool empty =
        std::filesystem::directory_iterator(folder, error) == std::filesystem::directory_iterator();
    if (!error && empty && std::filesystem::remove(folder, error)) {
        return true;
    }
    // A folder that still holds entries returns false with msg left unchanged.
    if (error) {
        msg = error.message();
    }
    return false;
}

bool FolderEntries(const std::string& folder, std::vector<std::string>& entries) {
    std::error_code error;
    const std::filesystem::path path = detail::toPath(folder);
    if (folder.empty() || !std::filesystem::is_directory(path, error)) return false;
    // The vector is cleared only after the folder check passes, so an early false leaves the
    // caller's entries untouched; a listing error keeps the entries read so far and returns false.
    entries.clear();
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
         it.increment(error))
        entries.push_back(folder + detail::kSeparator + detail::fromPath(it->path().filename()));
    return !error;
}

std::string PathKey(const std::string& path) {
    std::string key = path;
    for (char& c : key) {
        // Example on Windows: "C:\Data\" becomes "c:/data"; trailing slashes are removed, but a
        // lone "/" is kept.
        if (detail::isSeparator(c))
            c = '/';
        else if (detail::kDrivePaths && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::string DocumentsFolder() {
    return detail::documentsFolder();
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string& msg) {
    // One kind of separator: Windows paths may come with "/" and "\" mixed.
    const std::filesystem::path file = detail::toPath(path).make_preferred();
    std::error_code error;
    // Folder creation is skipped for a bare file name, which has no parent path.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        msg = error.message();
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Success is judged after close, so a failed open, write or flush all end here as false.
    if (out) return true;
    // This message names the path instead of giving the system's error text.
    msg = "无法写入文件 " + path;
    return false;
}

}  // namespace qk::config
