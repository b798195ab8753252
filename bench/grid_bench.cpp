// Times the grid sampler on its widest path, ns per sample, over square grids
// of 64, 400 and 1024 on a side, at a whole and at a fractional z, with the
// viewer's coordinates (x = cells * (j / side)) at large and at small cells. Each
// cell scale is one workload of paired rounds (paired_rounds.h), so every ratio
// below compares two grids timed in the same rounds. Where FastNoise2 is
// installed, its uniform grids of the same sizes and cells join the rounds as a
// peer: 2-D at a whole z, 3-D at the fractional one.
// Before anything is timed, every path's grids must give NoiseGenerator::sample's
// bits on every grid that is timed. Otherwise nothing is reported.
//   grid-bench [--rounds=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#if PERLIN_HAVE_FASTNOISE2
#include <FastNoise/FastNoise.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "paired_rounds.h"
#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"

namespace {

using bench::bitsOf;
using bench::pairedRatio;
using bench::Summary;
using bench::Workload;
using perlin::GridPath;
using perlin::GridSampler;
using perlin::NoiseGenerator;

constexpr std::uint32_t kSeed = 0;
// 400 first: the viewer's size is the baseline the other sizes are held to.
constexpr std::array<std::size_t, 3> kSides = {400, 64, 1024};
constexpr std::size_t kBaselineSide = 400;
constexpr double kWholeZ = 1.0;
constexpr double kFractionalZ = 1.37;
constexpr std::array<double, 2> kZs = {kWholeZ, kFractionalZ};
// Lattice cells across a grid: the viewer's 10 (many samples a cell) and 1000
// (each sample in a cell of its own).
constexpr std::array<std::int32_t, 2> kCells = {10, 1000};
// A pass over a small grid samples it over again until it has this many
// samples, so that no pass is short beside the clock's granularity.
constexpr std::size_t kMinSamplesPerPass = 160000;

// The viewer's coordinates along one side: cells * (k / side).
std::vector<double> sideCoordinates(std::int32_t cells, std::size_t side) {
    std::vector<double> coordinates(side);
    for (std::size_t k = 0; k < side; ++k) {
        coordinates[k] = static_cast<double>(cells) * (static_cast<double>(k) / static_cast<double>(side));
    }
    return coordinates;
}

std::size_t sideIndex(std::size_t side) {
    return static_cast<std::size_t>(std::find(kSides.begin(), kSides.end(), side) - kSides.begin());
}

std::size_t gridsPerPass(std::size_t side) {
    const std::size_t samples = side * side;
    return samples >= kMinSamplesPerPass ? 1 : (kMinSamplesPerPass + samples - 1) / samples;
}

std::string contenderName(const std::string& who, std::size_t side, double z) {
    std::array<char, 32> zText{};
    std::snprintf(zText.data(), zText.size(), "%g", z);
    return who + " " + std::to_string(side) + "x" + std::to_string(side) + " z " + zText.data();
}

std::string workloadName(std::int32_t cells) { return "grid " + std::to_string(cells) + " cells"; }

// Every path's grids against `sample`, on every grid that is timed.
std::size_t gridMismatches(const std::vector<GridPath>& paths, const NoiseGenerator& pn) {
    std::size_t mismatches = 0;
    for (const std::int32_t cells : kCells) {
        for (const std::size_t side : kSides) {
            const std::vector<double> xs = sideCoordinates(cells, side);
            for (const double z : kZs) {
                std::vector<double> want(side * side);
                for (std::size_t i = 0; i < side; ++i) {
                    for (std::size_t j = 0; j < side; ++j) {
                        want[i * side + j] = pn.sample(xs[j], xs[i], z);
                    }
                }
                std::vector<double> got(want.size());
                for (const GridPath& path : paths) {
                    GridSampler sampler(path);
                    sampler.sample(pn, xs.data(), side, xs.data(), side, z, got.data(), got.size());
                    for (std::size_t k = 0; k < want.size(); ++k) {
                        if (bitsOf(got[k]) != bitsOf(want[k])) {
                            std::fprintf(stderr, "%s on %s: sample %zu is %a, sample() %a\n",
                                         contenderName(workloadName(cells), side, z).c_str(), path.name.c_str(), k,
                                         got[k], want[k]);
                            ++mismatches;
                            break;
                        }
                    }
                }
            }
        }
    }
    return mismatches;
}

#if PERLIN_HAVE_FASTNOISE2
// FastNoise2's Perlin node over uniform grids, a peer for speed alone: float,
// its own hash and gradients, so its samples are not ours. Made on the widest
// SIMD level FastNoise2 carries and this processor runs (FeatureSet::Max).
class FastNoise2Grid {
public:
    FastNoise2Grid() : perlin_(FastNoise::New<FastNoise::Perlin>(FastSIMD::FeatureSet::Max)) {
        // Its feature scale is the lattice cell in world units (100 unless
        // set), so 1 makes a cell one unit, as in our coordinates.
        perlin_->SetScale(1.0f);
    }

    std::string level() const { return FastSIMD::GetFeatureSetString(perlin_->GetActiveFeatureSet()); }

    // out[i * side + j] = the noise at (j * step, i * step), or at
    // (j * step, i * step, z) for grid3D; returns a sample to keep.
    float grid2D(float* out, int side, float step) const {
        perlin_->GenUniformGrid2D(out, 0.0f, 0.0f, side, side, step, step, kPeerSeed);
        return out[side * side - 1];
    }
    float grid3D(float* out, int side, float step, float z) const {
        // One layer in z: FastNoise2 advises a count of 1 in y or z, not in x.
        perlin_->GenUniformGrid3D(out, 0.0f, 0.0f, z, side, side, 1, step, step, 1.0f, kPeerSeed);
        return out[side * side - 1];
    }

private:
    static constexpr int kPeerSeed = 0;
    FastNoise::SmartNode<FastNoise::Perlin> perlin_;
};

// The peer's grids cannot match ours, but a grid that is constant or not
// finite would show a call that samples nothing: each must vary, every sample
// finite.
std::size_t peerFaults(const FastNoise2Grid& peer) {
    std::size_t faults = 0;
    for (const std::int32_t cells : kCells) {
        for (const std::size_t side : kSides) {
            for (const double z : kZs) {
                std::vector<float> grid(side * side);
                const int n = static_cast<int>(side);
                const auto step = static_cast<float>(static_cast<double>(cells) / static_cast<double>(side));
                if (z == kWholeZ) {
                    peer.grid2D(grid.data(), n, step);
                } else {
                    peer.grid3D(grid.data(), n, step, static_cast<float>(z));
                }
                const auto [least, most] = std::minmax_element(grid.begin(), grid.end());
                const bool finite = std::all_of(grid.begin(), grid.end(), [](float v) { return std::isfinite(v); });
                if (!finite || *least == *most) {
                    std::fprintf(stderr, "%s: FastNoise2's grid is %s\n",
                                 contenderName(workloadName(cells), side, z).c_str(),
                                 finite ? "constant" : "not finite");
                    ++faults;
                }
            }
        }
    }
    return faults;
}
#endif

// What the goals look up: each contender's maker, side and z, in the order of
// the workload's contenders.
struct Entry {
    bool peer;
    std::size_t side;
    double z;
};

std::size_t indexOf(const std::vector<Entry>& entries, bool peer, std::size_t side, double z) {
    for (std::size_t c = 0; c < entries.size(); ++c) {
        if (entries[c].peer == peer && entries[c].side == side && entries[c].z == z) {
            return c;
        }
    }
    return entries.size();
}

void printGoal(const Summary& s, const std::string& what, double goal, double ratio) {
    std::printf("%-15s %-44s <= %.2fx: %.3fx %s\n", s.name.c_str(), what.c_str(), goal, ratio,
                ratio <= goal ? "met" : "MISSED");
}

// The grid sampler's goals, each a median of per-round ratios.
void printGoals(const std::string& pathName, const std::vector<Entry>& entries) {
    std::printf("\nGoals, each the median of the ratios in the same rounds:\n");
    for (const Summary& s : bench::summaries()) {
        for (const double z : kZs) {
            const std::size_t base = indexOf(entries, false, kBaselineSide, z);
            printGoal(s, contenderName(pathName, 1024, z) + " / " + "400x400", 1.10,
                      pairedRatio(s, indexOf(entries, false, 1024, z), base));
            printGoal(s, contenderName(pathName, 64, z) + " / " + "400x400", 1.50,
                      pairedRatio(s, indexOf(entries, false, 64, z), base));
        }
        for (const std::size_t side : kSides) {
            printGoal(
                s, contenderName(pathName, side, kFractionalZ) + " / z 1", 2.00,
                pairedRatio(s, indexOf(entries, false, side, kFractionalZ), indexOf(entries, false, side, kWholeZ)));
        }
        for (const double z : kZs) {
            for (const std::size_t side : kSides) {
                const std::size_t peer = indexOf(entries, true, side, z);
                if (peer == entries.size()) {
                    continue;
                }
                printGoal(s, contenderName(pathName, side, z) + " / FastNoise2", z == kWholeZ ? 0.50 : 1.00,
                          pairedRatio(s, indexOf(entries, false, side, z), peer));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t rounds = bench::takeRounds(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }

    const NoiseGenerator pn(kSeed);
    const std::vector<GridPath> paths = perlin::gridPaths();
    const std::size_t mismatches = gridMismatches(paths, pn);
    if (mismatches != 0) {
        std::fprintf(stderr, "grid-bench: %zu grids are not bit-identical to sample; nothing timed\n", mismatches);
        return 1;
    }
    const GridPath& widest = paths.front();
    std::printf("Bit-identical: every path's grids and sample, on every grid timed.\n");
    std::printf("Processor: %s\n", bench::processorModel().c_str());
    std::printf("Grid paths, widest first:");
    for (const GridPath& path : paths) {
        std::printf(" %s (%zu lanes)", path.name.c_str(), path.lanes);
    }
    std::printf(
        "\nTimed: the grid sampler on %s, its widest path here; a pass of a %zux%zu grid samples it %zu times.\n",
        widest.name.c_str(), kSides[1], kSides[1], gridsPerPass(kSides[1]));
#if PERLIN_HAVE_FASTNOISE2
    const FastNoise2Grid peer;
    if (peerFaults(peer) != 0) {
        std::fprintf(stderr, "grid-bench: FastNoise2's grids sample nothing; nothing timed\n");
        return 1;
    }
    std::printf("Peer: FastNoise2 %s, Perlin node, float, on its %s level.\n", FASTNOISE2_VERSION,
                peer.level().c_str());
#endif

    // Every workload has these contenders, in this order; the first is the baseline.
    std::vector<Entry> entries;
    for (const double z : kZs) {
        for (const std::size_t side : kSides) {
            entries.push_back({false, side, z});
        }
    }
#if PERLIN_HAVE_FASTNOISE2
    for (const double z : kZs) {
        for (const std::size_t side : kSides) {
            entries.push_back({true, side, z});
        }
    }
#endif

    // Output memory a side, shared by that side's contenders, which never run at once.
    std::vector<std::vector<double>> out(kSides.size());
    std::vector<std::vector<float>> peerOut(kSides.size());
    for (std::size_t s = 0; s < kSides.size(); ++s) {
        out[s].resize(kSides[s] * kSides[s]);
        peerOut[s].resize(kSides[s] * kSides[s]);
    }
    // A sampler a contender, made before anything is timed, as a user keeps one;
    // deques, so that what the contenders point to stays where it is.
    std::deque<GridSampler> samplers;
    std::deque<std::vector<double>> coordinates;
    std::vector<Workload> workloads;
    for (const std::int32_t cells : kCells) {
        // Warmed: every size is timed in the state its own last grid left, so
        // that the sizes differ by their own costs, not by the cache.
        Workload workload{workloadName(cells), {}, true};
        for (const Entry& e : entries) {
            const std::size_t s = sideIndex(e.side);
            const std::size_t side = e.side;
            const double z = e.z;
            const std::size_t grids = gridsPerPass(side);
            const std::size_t units = grids * side * side;
            if (!e.peer) {
                const std::vector<double>* xs = &coordinates.emplace_back(sideCoordinates(cells, side));
                GridSampler* sampler = &samplers.emplace_back(widest);
                std::vector<double>* samples = &out[s];
                workload.contenders.push_back(
                    {contenderName(widest.name, side, z), units, [&pn, xs, sampler, samples, side, z, grids] {
                         for (std::size_t g = 0; g < grids; ++g) {
                             sampler->sample(pn, xs->data(), side, xs->data(), side, z, samples->data(),
                                             samples->size());
                         }
                         return samples->back();
                     }});
                continue;
            }
#if PERLIN_HAVE_FASTNOISE2
            // The same cells across the grid: x = j * (cells / side).
            const auto step = static_cast<float>(static_cast<double>(cells) / static_cast<double>(side));
            const auto zf = static_cast<float>(z);
            const int n = static_cast<int>(side);
            float* samples = peerOut[s].data();
            const FastNoise2Grid* p = &peer;
            workload.contenders.push_back(
                {contenderName("FastNoise2", side, z), units, [p, samples, n, step, z, zf, grids] {
                     float kept = 0.0f;
                     for (std::size_t g = 0; g < grids; ++g) {
                         kept = z == kWholeZ ? p->grid2D(samples, n, step) : p->grid3D(samples, n, step, zf);
                     }
                     return static_cast<double>(kept);
                 }});
#endif
        }
        workloads.push_back(workload);
    }
    bench::registerWorkloads(workloads, rounds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::printMedians("sample");
    printGoals(widest.name, entries);
    return 0;
}
