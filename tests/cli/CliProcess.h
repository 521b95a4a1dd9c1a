#pragma once
// Runs the built qingku-cli (or a copy of it) as a child process for a test and
// collects its exit code, stdout and stderr. CliProcess.cpp on Linux; on Windows
// CliProcessWindows.cpp, where the program lies beside the test program and the
// terminal is not offered.
//
//   qk::test::CliRun run = qk::test::RunCli({"list", "--type", "SQL", ...}, {{"QK_PWD", "x"}});
//   EXPECT_EQ(run.exitCode, 0) << run.err;
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qk::test {

struct CliRun {
    int exitCode = -1;  // 128 + signal when it died by one; -1 when it did not run
    std::string out;
    std::string err;
    std::string echoed;  // RunCliOnTerminal: what the terminal showed of the typing
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Path of the built qingku-cli.
std::string CliProgramPath();

// stdin is empty; env is added to the test's own environment.
CliRun RunCli(const std::vector<std::string>& args, const Environment& env = {},
              const std::string& program = CliProgramPath());

#ifndef _WIN32
// stdin is a pseudo-terminal: once stderr holds `waitFor` (the prompt), `beforeTyping`
// runs (when given) and `typed` is written to the terminal, as a user types it.
CliRun RunCliOnTerminal(const std::vector<std::string>& args, const std::string& waitFor,
                        const std::string& typed, const Environment& env = {},
                        const std::function<void()>& beforeTyping = {});
#endif

}  // namespace qk::test
