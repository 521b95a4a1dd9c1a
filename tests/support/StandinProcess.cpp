/*
 * Runs the built sqlstandin program as a child process for tests and follows its life. start and
 * both restart forms set the extra arguments and call launch, which forks, sends the child's
 * stdout into a pipe and its stderr into a log file in the temporary folder, then waits in
 * readPortLine for the first line, which names the port. stop, kill, waitForExit and a failed
 * launch all end in reap, which clears pid_, port_ and the pipe but keeps lastPort_ and
 * lastExitCode_. The destructor calls stop, so the child does not outlive the object.
 */
#include "support/StandinProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef QK_SQLSTANDIN_PATH
#error "QK_SQLSTANDIN_PATH must name the built sqlstandin executable"
#endif

namespace qk::test {
namespace {

// The child's first stdout line must start with this text; the digits after it are the port.
constexpr const char* kListeningPrefix = "listening on 127.0.0.1:";

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Turns a waitpid status into a shell-style code: a normal exit with 3 gives 3, death by SIGTERM
// (15) gives 143, anything else gives -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Runs in the forked child: only async-signal-safe calls until execv.
[[noreturn]] void execChild(int stdoutFd, int stderrFd, char* const* argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    // The pipe and log descriptors were opened with O_CLOEXEC, so execv closes the originals while
    // these dup2 copies, which lack the flag, stay open as stdout and stderr.
    dup2(stdoutFd, STDOUT_FILENO);
    dup2(stderrFd, STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    // stdin is read from /dev/null so the child cannot read the test's terminal; if the open
    // fails, the inherited stdin stays.
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    execv(argv[0], argv);
    // Reached only when execv fails; the pipe then closes, readPortLine reports that the program
    // ended, and reap returns 127.
    _exit(127);
}

}  // namespace

StandinProcess::StandinProcess() {
    if (root_.valid()) {
        // If the temporary root could not be made, dataDir_ stays empty and start refuses to run.
        dataDir_ = root_.file("data");
        std::error_code ignored;
        std::filesystem::create_directories(dataDir_, ignored);
    }
}

StandinProcess::~StandinProcess() {
    stop();
}

std::string StandinProcess::executablePath() {
    return QK_SQLSTANDIN_PATH;
}

std::string StandinProcess::server() const {
    return host() + "," + std::to_string(port_);
}

std::string StandinProcess::stderrText() const {
    // Reads the whole log as bytes; a missing file yields an empty string.
    std::ifstream in(root_.file("stderr.log"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool StandinProcess::start(const std::vector<std::string>& extraArgs, std::string* error) {
    if (running()) {
        setError(error, "sqlstandin is already running");
        return false;
    }
    if (!root_.valid()) {
        setError(error, "cannot create a temporary folder");
        return false;
    }
    extraArgs_ = extraArgs;
    return launch(error);
}

bool StandinProcess::restart(std::string* error) {
    stop();
    return launch(error);
}

bool StandinProcess::restart(const std::vector<std::string>& newArgs, std::string* error) {
    stop();
    extraArgs_ = newArgs;
    return launch(error);
}

bool StandinProcess::startAgainOnSamePort(const std::vector<std::string>& newArgs,
                                          std::string* error) {
    // lastPort_ is set only by reap after a run that reported its port, so a program that never
    // listened is refused here.
    if (running() || lastPort_ <= 0) {
        setError(error, "sqlstandin is running or never ran");
        return false;
    }
    extraArgs_ = newArgs;
    requestedPort_ = lastPort_;
    const bool started = launch(error);
    // The fixed port applies only to this launch, so later restarts let the program pick a free
    // port again.
    requestedPort_ = 0;
    return started;
}

bool StandinProcess::launch(std::string* error) {
    // argv points into the strings of args, which must stay alive until the fork; the list ends
    // with nullptr as execv requires.
    std::vector<std::string> args = {executablePath(), "--port", std::to_string(requestedPort_),
                                     "--data",         dataDir_, "--sa-password",
                                     saPassword_};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        setError(error, "pipe failed");
        return false;
    }
    int stderrFd =
        open(root_.file("stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t child = fork();
    if (child == 0) execChild(pipeFds[1], stderrFd, argv.data());
    // The parent closes its copy of the write end so that reading sees end of file once the child
    // exits, instead of waiting out the timeout.
    close(pipeFds[1]);
    if (stderrFd >= 0) close(stderrFd);
    if (child < 0) {
        close(pipeFds[0]);
        setError(error, "fork failed");
        return false;
    }
    pid_ = child;
    stdoutFd_ = pipeFds[0];
    if (readPortLine(error)) return true;
    // If the program is still running after 2 s (-2), it is killed with SIGKILL and reaped.
    if (reap(2000) == -2)  // give a failing program the time to report its exit code
        kill();
    return false;
}

bool StandinProcess::readPortLine(std::string* error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(startTimeoutSeconds_);
    std::string line;
    // Reads until a newline arrives. A poll timeout appends nothing, and the next pass hits the
    // deadline check. EINTR retries. A readable pipe that yields 0 or an error means the child
    // closed its stdout.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            setError(error, "sqlstandin did not report its port in time; stderr: " + stderrText());
            return false;
        }
        pollfd entry{stdoutFd_, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        char buffer[256];
        ssize_t got = ready > 0 ? read(stdoutFd_, buffer, sizeof buffer) : 0;
        if (ready > 0 && got <= 0) {
            setError(error, "sqlstandin ended before listening; stderr: " + stderrText());
            return false;
        }
        line.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    }
    line.resize(line.find('\n'));
    if (line.rfind(kListeningPrefix, 0) != 0) {
        setError(error, "unexpected first line from sqlstandin: " + line);
        return false;
    }
    port_ = std::atoi(line.c_str() + std::char_traits<char>::length(kListeningPrefix));
    if (port_ <= 0) {
        setError(error, "no port in: " + line);
        return false;
    }
    return true;
}

int StandinProcess::reap(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG polls every 10 ms until the deadline. Any waitpid error other than EINTR, such
        // as ECHILD, is taken as the child being gone, with exit code -1.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            const bool exited = done == pid_;
            pid_ = -1;
            if (port_ > 0) lastPort_ = port_;
            port_ = 0;
            if (stdoutFd_ >= 0) close(stdoutFd_);
            stdoutFd_ = -1;
            lastExitCode_ = exited ? exitCodeOf(status) : -1;
            return lastExitCode_;
        }
        // -2 marks a timeout and cannot be confused with an exit code, since exitCodeOf returns no
        // negative value except -1.
        if (std::chrono::steady_clock::now() >= deadline) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int StandinProcess::waitForExit(int timeoutSeconds) {
    if (!running()) return -1;
    int code = reap(timeoutSeconds * 1000);
    // A timeout is reported as -1, the same value as not running.
    return code == -2 ? -1 : code;
}

int StandinProcess::stop() {
    if (!running()) return -1;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets up to 10 s; only if the child is still running is it killed.
    int code = reap(10000);
    if (code != -2) return code;
    return kill();
}

int StandinProcess::kill() {
    if (!running()) return -1;
    ::kill(pid_, SIGKILL);
    return reap(60000);
}

}  // namespace qk::test
