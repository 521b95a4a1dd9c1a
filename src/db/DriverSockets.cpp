/*
 * Lists the process's TCP sockets by walking /proc/self/fd and names each one by descriptor plus
 * inode. It can also end a chosen socket. A caller takes a snapshot with tcpSockets before and
 * after the driver connects, and `added` compares the two to find the driver's new sockets. One of
 * those can later be passed to `cut`, which rechecks the recorded inode so that a descriptor
 * closed and reused in between is left alone. Off Linux both functions do nothing, so `added` then
 * always returns an empty list.
 */
#include "db/DriverSockets.h"

#include <algorithm>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#endif

namespace qk::db::sockets {

#if defined(__linux__)

namespace {

// Both SO_TYPE and SO_DOMAIN must be readable; a failure of either counts as not TCP, so UDP and
// Unix-domain stream sockets are left out.
bool isTcp(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    return domain == AF_INET || domain == AF_INET6;
}

// Returns 0 for a descriptor that cannot be stat'ed or is not a socket; callers treat 0 as not a
// socket, so this is also the socket test.
std::uint64_t socketInode(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_ino);
}

}  // namespace

Snapshot tcpSockets() {
    Snapshot found;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return found;
    // The directory stream's own descriptor appears in the listing and is skipped.
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and ".." and any name that is not wholly decimal digits.
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        const std::uint64_t inode = socketInode(static_cast<int>(fd));
        if (inode != 0 && isTcp(static_cast<int>(fd)))
            found.push_back({static_cast<int>(fd), inode});
    }
    closedir(folder);
    return found;
}

void cut(const SocketId& socket) {
    // A negative fd, or an inode that differs from the snapshot's, means the number now names
    // something else, so it is not touched.
    if (socket.fd < 0 || socketInode(socket.fd) != socket.inode) return;
    // Stops when the shutdown worked, or when it failed for any reason other than ENOTCONN.
    if (shutdown(socket.fd, SHUT_RDWR) == 0 || errno != ENOTCONN) return;
    // Still connecting: put an unconnected socket in its place; the connect is dropped and
    // the driver's next wait on the descriptor fails at once.
    int domain = AF_INET;
    socklen_t length = sizeof domain;
    // If the domain cannot be read, AF_INET stays as the default.
    getsockopt(socket.fd, SOL_SOCKET, SO_DOMAIN, &domain, &length);
    const int stand = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (stand < 0) return;
    // The inode is checked again just before dup3, because the descriptor may have changed while
    // the replacement socket was being made; dup3 then closes the old socket at that number in the
    // same step.
    if (socketInode(socket.fd) == socket.inode) dup3(stand, socket.fd, O_CLOEXEC);
    close(stand);
}

#else

Snapshot tcpSockets() {
    return {};
}
void cut(const SocketId&) {}

#endif

// A socket counts as known only when both fd and inode match, so a descriptor reused for a new
// socket between snapshots is reported as added.
std::vector<SocketId> added(const Snapshot& before, const Snapshot& now) {
    std::vector<SocketId> result;
    for (const SocketId& socket : now) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const SocketId& old) {
            return old.fd == socket.fd && old.inode == socket.inode;
        });
        if (!known) result.push_back(socket);
    }
    return result;
}

}  // namespace qk::db::sockets
