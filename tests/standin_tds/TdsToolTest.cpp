// FreeTDS's own command-line client `tsql` against the in-process server: a second,
// independent client of the same protocol (it reads batches from standard input).
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standin_tds/InProcessServer.h"

using namespace standin;
using namespace standin::testing;

namespace {

// Runs a program with the given standard input; returns stdout+stderr, or nullopt when it
// did not end within timeoutSeconds (it is then killed).
std::optional<std::string> runProgram(std::vector<std::string> args, const std::string& input,
                                      int timeoutSeconds) {
    // setenv changes the test process's own environment, which execv passes on to the child; the
    // value stays set after the call returns.
    setenv("LC_ALL", "C.UTF-8", 1);  // tsql prints in the locale's character set
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    // Both pipes are close-on-exec, so the child keeps only the copies made onto 0, 1 and 2. A
    // leftover copy of the stdin pipe's write end in the child would stop tsql from ever seeing
    // end of input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        // execv does not search PATH, so argv[0] must be a path. If exec fails, the child exits
        // with 127 and the caller gets whatever it read, usually nothing.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes the child's ends; with out[1] still open here, the read below would never
    // return 0.
    close(in[0]);
    close(out[1]);
    // All input is written and the pipe closed before any read, so the child meets end of file
    // after the last line.
    [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
    close(in[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    for (;;) {
        // The time left is worked out again on each pass, so timeoutSeconds bounds the whole run
        // and not each read. For example, with 30 seconds allowed and 12 used, poll waits at most
        // 18000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{out[0], POLLIN, 0};
        // A poll that returns 0 (time ran out) or fails counts as a timeout.
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        // read returns 0 once every holder of the output pipe's write end has closed it.
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    // The child is killed only on a timeout; waitpid then reaps it either way. The exit status is
    // not checked, so the tests judge only by the output text.
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (timedOut) return std::nullopt;
    return output;
}

}  // namespace

TEST(TdsWithTsql, RunsBatchesAndShowsErrors) {
    InProcessServer fake;
    ASSERT_TRUE(fake.listening);
    // The keys end with a newline, the form in which tsql sends each line entered before go.
    fake.engine.answer("select name from t\n",
                       batchOf({selectOutcome(resultOf({{"name", ColumnType::NVarChar, 20}},
                                                       {{std::string("账套甲")}, {Value{}}}))}));
    fake.engine.answer("select * from nosuch\n",
                       batchOf({errorOutcome(208, 16, "Invalid object name 'nosuch'.")}));
    // Two batches, each ended by go, then exit; the whole run is bounded at 30 seconds.
    auto output =
        runProgram({QK_TSQL_PATH, "-H", "127.0.0.1", "-p", std::to_string(fake.server.port()), "-U",
                    "sa", "-P", "Secret#1", "-o", "q"},
                   "select name from t\ngo\nselect * from nosuch\ngo\nexit\n", 30);
    ASSERT_TRUE(output) << "tsql did not finish";
    EXPECT_NE(output->find("账套甲"), std::string::npos) << *output;
    // The second row's null value is expected to print as NULL.
    EXPECT_NE(output->find("NULL"), std::string::npos) << *output;
    EXPECT_NE(output->find("Msg 208"), std::string::npos) << *output;
    EXPECT_NE(output->find("Invalid object name 'nosuch'."), std::string::npos) << *output;
}

TEST(TdsWithTsql, AWrongPasswordIsRefused) {
    InProcessServer fake;
    // fake.listening is not checked here. A refused login shows up as the number 18456 and the
    // login message in tsql's output.
    auto output = runProgram({QK_TSQL_PATH, "-H", "127.0.0.1", "-p",
                              std::to_string(fake.server.port()), "-U", "sa", "-P", "wrong"},
                             "exit\n", 30);
    ASSERT_TRUE(output);
    EXPECT_NE(output->find("18456"), std::string::npos) << *output;
    EXPECT_NE(output->find("Login failed for user 'sa'."), std::string::npos) << *output;
}
