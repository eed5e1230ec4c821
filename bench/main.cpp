// larkspin-bench: runs every benchmark 15 times, interleaved at random so
// that a busy machine disturbs them all alike, prints the statistics of each,
// a summary of the medians and their spread, and the number that matters:
// how many framebuffer copies one retro_run costs.
//
//     larkspin-bench [Google Benchmark flags]   (later flags win)
//
// It exits with 1 when a benchmark reports an error, such as a replay that
// left the recorded match; nothing here ever fails on a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* frame_benchmark = "retro_run/bot_match";
constexpr const char* baseline_benchmark = "framebuffer_copy";

// Passes the aggregates (mean, median, stddev, cv) on to the console and keeps
// every repetition's CPU time per iteration, in microseconds, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> times;  // by benchmark name, in run order
    bool failed = false;                                // a benchmark reported an error

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            failed = failed || run.error_occurred;
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                times[run.benchmark_name()].push_back(seconds * 1e6);
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The name a benchmark is reported under, with the fixed iteration count
// the frame-by-frame ones carry.
const std::vector<double>* times_of(const SummaryReporter& reporter, const std::string& name) {
    for (const auto& [reported, values] : reporter.times) {
        if (reported == name || reported.rfind(name + "/iterations:", 0) == 0) return &values;
    }
    return nullptr;
}

void print_summary(const SummaryReporter& reporter) {
    std::printf("\nCPU time per iteration over the repetitions, microseconds:\n");
    std::printf("%-40s %10s %10s %10s %8s\n", "benchmark", "median", "min", "max", "spread");
    for (const auto& [name, values] : reporter.times) {
        const double mid = median(values);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%-40s %10.3f %10.3f %10.3f %7.1f%%\n", name.c_str(), mid, *low, *high,
                    mid > 0 ? 100 * (*high - *low) / mid : 0.0);
    }
    const std::vector<double>* frame = times_of(reporter, frame_benchmark);
    const std::vector<double>* baseline = times_of(reporter, baseline_benchmark);
    if (frame == nullptr || baseline == nullptr || frame->empty() || baseline->empty()) {
        std::printf("\n(the ratio needs both %s and %s)\n", frame_benchmark, baseline_benchmark);
        return;
    }
    std::printf("\nretro_run / framebuffer copy = %.2f (median of %zu)\n", median(*frame) / median(*baseline),
                std::min(frame->size(), baseline->size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = {argv[0]};
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions.data());
    args.push_back(interleaving.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;  // e.g. a replay that left the recorded match
}
