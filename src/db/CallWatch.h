#pragma once
// The guard of one connection's driver calls: a thread of the connection's own (started on
// first use, joined by the destructor). A statement still running at its deadline is
// cancelled (the driver sends the server an attention; a live server answers it at once);
// when that brings no answer within a grace time, its sockets are cut (see DriverSockets.h)
// and the driver returns at once. A login the user gives up has its sockets cut.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "db/DriverSockets.h"

namespace qk::db {

class CallWatch {
public:
    using Clock = std::chrono::steady_clock;

    CallWatch() = default;
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // The sockets of the open connection (empty when none were found).
    void setSockets(std::vector<sockets::SocketId> sockets);
    bool guarded() const;

    // A statement: `cancel` (the driver's cancel of it) at `deadline`, the sockets cut
    // `grace` later when it still runs (at once without a cancel).
    void armStatement(Clock::time_point deadline, Clock::duration grace,
                      std::function<void()> cancel);
    // A login: the sockets opened after `before` are cut at `deadline` or when given up,
    // again and again until the login returns.
    void armLogin(sockets::Snapshot before, Clock::time_point deadline);
    // The call returned. How the watch had ended it, if at all.
    enum class Ending { None, Cancelled, Cut };
    Ending disarm();
    // From any thread: ends the armed login now (nothing happens for a statement).
    void giveUp();
    bool givenUp() const;

private:
    enum class Mode { Idle, Statement, Login };
    void ensureThread();
    void run();
    void cutNow(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool quit_ = false;
    Mode mode_ = Mode::Idle;
    Clock::time_point deadline_{};
    Clock::duration grace_{};
    Ending ending_ = Ending::None;
    std::function<void()> cancel_;
    bool cancelling_ = false;   // cancel_ runs outside the lock
    std::uint64_t arming_ = 0;  // counts arm and disarm calls
    bool givenUp_ = false;
    std::vector<sockets::SocketId> sockets_;
    sockets::Snapshot loginBefore_;
};

}  // namespace qk::db
