#pragma once

// Paired rounds, shared by the benchmarks: each round runs every contender of
// a workload once, in a shuffled order, so that a ratio between two contenders
// of one round compares them under the same load of the machine. Medians are
// taken over the rounds, of the times and of the per-round ratios.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Contender {
    std::string name;
    std::size_t units;            // what one pass makes (pixels, samples): times are per unit
    std::function<double()> run;  // one pass; returns something to keep
};

struct Workload {
    std::string name;
    std::vector<Contender> contenders;  // the first is the baseline
    // Each timed pass follows an untimed pass of the same contender, so that it
    // finds its own data in the caches rather than what the one before left.
    bool warmUp = false;
};

struct Summary {
    std::string name;
    std::vector<std::string> contenders;
    std::vector<double> nsPerUnit;
    std::vector<double> ratioToBaseline;
    std::vector<std::vector<double>> roundNs;  // [contender][round], ns per unit
    std::size_t rounds;
};

std::uint64_t bitsOf(double value);

// The processor's model as Linux names it: the figures hold for it alone, the
// grid path above all, which is chosen at run time.
std::string processorModel();

double median(std::vector<double> values);

// The median over the rounds of contender a's time over contender b's.
double pairedRatio(const Summary& summary, std::size_t a, std::size_t b);

// Registers each workload with Google Benchmark, `rounds` rounds each.
void registerWorkloads(const std::vector<Workload>& workloads, std::int64_t rounds);

// The summaries of the workloads that have run, in the order they ran.
const std::vector<Summary>& summaries();

// Every summary's medians, ns per `unit`, with each contender's ratio.
void printMedians(const char* unit);

// Takes --rounds=N off the command line (61 without it); the rest is for
// Google Benchmark.
std::int64_t takeRounds(int& argc, char** argv);

}  // namespace bench
