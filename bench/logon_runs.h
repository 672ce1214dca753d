// What the logon benchmarks share: each repetition is one whole logon, on
// the wall clock, reported as its median and mean with the fastest and the
// slowest run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <vector>

#include "SandboxRestart.h"

namespace bench {

inline benchmark::internal::Benchmark* oneLogonPerRun(benchmark::internal::Benchmark* run, int repetitions)
{
    return run->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min",
                            [](const std::vector<double>& values) {
                                return *std::min_element(values.begin(), values.end());
                            })
        ->ComputeStatistics("max", [](const std::vector<double>& values) {
            return *std::max_element(values.begin(), values.end());
        });
}

// Starts a logon benchmark inside the test sandbox (restarting there when
// outside: the sandbox exits 77 where it cannot make one) and reads its
// options; an exit status when the program must end at once.
inline std::optional<int> startInSandbox(int& argc, char** argv, const char* sandboxScript)
{
    if (!KestrixTest::insideSandbox()) {
        return KestrixTest::restartInSandbox(sandboxScript, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // A pamtester that ends before reading its answers must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    return std::nullopt;
}

} // namespace bench
