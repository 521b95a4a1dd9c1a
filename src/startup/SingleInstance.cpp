#include "startup/SingleInstance.h"

#ifdef _WIN32
#include <windows.h>

#include "text/Utf.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qk::startup {

#ifdef _WIN32

SingleInstance::SingleInstance(const std::string& name) {
    const std::u16string wide = text::utf8ToUtf16("Global\\" + name + "-single-instance");
    handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(wide.c_str()));
    const DWORD error = GetLastError();
    if (handle_ != nullptr)
        state_ = error == ERROR_ALREADY_EXISTS ? InstanceLock::HeldByAnother : InstanceLock::Owned;
    else  // another user's copy made the mutex without giving us access to it
        state_ =
            error == ERROR_ACCESS_DENIED ? InstanceLock::HeldByAnother : InstanceLock::Unavailable;
}

SingleInstance::~SingleInstance() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

std::string SingleInstance::lockPath(const std::string& name) {
    return "/tmp/" + name + "-single-instance.lock";
}

namespace {

// Opens the lock file, creating it readable and writable for everybody whatever the umask.
// A file left by another user with narrower rights is still lockable through a read-only
// descriptor (flock needs no write access).
int openLockFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        fchmod(fd, 0666);
        return fd;
    }
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) {
    fd_ = openLockFile(lockPath(name));
    if (fd_ < 0) {
        state_ = InstanceLock::Unavailable;
        return;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
        state_ = InstanceLock::Owned;
    else
        state_ = errno == EWOULDBLOCK ? InstanceLock::HeldByAnother : InstanceLock::Unavailable;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

#endif

}  // namespace qk::startup
