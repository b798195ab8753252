// Times the noise and the picture in one run, in paired rounds: each round runs
// every contender of a workload once, in a shuffled order, and the medians over
// the rounds are reported with each contender's ratio to the workload's
// baseline taken within the same round.
//   - `sample` against a textbook port and the float stb_perlin_noise3
//     (baseline: the textbook port);
//   - the whole picture (samples, grey levels, pixel values) on every draw path
//     this binary carries, against the draw loop the viewer had before them
//     (`sample` per pixel, the baseline), a textbook viewer's loop and the
//     same loop with stb_perlin.
// Before anything is timed, every result must be bit-identical: `sample` to
// the textbook port on every point, each draw path's samples to `sample` and
// its pixels to the textbook viewer's. Otherwise nothing is reported.
//   noise-bench [--rounds=N] [Google Benchmark flags]
#include <SDL.h>
#include <benchmark/benchmark.h>
#if PERLIN_HAVE_STB_PERLIN
#include <stb/stb_perlin.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "noise/textbook_noise.h"
#include "paired_rounds.h"
#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"
#include "picture/draw.h"
#include "picture/picture.h"

namespace {

using bench::bitsOf;
using bench::summaries;
using bench::Summary;
using bench::Workload;
using perlin::GridPath;
using perlin::NoiseGenerator;

constexpr std::uint32_t kSeed = 0;
// The viewer's pixel format: red in the low byte, alpha in the high one.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ABGR8888;

struct Point {
    double x, y, z;
};

std::string gridLabel(const Parameters& g) {
    return std::to_string(g.ax) + " " + std::to_string(g.ay) + " " + std::to_string(g.e);
}

// The viewer's coordinates for pixel (j, i): ax * (j / 400), ay * (i / 400), e.
std::vector<Point> gridPoints(const Parameters& parameters) {
    std::vector<Point> points;
    points.reserve(kPicturePixels);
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
    std::vector<Point> points(kPicturePixels);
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

// The picture's memory, a plain software surface in the viewer's format (it
// needs no SDL_Init), and the grey table the viewer builds with SDL_MapRGB.
struct Canvas {
    SDL_Surface* surface;
    PixelRows rows;
    GreyPixels greys;
};

Canvas makeCanvas() {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kPictureWidth, kPictureHeight, 32, kPixelFormat);
    if (surface == nullptr) {
        std::fprintf(stderr, "noise-bench: no surface: %s\n", SDL_GetError());
        std::exit(1);
    }
    Canvas canvas{surface, {static_cast<std::uint8_t*>(surface->pixels), static_cast<std::size_t>(surface->pitch)}, {}};
    for (std::uint32_t grey = 0; grey < canvas.greys.size(); ++grey) {
        const auto level = static_cast<Uint8>(grey);
        canvas.greys[grey] = SDL_MapRGB(surface->format, level, level, level);
    }
    return canvas;
}

std::uint32_t* rowOf(const Canvas& canvas, std::uint32_t i) {
    return reinterpret_cast<std::uint32_t*>(canvas.rows.first + std::size_t{i} * canvas.rows.pitch);
}

// The viewer's draw loop before the draw paths: `sample` per pixel, with the
// column products and the grey table worked out once.
void samplePerPixel(const Canvas& canvas, const NoiseGenerator& pn, const Parameters& parameters) {
    std::array<double, kPictureWidth> columnX{};
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        const double x = static_cast<double>(j) / static_cast<double>(kPictureWidth);
        columnX[j] = static_cast<double>(parameters.ax) * x;
    }
    const auto z = static_cast<double>(parameters.e);
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        const double y = static_cast<double>(i) / static_cast<double>(kPictureHeight);
        const double rowY = static_cast<double>(parameters.ay) * y;
        std::uint32_t* out = rowOf(canvas, i);
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            out[j] = canvas.greys[greyLevel(pn.sample(columnX[j], rowY, z))];
        }
    }
}

// A textbook viewer's draw loop: a sample, a grey level and SDL_MapRGB per
// pixel, with `noise` returning a value in [0, 1].
template <class Noise>
void textbookPicture(const Canvas& canvas, const Noise& noise, const Parameters& parameters) {
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            const double x = static_cast<double>(j) / kPictureWidth;
            const double y = static_cast<double>(i) / kPictureHeight;
            const double s = noise(static_cast<double>(parameters.ax) * x, static_cast<double>(parameters.ay) * y,
                                   static_cast<double>(parameters.e));
            const Uint8 grey = greyLevel(s);
            rowOf(canvas, i)[j] = SDL_MapRGB(canvas.surface->format, grey, grey, grey);
        }
    }
}

double pixelChecksum(const Canvas& canvas) {
    const std::uint32_t* first = rowOf(canvas, 0);
    benchmark::DoNotOptimize(first);
    benchmark::ClobberMemory();
    return static_cast<double>(first[0] ^ rowOf(canvas, kPictureHeight / 2)[7] ^
                               rowOf(canvas, kPictureHeight - 1)[kPictureWidth - 1]);
}

std::vector<std::uint32_t> pixelsOf(const Canvas& canvas) {
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        pixels.insert(pixels.end(), rowOf(canvas, i), rowOf(canvas, i) + kPictureWidth);
    }
    return pixels;
}

std::size_t sampleMismatches(const char* what, const std::vector<Point>& points, const NoiseGenerator& pn,
                             const TextbookNoise& textbook) {
    std::size_t mismatches = 0;
    for (const Point& p : points) {
        const double got = pn.sample(p.x, p.y, p.z);
        const double want = textbook.sample(p.x, p.y, p.z);
        if (bitsOf(got) != bitsOf(want) && ++mismatches <= 5) {
            std::fprintf(stderr, "%s: sample(%a, %a, %a) = %a, textbook %a\n", what, p.x, p.y, p.z, got, want);
        }
    }
    return mismatches;
}

// Each path's samples against samplePicture's, and its pixels against the
// textbook viewer's, on the timed pictures and on the extremes.
std::size_t drawMismatches(std::vector<PictureDrawer>& drawers, const NoiseGenerator& pn, const TextbookNoise& textbook,
                           const Canvas& canvas) {
    const auto plain = [&textbook](double x, double y, double z) { return textbook.sample(x, y, z); };
    const Parameters checked[] = {{10, 10, 1},
                                  {1000, 1000, 7},
                                  {-3, 5, 2},
                                  {1, 1, 0},
                                  {0, 0, 0},
                                  {2147483647, 2147483647, 2147483647},
                                  {-2147483647 - 1, -2147483647 - 1, -1}};
    std::size_t mismatches = 0;
    std::vector<double> samples(kPicturePixels);
    for (const Parameters& p : checked) {
        const std::vector<double> want = samplePicture(pn, p);
        textbookPicture(canvas, plain, p);
        const std::vector<std::uint32_t> wantPixels = pixelsOf(canvas);
        samplePerPixel(canvas, pn, p);
        if (pixelsOf(canvas) != wantPixels) {
            std::fprintf(stderr, "picture %s: the sample-per-pixel loop differs from the textbook viewer's\n",
                         gridLabel(p).c_str());
            ++mismatches;
        }
        for (PictureDrawer& drawer : drawers) {
            const GridPath& path = drawer.path();
            drawer.sample(pn, p, samples.data());
            for (std::size_t k = 0; k < kPicturePixels; ++k) {
                if (bitsOf(samples[k]) != bitsOf(want[k])) {
                    std::fprintf(stderr, "picture %s on %s: pixel %zu is %a, sample %a\n", gridLabel(p).c_str(),
                                 path.name.c_str(), k, samples[k], want[k]);
                    ++mismatches;
                    break;
                }
            }
            drawer.draw(pn, p, canvas.greys, canvas.rows);
            if (pixelsOf(canvas) != wantPixels) {
                std::fprintf(stderr, "picture %s on %s: pixels differ from the textbook viewer's\n",
                             gridLabel(p).c_str(), path.name.c_str());
                ++mismatches;
            }
        }
    }
    return mismatches;
}

void printSummary(const std::vector<GridPath>& paths) {
    bench::printMedians("pixel");
    // The goals of the draw paths, each against the sample-per-pixel loop.
    std::printf("\n");
    for (const Summary& s : summaries()) {
        if (s.name.rfind("picture", 0) != 0) {
            continue;
        }
        for (std::size_t c = 0; c < s.contenders.size(); ++c) {
            for (std::size_t k = 0; k < paths.size(); ++k) {
                if (s.contenders[c] != "draw " + paths[k].name) {
                    continue;
                }
                const bool widest = k == 0 && paths[k].lanes > 2;
                const double goal = widest ? 0.10 : paths[k].lanes == 2 ? 0.20 : paths[k].target == 0 ? 0.35 : 0.0;
                if (goal > 0.0) {
                    std::printf("%-24s %-12s <= %.2fx the sample-per-pixel loop: %.3fx %s\n", s.name.c_str(),
                                paths[k].name.c_str(), goal, s.ratioToBaseline[c],
                                s.ratioToBaseline[c] <= goal ? "met" : "MISSED");
                }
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
    const TextbookNoise textbook(pn.entries());
    const auto project = [&pn](double x, double y, double z) { return pn.sample(x, y, z); };
    const auto plain = [&textbook](double x, double y, double z) { return textbook.sample(x, y, z); };
#if PERLIN_HAVE_STB_PERLIN
    const auto stb = [](double x, double y, double z) {
        return static_cast<double>(
            stb_perlin_noise3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0, 0, 0));
    };
    // stb's result lies in [-1, 1]; its picture maps it the way sample maps n.
    const auto stbUnit = [&stb](double x, double y, double z) { return (stb(x, y, z) + 1.0) / 2.0; };
#endif

    const std::vector<GridPath> paths = perlin::gridPaths();
    // A drawer a path, made before anything is timed, as the viewer makes its own.
    std::vector<PictureDrawer> drawers(paths.begin(), paths.end());
    const std::array<Parameters, 2> grids = {{{10, 10, 1}, {1000, 1000, 7}}};
    std::vector<std::pair<std::string, std::vector<Point>>> pointSets;
    pointSets.reserve(grids.size() + 1);
    for (const Parameters& g : grids) {
        pointSets.emplace_back("grid " + gridLabel(g), gridPoints(g));
    }
    pointSets.emplace_back("scattered", scatteredPoints());

    const Canvas canvas = makeCanvas();
    std::size_t mismatches = drawMismatches(drawers, pn, textbook, canvas);
    for (const auto& [name, points] : pointSets) {
        mismatches += sampleMismatches(name.c_str(), points, pn, textbook);
    }
    if (mismatches != 0) {
        std::fprintf(stderr, "noise-bench: %zu results are not bit-identical; nothing timed\n", mismatches);
        return 1;
    }
    std::printf("Bit-identical: sample and the textbook port on %zu points; every draw path's samples and pixels.\n",
                pointSets.size() * kPicturePixels);
    std::printf("Processor: %s\n", bench::processorModel().c_str());
    std::printf("The viewer draws on %s (%zu lanes), the widest path this processor runs.\n",
                paths.front().name.c_str(), paths.front().lanes);
    std::printf("Draw paths, widest first:");
    for (const GridPath& path : paths) {
        std::printf(" %s (%zu lanes)", path.name.c_str(), path.lanes);
    }
    std::printf("\n");

    std::vector<Workload> workloads;
    for (const auto& [name, points] : pointSets) {
        const std::vector<Point>* p = &points;
        Workload calls{"sample " + name,
                       {{"textbook", kPicturePixels, [p, plain] { return sumOverPoints(*p, plain); }},
                        {"sample", kPicturePixels, [p, project] { return sumOverPoints(*p, project); }}}};
#if PERLIN_HAVE_STB_PERLIN
        calls.contenders.push_back({"stb_perlin", kPicturePixels, [p, stb] { return sumOverPoints(*p, stb); }});
#endif
        workloads.push_back(calls);
    }
    for (const Parameters& g : grids) {
        Workload picture{"picture " + gridLabel(g), {}};
        picture.contenders.push_back({"sample per pixel", kPicturePixels, [&canvas, &pn, g] {
                                          samplePerPixel(canvas, pn, g);
                                          return pixelChecksum(canvas);
                                      }});
        for (PictureDrawer& drawer : drawers) {
            picture.contenders.push_back({"draw " + drawer.path().name, kPicturePixels, [&canvas, &pn, &drawer, g] {
                                              drawer.draw(pn, g, canvas.greys, canvas.rows);
                                              return pixelChecksum(canvas);
                                          }});
        }
        picture.contenders.push_back({"textbook viewer loop", kPicturePixels, [&canvas, plain, g] {
                                          textbookPicture(canvas, plain, g);
                                          return pixelChecksum(canvas);
                                      }});
#if PERLIN_HAVE_STB_PERLIN
        picture.contenders.push_back({"stb_perlin viewer loop", kPicturePixels, [&canvas, stbUnit, g] {
                                          textbookPicture(canvas, stbUnit, g);
                                          return pixelChecksum(canvas);
                                      }});
#endif
        workloads.push_back(picture);
    }
    bench::registerWorkloads(workloads, rounds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(paths);

    SDL_FreeSurface(canvas.surface);
    return 0;
}
