// The GFLOPS counter of a square product, a console reporter that keeps every
// run's GFLOPS by name, for the ratio lines printed after the runs, and the
// processor's name for the heading.
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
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

// The processor's model name, as /proc/cpuinfo gives it.
inline std::string processor()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown processor";
}
