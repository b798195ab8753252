// Times the generator's sample and the viewer's draw loop against a textbook
// port and the float stb_perlin_noise3, in one run: each round runs the three
// on the same workload in a shuffled order, and the medians over the rounds are
// reported, with the ratio to the textbook port taken within each round. Before
// anything is timed, the generator must match the textbook port bit for bit on
// every point of every workload.
//   noise-bench [--rounds=N] [Google Benchmark flags]
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stb/stb_perlin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "noise/noise_generator.h"
#include "noise/textbook_noise.h"
#include "viewer/picture.h"

namespace {

constexpr std::uint32_t kSeed = 0;
constexpr std::size_t kPixels = std::size_t{kPictureWidth} * kPictureHeight;

struct Point {
    double x, y, z;
};

enum Contender : std::size_t { kProject, kTextbook, kStb, kContenders };
constexpr std::array<const char*, kContenders> kContenderNames = {"project", "textbook", "stb_perlin"};

struct Workload {
    std::string name;
    std::array<std::function<double()>, kContenders> run;  // one pass; returns something to keep
};

struct Summary {
    std::string name;
    std::array<double, kContenders> nsPerSample;
    std::array<double, kContenders> ratioToTextbook;
    std::size_t rounds;
};

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The viewer's coordinates for pixel (j, i): ax * (j / 400), ay * (i / 400), e.
std::vector<Point> gridPoints(const Parameters& parameters) {
    std::vector<Point> points;
    points.reserve(kPixels);
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        const double y = static_cast<double>(parameters.ay) * (static_cast<double>(i) / kPictureHeight);
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            const double x = static_cast<double>(parameters.ax) * (static_cast<double>(j) / kPictureWidth);
            points.push_back({x, y, static_cast<double>(parameters.e)});
        }
    }
    return points;
}

// Points all over the lattice, negative ones included, at fractional z so that
// every sample blends both layers.
std::vector<Point> scatteredPoints() {
    std::mt19937 engine(20240611u);
    std::uniform_real_distribution<double> coordinate(-300.0, 300.0);
    std::vector<Point> points(kPixels);
    for (Point& p : points) {
        p = {coordinate(engine), coordinate(engine), coordinate(engine)};
    }
    return points;
}

template <class Noise>
double sumOverPoints(const std::vector<Point>& points, const Noise& noise) {
    double sum = 0.0;
    for (const Point& p : points) {
        sum += noise(p.x, p.y, p.z);
    }
    return sum;
}

// The draw loop as the algorithm reads: a sample, a grey level and a mapped
// pixel value per pixel, with `noise` returning a value in [0, 1].
template <class Noise>
void plainPicture(SDL_Surface* surface, const Noise& noise, const Parameters& parameters) {
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            const double x = static_cast<double>(j) / kPictureWidth;
            const double y = static_cast<double>(i) / kPictureHeight;
            const double s = noise(static_cast<double>(parameters.ax) * x, static_cast<double>(parameters.ay) * y,
                                   static_cast<double>(parameters.e));
            const Uint8 grey = greyLevel(s);
            setPixel(surface, static_cast<std::int32_t>(j), static_cast<std::int32_t>(i),
                     SDL_MapRGB(surface->format, grey, grey, grey));
        }
    }
}

std::string gridLabel(const Parameters& g) {
    return std::to_string(g.ax) + " " + std::to_string(g.ay) + " " + std::to_string(g.e);
}

double pixelChecksum(const SDL_Surface* surface) {
    const auto* pixels = static_cast<const std::uint32_t*>(surface->pixels);
    benchmark::DoNotOptimize(pixels);
    benchmark::ClobberMemory();
    return static_cast<double>(pixels[0] ^ pixels[kPixels / 2 + 7] ^ pixels[kPixels - 1]);
}

SDL_Surface* makeSurface() {
    // The viewer's surface; a plain software surface needs no SDL_Init.
    SDL_Surface* surface = createPictureSurface();
    if (surface == nullptr) {
        std::fprintf(stderr, "noise-bench: no surface: %s\n", SDL_GetError());
        std::exit(1);
    }
    return surface;
}

std::size_t reportMismatches(const char* what, const std::vector<Point>& points, const NoiseGenerator& pn,
                             const TextbookNoise& textbook) {
    std::size_t mismatches = 0;
    for (const Point& p : points) {
        const double got = pn.sample(p.x, p.y, p.z);
        const double want = textbook.sample(p.x, p.y, p.z);
        if (bitsOf(got) != bitsOf(want)) {
            if (++mismatches <= 5) {
                std::fprintf(stderr, "%s: sample(%a, %a, %a) = %a, textbook %a\n", what, p.x, p.y, p.z, got, want);
            }
        }
    }
    return mismatches;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::vector<Summary>& summaries() {
    static std::vector<Summary> all;
    return all;
}

void pairedRounds(benchmark::State& state, const Workload& workload) {
    std::mt19937 engine(7u);
    std::array<std::size_t, kContenders> order = {kProject, kTextbook, kStb};
    std::array<std::vector<double>, kContenders> nsPerSample;
    std::array<std::vector<double>, kContenders> ratio;
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), engine);
        std::array<double, kContenders> ns{};
        double roundSeconds = 0.0;
        for (const std::size_t c : order) {
            const auto start = std::chrono::steady_clock::now();
            const double kept = workload.run[c]();
            const auto stop = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(kept);
            const std::chrono::duration<double, std::nano> elapsed = stop - start;
            ns[c] = elapsed.count() / kPixels;
            roundSeconds += elapsed.count() * 1e-9;
        }
        state.SetIterationTime(roundSeconds);
        for (std::size_t c = 0; c < kContenders; ++c) {
            nsPerSample[c].push_back(ns[c]);
            ratio[c].push_back(ns[c] / ns[kTextbook]);
        }
    }
    Summary summary{workload.name, {}, {}, nsPerSample[kProject].size()};
    for (std::size_t c = 0; c < kContenders; ++c) {
        summary.nsPerSample[c] = median(nsPerSample[c]);
        summary.ratioToTextbook[c] = median(ratio[c]);
        state.counters[std::string(kContenderNames[c]) + "_ns"] = summary.nsPerSample[c];
    }
    state.counters["project/textbook"] = summary.ratioToTextbook[kProject];
    state.counters["stb/textbook"] = summary.ratioToTextbook[kStb];
    summaries().push_back(summary);
}

const Summary* find(const std::string& name) {
    for (const Summary& s : summaries()) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

void printSummary() {
    std::printf("\nMedians over paired rounds, ns per sample (ratio to the textbook port in the same round):\n");
    std::printf("%-30s %8s %18s %18s %18s\n", "workload", "rounds", "project", "textbook", "stb_perlin");
    for (const Summary& s : summaries()) {
        std::printf("%-30s %8zu", s.name.c_str(), s.rounds);
        for (std::size_t c = 0; c < kContenders; ++c) {
            std::printf(" %9.2f (%.3fx)", s.nsPerSample[c], s.ratioToTextbook[c]);
        }
        std::printf("\n");
    }
    const auto check = [](const char* goal, const char* workload, bool (*met)(const Summary&)) {
        const Summary* s = find(workload);
        if (s != nullptr) {
            std::printf("%-56s %s\n", goal, met(*s) ? "met" : "MISSED");
        }
    };
    std::printf("\n");
    for (const char* grid : {"picture 10 10 1", "picture 1000 1000 7"}) {
        check((std::string(grid) + ": draw loop <= 0.60x textbook").c_str(), grid,
              [](const Summary& s) { return s.ratioToTextbook[kProject] <= 0.60; });
    }
    check("sample scattered: <= 0.25x textbook", "sample scattered",
          [](const Summary& s) { return s.ratioToTextbook[kProject] <= 0.25; });
    for (const Summary& s : summaries()) {
        std::printf("%-56s %s\n", (s.name + ": faster than stb_perlin").c_str(),
                    s.nsPerSample[kProject] < s.nsPerSample[kStb] ? "met" : "MISSED");
    }
}

// Takes --rounds=N off the command line; the rest is for Google Benchmark.
std::int64_t takeRounds(int& argc, char** argv) {
    std::int64_t rounds = 61;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--rounds=", 9) == 0) {
            rounds = std::max<std::int64_t>(1, std::atoll(argv[k] + 9));
        } else {
            argv[kept++] = argv[k];
        }
    }
    argc = kept;
    return rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t rounds = takeRounds(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }

    const NoiseGenerator pn(kSeed);
    const TextbookNoise textbook(pn.entries());
    const auto project = [&pn](double x, double y, double z) { return pn.sample(x, y, z); };
    const auto plain = [&textbook](double x, double y, double z) { return textbook.sample(x, y, z); };
    const auto stb = [](double x, double y, double z) {
        return static_cast<double>(
            stb_perlin_noise3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0, 0, 0));
    };
    // stb's result lies in [-1, 1]; its picture maps it the way sample maps n.
    const auto stbUnit = [&stb](double x, double y, double z) { return (stb(x, y, z) + 1.0) / 2.0; };

    const std::array<Parameters, 2> grids = {{{10, 10, 1}, {1000, 1000, 7}}};
    std::vector<std::pair<std::string, std::vector<Point>>> pointSets;
    pointSets.reserve(grids.size() + 1);
    for (const Parameters& g : grids) {
        pointSets.emplace_back("grid " + gridLabel(g), gridPoints(g));
    }
    pointSets.emplace_back("scattered", scatteredPoints());

    SDL_Surface* surface = makeSurface();
    SDL_Surface* expected = makeSurface();
    std::size_t mismatches = 0;
    for (const auto& [name, points] : pointSets) {
        mismatches += reportMismatches(name.c_str(), points, pn, textbook);
    }
    for (const Parameters& g : grids) {
        drawPicture(surface, pn, g);
        plainPicture(expected, plain, g);
        if (std::memcmp(surface->pixels, expected->pixels, kPixels * sizeof(std::uint32_t)) != 0) {
            std::fprintf(stderr, "picture %d %d %d differs from the textbook draw loop\n", g.ax, g.ay, g.e);
            ++mismatches;
        }
    }
    if (mismatches != 0) {
        std::fprintf(stderr, "noise-bench: %zu results differ from the textbook port; nothing timed\n", mismatches);
        return 1;
    }
    std::printf("Bit-identical to the textbook port on all %zu points and both pictures.\n",
                pointSets.size() * kPixels);

    std::vector<Workload> workloads;
    for (const auto& [name, points] : pointSets) {
        const std::vector<Point>* p = &points;
        workloads.push_back(
            {"sample " + name,
             {[p, project] { return sumOverPoints(*p, project); }, [p, plain] { return sumOverPoints(*p, plain); },
              [p, stb] { return sumOverPoints(*p, stb); }}});
    }
    for (const Parameters& g : grids) {
        workloads.push_back({"picture " + gridLabel(g),
                             {[surface, &pn, g] {
                                  drawPicture(surface, pn, g);
                                  return pixelChecksum(surface);
                              },
                              [surface, plain, g] {
                                  plainPicture(surface, plain, g);
                                  return pixelChecksum(surface);
                              },
                              [surface, stbUnit, g] {
                                  plainPicture(surface, stbUnit, g);
                                  return pixelChecksum(surface);
                              }}});
    }
    for (const Workload& w : workloads) {
        benchmark::RegisterBenchmark(w.name.c_str(), pairedRounds, w)
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();

    SDL_FreeSurface(expected);
    SDL_FreeSurface(surface);
    return 0;
}
