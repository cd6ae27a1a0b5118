#pragma once
// A console reporter of Google Benchmark that keeps the median and the least
// CPU time of each benchmark (CPU time, not wall time: other work on a busy
// machine shows in the wall clock) while it prints as usual, and the run of
// the registered benchmarks that it reports.
#include <benchmark/benchmark.h>

#include "bench/support/bench_figures.h"

#include <map>
#include <string>
#include <vector>

namespace qx::bench {

class AggregateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (run.aggregate_name == "min")
                minimums[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians, minimums;
};

// Nine repetitions of a benchmark, reported as their aggregates, the least
// among them too.
inline void RepeatNine(benchmark::internal::Benchmark* bench, benchmark::TimeUnit unit) {
    bench->Unit(unit)->Repetitions(9)->ReportAggregatesOnly(true)->ComputeStatistics("min", Least);
}

// Runs the registered benchmarks with their repetitions in random order, so
// that a change in the machine's load hits all alike; the command line's own
// flags come after and can override that.
inline void RunInterleaved(int argc, char** argv, AggregateReporter& reporter) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace qx::bench
