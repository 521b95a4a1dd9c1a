#pragma once
// One running copy per computer: a per-machine lock held for the life of the object
// (Windows: a global named mutex; elsewhere: an exclusive lock on a file in /tmp).
#include <string>

namespace qk::startup {

class SingleInstance {
public:
    explicit SingleInstance(const std::string& name = "qingku");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy already holds the lock.
    bool anotherIsRunning() const { return !owner_; }

private:
    bool owner_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace qk::startup
