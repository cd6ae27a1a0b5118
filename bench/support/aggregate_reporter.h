#pragma once
// A console reporter of Google Benchmark that keeps the median and the least
// CPU time of each benchmark (CPU time, not wall time: other work on a busy
// machine shows in the wall clock) while it prints as usual.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qx::bench {

class AggregateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (run.aggregate_name == "min") minimums[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians, minimums;
};

}  // namespace qx::bench
