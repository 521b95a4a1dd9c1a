/*
 * Makes a unique folder with mkdtemp under TMPDIR or /tmp and removes its whole tree on
 * destruction; path_ stays empty when creation fails.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qk::test {

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the X's in place, hence the writable
    // buffer.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& relative) const {
    return path_ + "/" + relative;
}

}  // namespace qk::test
