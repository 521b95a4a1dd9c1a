#pragma once
// A unique temporary folder (under $TMPDIR or /tmp) removed with everything in it
// when the object is destroyed. Qt-free.
#include <string>

namespace qk::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qk-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path without a trailing slash; empty if the folder could not be made.
    const std::string& path() const { return path_; }
    bool valid() const { return !path_.empty(); }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;

private:
    std::string path_;
};

}  // namespace qk::test
