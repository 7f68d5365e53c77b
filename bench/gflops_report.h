// The GFLOPS counter of a square product, a console reporter that keeps every
// run's rate counter by name, for the ratio lines printed after the runs, and
// the processor's name for the heading.
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Sets the GFLOPS rate of an n x n x n product per iteration.
inline void set_gflops(benchmark::State& state, int n)
{
    state.counters["GFLOPS"] =
        benchmark::Counter(2.0 * n * n * double(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps, per run name, the value of the last of `counters` the run carries.
class CounterReporter : public benchmark::ConsoleReporter {
public:
    explicit CounterReporter(std::initializer_list<const char*> counters = {"GFLOPS"})
        : counters_(counters.begin(), counters.end())
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            for (const std::string& counter : counters_)
                if (const auto it = r.counters.find(counter); it != r.counters.end())
                    values[r.benchmark_name()] = it->second.value;
    }
    std::map<std::string, double> values;

private:
    std::vector<std::string> counters_;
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
