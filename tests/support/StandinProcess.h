#pragma once
// Starts the built `sqlstandin` program for a test: a fresh temporary data folder,
// port 0 (the program picks a free port and prints it), plus extra arguments such as
// {"--fixture", "erp-p"} or {"--version", "8.00.2039"}. Qt-free.
//
//   qk::test::StandinProcess server;
//   std::string error;
//   ASSERT_TRUE(server.start({"--fixture", "plain"}, &error)) << error;
//   // connect to server.host() on server.port() as "sa" with server.saPassword()
//
// The destructor sends SIGTERM, waits for the exit and removes the data folder.
// Link the CMake target `qk_test_support` (exists only when `sqlstandin` is built).
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempDir.h"

namespace qk::test {

class StandinProcess {
public:
    StandinProcess();
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Starts the program with --port 0 --data <dataDir()> --sa-password <saPassword()>
    // followed by extraArgs, and waits (at most startTimeoutSeconds) for its
    // "listening on 127.0.0.1:PORT" line. On failure error receives the reason and
    // whatever the program wrote to stderr.
    bool start(const std::vector<std::string>& extraArgs = {}, std::string* error = nullptr);

    // Stops the running program (SIGTERM) and starts it again on the same data
    // folder with the same extra arguments (or newArgs when given). The port changes.
    bool restart(std::string* error = nullptr);
    bool restart(const std::vector<std::string>& newArgs, std::string* error = nullptr);

    // After the program ended (stop or kill): starts it again on the same data folder and
    // the same port as before, with newArgs (no fixtures: the data stays as it was).
    bool startAgainOnSamePort(const std::vector<std::string>& newArgs,
                              std::string* error = nullptr);

    // SIGTERM, then waits for the exit (SIGKILL after a few seconds). Returns the exit
    // code, 128 + signal number when it died by a signal, or -1 when it was not running.
    int stop();
    // SIGKILL without any clean-up (a crashed server). Returns like stop().
    int kill();
    // Waits for a program that ends by itself (e.g. after a bad --fixture). Returns
    // like stop(); -1 if it is still running after timeoutSeconds.
    int waitForExit(int timeoutSeconds);

    bool running() const { return pid_ > 0; }
    // Exit code of the last run that ended (as stop() returns it); -1 before any.
    int lastExitCode() const { return lastExitCode_; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    // "127.0.0.1,PORT": the server name form the ODBC driver understands.
    std::string server() const;
    const std::string& dataDir() const { return dataDir_; }
    // What the program wrote to stderr so far (kept in a file beside the data folder).
    std::string stderrText() const;

    // The login password passed with --sa-password (default "StandIn#1").
    void setSaPassword(const std::string& password) { saPassword_ = password; }
    const std::string& saPassword() const { return saPassword_; }
    void setStartTimeoutSeconds(int seconds) { startTimeoutSeconds_ = seconds; }

    // Path of the built sqlstandin executable.
    static std::string executablePath();

private:
    bool launch(std::string* error);
    bool readPortLine(std::string* error);
    int reap(int timeoutMs);

    TempDir root_{"qk-standin"};
    std::string dataDir_;
    std::string saPassword_ = "StandIn#1";
    std::vector<std::string> extraArgs_;
    int startTimeoutSeconds_ = 20;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
    int lastPort_ = 0;       // of the last run, kept after it ended
    int requestedPort_ = 0;  // 0: the program picks a free one
    int lastExitCode_ = -1;
};

}  // namespace qk::test
