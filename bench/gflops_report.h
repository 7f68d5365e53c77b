// The GFLOPS counter of a square product and a console reporter that keeps
// every run's GFLOPS by name, for the ratio lines printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Sets the GFLOPS rate of an n x n x n product per iteration.
inline void set_gflops(benchmark::State& state, int n)
{
    state.counters["GFLOPS"] =
        benchmark::Counter(2.0 * n * n * double(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

class GflopsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (const auto it = r.counters.find("GFLOPS"); it != r.counters.end())
                values[r.benchmark_name()] = it->second.value;
    }
    std::map<std::string, double> values;
};
