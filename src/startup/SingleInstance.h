#pragma once
// One running copy per computer: a per-machine lock held for the life of the object
// (Windows: a global named mutex; elsewhere: an exclusive lock on a file in the shared
// lock folder, created so that every user of the computer can lock it).
#include <string>

namespace qk::startup {

enum class InstanceLock {
    Owned,          // this copy holds the lock
    HeldByAnother,  // another copy holds it
    Unavailable,    // the lock could not be made (no lock file); nothing says another runs
};

class SingleInstance {
public:
    explicit SingleInstance(const std::string& name = "qingku");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    InstanceLock state() const { return state_; }
    // True only when another copy holds the lock.
    bool anotherIsRunning() const { return state_ == InstanceLock::HeldByAnother; }

#ifndef _WIN32
    // The lock file for `name`.
    static std::string lockPath(const std::string& name);
#endif

private:
    InstanceLock state_ = InstanceLock::Unavailable;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace qk::startup
