#pragma once
// The TCP sockets an ODBC driver opens for a connection, found from outside the driver,
// so that a call the server never answers (or a login the user gave up) can be ended by
// closing the socket under the driver: the driver then returns at once with a link
// failure instead of waiting for the server. Linux only (the process's descriptor table);
// elsewhere nothing is found and the driver's own time-outs rule.
#include <cstdint>
#include <vector>

namespace qk::db::sockets {

struct SocketId {
    int fd = -1;
    std::uint64_t inode = 0;  // tells a reused descriptor from the socket it was
};

using Snapshot = std::vector<SocketId>;

// The process's TCP (IPv4 and IPv6) sockets now.
Snapshot tcpSockets();
// The TCP sockets of `now` that are not in `before`.
std::vector<SocketId> added(const Snapshot& before, const Snapshot& now);
// Ends the socket for its owner: a connected one is shut down (its reader sees the end of
// the stream), one still connecting is replaced by an unconnected socket (the connect is
// abandoned). Nothing happens when the descriptor no longer names that socket.
void cut(const SocketId& socket);

}  // namespace qk::db::sockets
