#pragma once
// Console output of Google Benchmark runs followed by ratios of their times, so that a figure
// stands beside the ceiling measured in the same run. With repetitions a benchmark's median
// stands for it, otherwise its single run. Header-only: each benchmark program includes it once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    // Prints "label: time(ceiling) / time(measured)", the throughput of `measured` as a share of
    // `ceiling`'s; with a target, also whether the share is at least `min`.
    void throughput(std::string label, std::string measured, std::string ceiling, double min = 0)
    {
        m_lines.push_back({std::move(label), std::move(ceiling), std::move(measured), min, false});
    }
    // Prints "label: time(a) / time(b)"; with a target, also whether it is at most `max`.
    void timeRatio(std::string label, std::string a, std::string b, double max = 0)
    {
        m_lines.push_back({std::move(label), std::move(a), std::move(b), max, true});
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        const std::string suffix = "_median";
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Iteration && !m_medians.count(name)) {
                m_times[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && name.size() > suffix.size() &&
                       name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                name.resize(name.size() - suffix.size());
                m_times[name] = run.GetAdjustedRealTime();
                m_medians[name] = true;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Line& line : m_lines) {
            if (!m_times.count(line.top) || !m_times.count(line.bottom) || m_times[line.bottom] <= 0)
                continue;
            const double value = m_times[line.top] / m_times[line.bottom];
            std::printf("%s: %.2f", line.label.c_str(), value);
            if (line.upper && line.target > 0)
                std::printf(" (target <= %.2g: %s)", line.target, value <= line.target ? "met" : "MISSED");
            else if (line.target > 0)
                std::printf(" (target >= %.2g: %s)", line.target, value >= line.target ? "met" : "MISSED");
            std::printf("\n");
        }
    }

private:
    struct Line {
        std::string label;
        std::string top, bottom; // benchmark names: time(top) / time(bottom)
        double target;
        bool upper; // the target is a ceiling of the ratio, not a floor
    };

    std::vector<Line> m_lines;
    std::map<std::string, double> m_times;
    std::map<std::string, bool> m_medians;
};

// Runs the registered benchmarks through `reporter`; the body of a benchmark program's main.
inline int runBenchmarks(int argc, char** argv, RatioReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
