#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Remembers each benchmark's times (the mean when repeated) to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Repetitions may come one by one (interleaved) before their mean: a mean, once seen, stays.
        for (const Run& run : runs) {
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (mean || (run.run_type == Run::RT_Iteration && !means.contains(run.run_name.function_name)))
                times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (mean)
                means.insert(run.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* what, const std::string& ours, const std::string& bare, const char* target)
    {
        std::printf("%s: %.2f real, %.2f CPU (%s)\n", what, times[ours].first / times[bare].first,
                    times[ours].second / times[bare].second, target);
    }
    std::map<std::string, std::pair<double, double>> times;
    std::set<std::string> means;
};
