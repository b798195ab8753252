/*
 * Times the contenders of a workload against each other and keeps the figures for printing.
 * Registration hands each workload to Google Benchmark, which calls the timing function later;
 * that function appends one summary to a list shared by the whole process. The printing and the
 * summary accessor read that list, so they show nothing until the benchmarks have run.
 */
#include "paired_rounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace bench {

namespace {

// The list is built on first use, so it exists whenever a benchmark or a reader asks for it.
std::vector<Summary>& allSummaries() {
    static std::vector<Summary> all;
    return all;
}

// Needs at least one contender, as contender 0 is every ratio's divisor, and nonzero units for
// each.
void pairedRounds(benchmark::State& state, const Workload& workload) {
    const std::size_t count = workload.contenders.size();
    // A fixed seed repeats the same sequence of orders from run to run.
    std::mt19937 engine(7u);
    std::vector<std::size_t> order(count);
    for (std::size_t c = 0; c < count; ++c) {
        order[c] = c;
    }
    std::vector<std::vector<double>> nsPerUnit(count);
    std::vector<std::vector<double>> ratio(count);
    // Indexed by contender, not by running order: the baseline may run last, so ratios wait until
    // the round is complete.
    std::vector<double> ns(count);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), engine);
        double roundSeconds = 0.0;
        for (const std::size_t c : order) {
            const Contender& contender = workload.contenders[c];
            if (workload.warmUp) {
                benchmark::DoNotOptimize(contender.run());
            }
            const auto start = std::chrono::steady_clock::now();
            const double kept = contender.run();
            const auto stop = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(kept);
            const std::chrono::duration<double, std::nano> elapsed = stop - start;
            ns[c] = elapsed.count() / static_cast<double>(contender.units);
            roundSeconds += elapsed.count() * 1e-9;
        }
        // Only the timed passes count: passes of 2 ms and 3 ms report 5 ms, whatever the warm-ups
        // took.
        state.SetIterationTime(roundSeconds);
        for (std::size_t c = 0; c < count; ++c) {
            nsPerUnit[c].push_back(ns[c]);
            ratio[c].push_back(ns[c] / ns[0]);
        }
    }
    Summary summary{workload.name, {}, {}, {}, nsPerUnit, nsPerUnit[0].size()};
    for (std::size_t c = 0; c < count; ++c) {
        summary.contenders.push_back(workload.contenders[c].name);
        summary.nsPerUnit.push_back(median(nsPerUnit[c]));
        // The median of ratios is not the ratio of medians: baseline times 1, 2, 4 against 3, 1, 4
        // give ratios 3, 0.5, 1, so 1 rather than 3 / 2.
        summary.ratioToBaseline.push_back(median(ratio[c]));
        state.counters[workload.contenders[c].name + "_ns"] = summary.nsPerUnit.back();
    }
    allSummaries().push_back(summary);
}

}  // namespace

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    // Copying the bytes avoids an aliasing violation and tells 0.0 from -0.0, which compare equal.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string processorModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const std::size_t colon = line.find(':');
        if (line.rfind("model name", 0) == 0 && colon != std::string::npos && colon + 2 <= line.size()) {
            return line.substr(colon + 2);
        }
    }
    return "unknown (no model name in /proc/cpuinfo)";
}

// Sorts its own copy, so the caller's round order survives; the values must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double pairedRatio(const Summary& summary, std::size_t a, std::size_t b) {
    std::vector<double> ratios;
    ratios.reserve(summary.rounds);
    for (std::size_t r = 0; r < summary.rounds; ++r) {
        ratios.push_back(summary.roundNs[a][r] / summary.roundNs[b][r]);
    }
    return median(ratios);
}

void registerWorkloads(const std::vector<Workload>& workloads, std::int64_t rounds) {
    for (const Workload& w : workloads) {
        // The fixed iteration count makes one iteration one round, and manual time makes the
        // library use the reported seconds.
        benchmark::RegisterBenchmark(w.name.c_str(), pairedRounds, w)
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

const std::vector<Summary>& summaries() { return allSummaries(); }

void printMedians(const char* unit) {
    std::printf("\nMedians over paired rounds, ns per %s (ratio to the first contender in the same round):\n", unit);
    for (const Summary& s : summaries()) {
        std::printf("%s (%zu rounds)\n", s.name.c_str(), s.rounds);
        for (std::size_t c = 0; c < s.contenders.size(); ++c) {
            std::printf("  %-28s %8.3f  (%.3fx)\n", s.contenders[c].c_str(), s.nsPerUnit[c], s.ratioToBaseline[c]);
        }
    }
}

std::int64_t takeRounds(int& argc, char** argv) {
    std::int64_t rounds = 61;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--rounds=", 9) == 0) {
            // Text that is no number reads as 0 and is raised to 1; a repeated option's last value
            // wins.
            rounds = std::max<std::int64_t>(1, std::atoll(argv[k] + 9));
        } else {
            // Kept arguments slide down over the removed ones, in order, with argv[0] untouched.
            argv[kept++] = argv[k];
        }
    }
    argc = kept;
    return rounds;
}

}  // namespace bench
