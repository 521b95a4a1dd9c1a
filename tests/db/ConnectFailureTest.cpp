// Connecting where no SQL Server answers must fail with a clear message, not hang.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
using socklen_t = int;
inline int closeSocket(SOCKET s) {
    return closesocket(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
inline int closeSocket(int fd) {
    return close(fd);
}
#endif

#include "db/Connection.h"
#include "db/QueryHelpers.h"

namespace qk::db {
namespace {

// A loopback socket that is bound (and optionally listening) but never answers.
class SilentPort {
public:
    // sin_port is left 0 by the zero initialisation, so the system picks a free loopback port,
    // which getsockname then reads back. With listening set, the system queues incoming
    // connections, but nothing ever accepts or answers them.
    explicit SilentPort(bool listening) {
#ifdef _WIN32
        // The static lambda runs WSAStartup once per process, before the first socket call needs
        // it.
        static const bool started = [] {
            WSADATA data;
            return WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        (void)started;
#endif
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (listening) listen(fd_, 4);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPort() {
        closeSocket(fd_);
    }
    int port() const {
        return port_;
    }

private:
#ifdef _WIN32
    SOCKET fd_ = INVALID_SOCKET;
#else
    int fd_ = -1;
#endif
    int port_ = 0;
};

// The server uses the host,port form so that the picked loopback port is reached.
ConnectionText textFor(int port) {
    return {"127.0.0.1," + std::to_string(port), "master", "SA", "secret"};
}

// Without a listener the connection is refused. OpenSqlConnection still returns an object, but
// closed, with a message free of the [FreeTDS] tag. A query on it afterwards fails with a
// description instead of succeeding.
TEST(ConnectFailure, NothingListeningGivesAClearMessage) {
    SilentPort port(false);
    std::string msg;
    auto conn = OpenSqlConnection(textFor(port.port()), msg);
    ASSERT_NE(conn, nullptr);
    EXPECT_FALSE(conn->isOpen());
    EXPECT_FALSE(msg.empty());
    EXPECT_EQ(msg.find("[FreeTDS]"), std::string::npos) << msg;

    Recordset rs;
    DbError error;
    EXPECT_FALSE(conn->query("select 1", rs, error));
    EXPECT_FALSE(error.description().empty());
}

// Here the TCP connection is queued but no login answer ever comes, so only the 2-second login
// timeout ends open().
TEST(ConnectFailure, ServerThatNeverAnswersEndsAtTheLoginTimeout) {
    SilentPort port(true);
    Connection conn;
    conn.setLoginTimeout(2);
    DbError error;
    EXPECT_FALSE(conn.open(textFor(port.port()), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(error.description().empty());
}

// description() drops the leading bracketed driver tags of the record's message, two tags or
// three, while nativeError() keeps the record's number.
TEST(DbErrorText, StripsDriverPrefixes) {
    DbError error;
    error.records.push_back({"42S02", 208, "[FreeTDS][SQL Server]Invalid object name 'x'."});
    EXPECT_EQ(error.description(), "Invalid object name 'x'.");
    EXPECT_EQ(error.nativeError(), 208);
    error.records.front().message = "[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Boom";
    EXPECT_EQ(error.description(), "Boom");
}

}  // namespace
}  // namespace qk::db
