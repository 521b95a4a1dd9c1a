// sqlstandin: a small SQL Server stand-in for tests and demonstrations.
//
//   sqlstandin --port N --data DIR [--sa-password PW] [--version 9.00.3042.00]
//              [--edition "Enterprise Edition"] [--init FILE.sql]... [--fixture NAME]...
//
// Prints "listening on 127.0.0.1:PORT" as its first line once it accepts connections;
// SIGTERM or SIGINT end it cleanly (every session's open work is rolled back).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tds/Server.h"

namespace {

struct SetupStep {
    bool isFixture = false;
    std::string value;  // script path or fixture name
};

struct Arguments {
    int port = -1;
    standin::EngineOptions engine;
    std::vector<SetupStep> steps;
};

constexpr const char* kUsage =
    "usage: sqlstandin --port N --data DIR [--sa-password PW] [--version 9.00.3042.00]\n"
    "                  [--edition \"Enterprise Edition\"] [--init FILE.sql]... [--fixture "
    "NAME]...\n";

bool parsePort(const std::string& text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

bool parseArguments(int argc, char** argv, Arguments& args, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            error = "missing value after " + name;
            return false;
        }
        const std::string value = argv[++i];
        if (name == "--port") {
            if (!parsePort(value, args.port)) {
                error = "invalid port: " + value;
                return false;
            }
        } else if (name == "--data") {
            args.engine.dataDir = value;
        } else if (name == "--sa-password") {
            args.engine.saPassword = value;
        } else if (name == "--version") {
            args.engine.productVersion = value;
        } else if (name == "--edition") {
            args.engine.edition = value;
        } else if (name == "--init" || name == "--fixture") {
            args.steps.push_back({name == "--fixture", value});
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (args.port < 0 || args.engine.dataDir.empty()) {
        error = "--port and --data are required";
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool runSetupStep(standin::Engine& engine, const SetupStep& step, std::string& error) {
    if (step.isFixture) return standin::loadFixture(engine, step.value, error);
    std::string script;
    if (!readFile(step.value, script)) {
        error = "cannot read " + step.value;
        return false;
    }
    return standin::runScript(engine, script, error);
}

int fail(const std::string& message) {
    std::cerr << "sqlstandin: " << message << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, args, error)) {
        std::cerr << "sqlstandin: " << error << "\n" << kUsage;
        return 2;
    }
    // Every thread inherits this mask; the main thread alone waits for the signals.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto engine = standin::openEngine(args.engine, error);
    if (!engine) return fail(error.empty() ? "cannot open the data folder" : error);
    for (const auto& step : args.steps) {
        if (!runSetupStep(*engine, step, error))
            return fail((step.isFixture ? "fixture " : "script ") + step.value + ": " + error);
    }
    standin::tds::Server server(*engine);
    if (!server.listen(args.port, error)) return fail(error);
    server.start();
    std::printf("listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&endSignals, &received);
    engine->releaseStalls();  // a statement held for a test must not keep the server up
    server.stop();
    return 0;
}
