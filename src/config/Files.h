#pragma once
// File and folder procedures. Paths are UTF-8.
#include <string>

namespace qk::config {

// True when a file or folder of that name exists.
bool PathExists(const std::string& path);

// Removes the folder that holds `filePath` when it is empty (hidden entries count)
// and returns true. Returns false without removing anything when the path has no
// separator, when the folder text has none (a file at a root or on a bare drive)
// or names no existing folder, or when the folder holds anything. A failure to list
// or remove puts the system's error text into `msg`.
// Separators: "/" on Linux; "\" and "/" on Windows.
bool RemoveEmptyFolder(const std::string& filePath, std::string& msg);

}  // namespace qk::config
