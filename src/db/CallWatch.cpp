/*
 * Guards one connection's driver calls with a worker thread that starts on the first arming. The
 * arm calls set the mode, the deadline and what to cut under mutex_ and notify changed_. run
 * sleeps until the call is due, then cancels or cuts. disarm waits out a running cancel and
 * returns the watch to Idle. arming_ lets run tell whether the call it acted on is still the one
 * armed. The cancel and the socket cuts run with the lock released.
 */
#include "db/CallWatch.h"

namespace qk::db {

namespace {
// How often an armed login is rechecked and, once due, cut again.
constexpr auto kLoginRecheck = std::chrono::milliseconds(20);
}

CallWatch::~CallWatch() {
    {
        std::lock_guard lock(mutex_);
        // quit_ is set under the lock, and the notify then wakes a waiting run so it can exit. The
        // join happens before any member is destroyed.
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CallWatch::setSockets(std::vector<sockets::SocketId> sockets) {
    std::lock_guard lock(mutex_);
    sockets_ = std::move(sockets);
}

bool CallWatch::guarded() const {
    std::lock_guard lock(mutex_);
    return !sockets_.empty();
}

void CallWatch::ensureThread() {
    // This is called only from the arm calls, which hold mutex_, so the thread is started once.
    if (!thread_.joinable()) thread_ = std::thread(&CallWatch::run, this);
}

void CallWatch::armStatement(Clock::time_point deadline, Clock::duration grace,
                             std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    // Without sockets the statement is not armed, and the mode stays as the last disarm left it.
    if (sockets_.empty()) return;  // nothing to cut: the driver's own time-out rules
    mode_ = Mode::Statement;
    ++arming_;
    deadline_ = deadline;
    grace_ = grace;
    cancel_ = std::move(cancel);
    ending_ = Ending::None;
    ensureThread();
    changed_.notify_all();
}

void CallWatch::armLogin(sockets::Snapshot before, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Login;
    ++arming_;
    deadline_ = deadline;
    loginBefore_ = std::move(before);
    ending_ = Ending::None;
    // Clearing this means a giveUp from an earlier login cannot end this one.
    givenUp_ = false;
    ensureThread();
    changed_.notify_all();
}

CallWatch::Ending CallWatch::disarm() {
    std::unique_lock lock(mutex_);
    // The cancel uses the call's statement, which the caller frees after this.
    changed_.wait(lock, [this] { return !cancelling_; });
    mode_ = Mode::Idle;
    ++arming_;
    // The increment and Idle make a run that is cutting at this moment leave the mode alone when
    // it relocks.
    cancel_ = nullptr;
    changed_.notify_all();
    // The result is None, Cancelled when the cancel was sent, or Cut when sockets were cut.
    return ending_;
}

void CallWatch::giveUp() {
    {
        std::lock_guard lock(mutex_);
        givenUp_ = true;
    }
    changed_.notify_all();
}

bool CallWatch::givenUp() const {
    std::lock_guard lock(mutex_);
    return givenUp_;
}

void CallWatch::cutNow(std::unique_lock<std::mutex>& lock) {
    ending_ = Ending::Cut;
    // The state is copied under the lock, because the socket scan and the cuts run unlocked.
    std::vector<sockets::SocketId> targets = sockets_;
    const Mode mode = mode_;
    const sockets::Snapshot before = loginBefore_;
    lock.unlock();
    // For a login the targets are the sockets present now but absent from the snapshot. They are
    // worked out again on each cut, so sockets opened later are caught too.
    if (mode == Mode::Login) targets = sockets::added(before, sockets::tcpSockets());
    for (const sockets::SocketId& socket : targets) sockets::cut(socket);
    // The lock is taken again before returning, as run expects.
    lock.lock();
}

void CallWatch::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (mode_ == Mode::Idle) {
            changed_.wait(lock);
            continue;
        }
        // A login is due at once after giveUp.
        const bool due = Clock::now() >= deadline_ || (mode_ == Mode::Login && givenUp_);
        if (!due) {
            // A login is rechecked at least every 20 ms until its deadline.
            const auto wakeUp = mode_ == Mode::Login
                                    ? std::min(deadline_, Clock::now() + kLoginRecheck)
                                    : deadline_;
            changed_.wait_until(lock, wakeUp);
            continue;
        }
        if (mode_ == Mode::Statement) {
            // This is remembered because the lock is released during the cut. If the caller
            // disarms and re-arms meanwhile, the new arming is not set to Idle.
            const std::uint64_t arming = arming_;
            if (ending_ == Ending::None && cancel_) {
                // First the driver's own cancel: a live server answers it and the
                // connection stays usable.
                ending_ = Ending::Cancelled;
                // The second due moment then cuts. Example: a deadline 30 s away with a grace of 5
                // s cancels at 30 s and cuts at 35 s if still armed.
                deadline_ += grace_;
                const std::function<void()> cancel = cancel_;
                cancelling_ = true;
                lock.unlock();
                cancel();
                lock.lock();
                cancelling_ = false;
                changed_.notify_all();
                continue;
            }
            cutNow(lock);
            if (arming_ == arming) mode_ = Mode::Idle;  // once per statement
        } else {
            cutNow(lock);  // a login may open another socket: cut until it returns
            // The mode stays Login, so after the wait the next pass cuts again until disarm.
            changed_.wait_for(lock, kLoginRecheck);
        }
    }
}

}  // namespace qk::db
