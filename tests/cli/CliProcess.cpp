/*
 * Runs the CLI as a child process on Linux, with stdout and stderr sent to two files in a
 * temporary directory that are read back once the child has been reaped. launch forks. In the
 * child it adds the environment, picks stdin, redirects the three streams and execs. RunCli then
 * polls with waitFor and calls collect. RunCliOnTerminal replaces the waiting step: it opens a
 * pseudo-terminal master, waits until the stderr file shows the prompt text, and writes the typed
 * input. It then reads echo from the master while polling for the child's exit.
 */
#include "cli/CliProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TempDir.h"

#ifndef QK_CLI_PATH
#error "QK_CLI_PATH must name the built qingku-cli"
#endif

namespace qk::test {
namespace {

// Shared by waitFor and RunCliOnTerminal; once it has passed, SIGKILL is sent on every loop pass
// until waitpid reports the child gone.
constexpr int kTimeoutSeconds = 60;

// A file that cannot be opened yet gives an empty string, which the prompt wait in
// RunCliOnTerminal relies on before the child has created its stderr file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// pid keeps fork's result, so -1 means the fork failed.
struct Child {
    pid_t pid = -1;
};

// stdinFd: what the child reads; ttyPath: when set, the child's controlling terminal.
Child launch(const std::vector<std::string>& args, const Environment& env,
             const std::string& program, const TempDir& dir, const std::string& ttyPath) {
    // argv[0] is the program path itself, followed by the caller's arguments.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPtrs;
    // execv needs non-const char pointers; the strings live in the child's copy of this frame
    // until execv replaces it.
    for (auto& a : argv) argvPtrs.push_back(a.data());
    argvPtrs.push_back(nullptr);
    // The child opens these paths and collect opens the same names later.
    const std::string outPath = dir.file("out"), errPath = dir.file("err");
    Child child;
    child.pid = fork();
    // The parent, and a failed fork with -1, return here; only the child (pid 0) goes on.
    if (child.pid != 0) return child;
    // The child is killed if the test process dies, so no CLI outlives a crashed test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Overwrite flag 1: the given values replace inherited ones; everything else is inherited.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    int in = -1;
    if (ttyPath.empty()) {
        in = open("/dev/null", O_RDONLY);
    } else {
        // The new session has no controlling terminal, so the next open of the slave, made without
        // O_NOCTTY, acquires one; only stdin is the terminal, while stdout and stderr still go to
        // files.
        setsid();
        in = open(ttyPath.c_str(), O_RDWR);  // becomes the controlling terminal
    }
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 126 marks a failed open and 127 a failed execv; waitFor reports both as ordinary
    // exit codes.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // execv does not search PATH, so program must be a path to the file.
    execv(program.c_str(), argvPtrs.data());
    _exit(127);
}

// Returns the exit code, 128 + signal (a timeout kill by SIGKILL gives 137), or -1 when waitpid
// fails.
int waitFor(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        // done == 0 means still running; EINTR is retried.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Called only after the child is reaped, so both files are complete.
void collect(CliRun& run, const TempDir& dir) {
    run.out = readFile(dir.file("out"));
    run.err = readFile(dir.file("err"));
}

}  // namespace

std::string CliProgramPath() {
    return QK_CLI_PATH;
}

CliRun RunCli(const std::vector<std::string>& args, const Environment& env,
              const std::string& program) {
    TempDir dir("qk-cli-run");
    CliRun run;
    const Child child = launch(args, env, program, dir, "");
    // On a failed fork exitCode stays -1 and out and err stay empty.
    if (child.pid < 0) return run;
    run.exitCode = waitFor(child.pid);
    collect(run, dir);
    return run;
}

CliRun RunCliOnTerminal(const std::vector<std::string>& args, const std::string& waitFor,
                        const std::string& typed, const Environment& env,
                        const std::function<void()>& beforeTyping) {
    TempDir dir("qk-cli-tty");
    CliRun run;
    // O_NOCTTY keeps the master from becoming the test process's own controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    // Copied before fork, since ptsname returns a shared static buffer.
    const std::string ttyPath = ptsname(master);
    const Child child = launch(args, env, CliProgramPath(), dir, ttyPath);
    if (child.pid < 0) {
        close(master);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    // An empty waitFor matches at once; a prompt that never appears ends the wait at the deadline,
    // and the typing then goes out anyway.
    while (readFile(dir.file("err")).find(waitFor) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (beforeTyping) beforeTyping();
    if (write(master, typed.data(), typed.size()) < 0) run.echoed = "<write failed>";
    // What the terminal shows of the typing: anything it echoes comes back on the master.
    int status = -1;
    // Each pass waits up to 20 ms for echo and reads at most 256 bytes, then checks for exit;
    // reading stops once the child is reaped.
    for (;;) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0 && (entry.revents & POLLIN)) {
            char buffer[256];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) run.echoed.append(buffer, static_cast<size_t>(got));
        }
        int raw = 0;
        const pid_t done = waitpid(child.pid, &raw, WNOHANG);
        if (done == child.pid) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        // The deadline is the one the prompt wait used, so prompt and exit share the 60 seconds.
        if (std::chrono::steady_clock::now() > deadline) kill(child.pid, SIGKILL);
    }
    close(master);
    run.exitCode = status;
    collect(run, dir);
    return run;
}

}  // namespace qk::test
