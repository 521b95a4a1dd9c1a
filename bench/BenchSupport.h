#pragma once
// Small helpers shared by the benchmarks: arguments, the stand-in, timing, medians,
// peak memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "db/ConnectionText.h"
#include "support/StandinProcess.h"

namespace qk::bench {

// argv[index] as a number, fallback when it is not given.
inline int intArg(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::atoi(argv[index]) : fallback;
}

// Starts the stand-in with the given arguments (fixtures), allowing the time that
// large fixtures take; says why on stderr when it does not start.
inline bool startStandin(test::StandinProcess& server, const std::vector<std::string>& args) {
    server.setStartTimeoutSeconds(300);
    std::string error;
    if (server.start(args, &error)) return true;
    std::fprintf(stderr, "stand-in: %s\n", error.c_str());
    return false;
}

// The SA login to one database of the running stand-in.
inline db::ConnectionText saLogin(const test::StandinProcess& server, const std::string& database) {
    return {server.server(), database, "SA", server.saPassword()};
}

// Runs work `runs` times and returns the median wall time in milliseconds.
inline double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Peak resident memory of this process in megabytes.
inline double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // Linux reports kilobytes
}

}  // namespace qk::bench
