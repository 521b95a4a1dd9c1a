#include "startup/SingleInstance.h"

#ifdef _WIN32
#include <windows.h>

#include "text/Utf.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qk::startup {

#ifdef _WIN32

SingleInstance::SingleInstance(const std::string& name) {
    const std::u16string wide = text::utf8ToUtf16("Global\\" + name + "-single-instance");
    handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(wide.c_str()));
    owner_ = handle_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

SingleInstance::SingleInstance(const std::string& name) {
    const std::string path = "/tmp/" + name + "-single-instance.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    owner_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

#endif

}  // namespace qk::startup
