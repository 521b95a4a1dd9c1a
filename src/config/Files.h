#pragma once
// File and folder procedures. Paths are UTF-8.
#include <string>
#include <vector>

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

// The folder RemoveEmptyFolder would consider for `filePath`: the text before its last
// separator, or "" when there is none or it names a root.
std::string FolderOfFile(const std::string& filePath);
// The full paths of the entries of an existing folder (hidden ones included); false
// when it is no folder or cannot be listed.
bool FolderEntries(const std::string& folder, std::vector<std::string>& entries);
// A path as this system compares paths: every separator as "/", no trailing one, and
// on Windows ASCII letters in lower case. Two paths name the same entry when their
// keys are equal.
std::string PathKey(const std::string& path);

// The user's documents folder: on Windows the known folder Documents; elsewhere
// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs ($HOME/.config when unset),
// else $HOME/Documents. "" when there is no home folder.
std::string DocumentsFolder();
// Writes the text as it is (UTF-8) to the file, creating its folders; an existing file
// is replaced. False with the system's text in `msg`.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& msg);

}  // namespace qk::config
