// The C++ side of bench/python_bench.py: times the library's grid sampler on
// its widest path over one grid, on request, so that the script can pair each
// round of the Python module's grid with a round of the library alone.
//   grid-timer WIDTH HEIGHT CELLS Z
// The grid is xs[j] = CELLS * (j / WIDTH), ys[i] = CELLS * (i / HEIGHT) at z = Z,
// seed 0. The first line out names the path and gives the grid's checksum
// (see below); then each line in, a count N, is answered by the nanoseconds
// of N samplings of the grid, one after another, into one output buffer.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"

namespace {

// The sum of each sample's bits times its place (from 1), modulo 2^64: the
// script computes the same over the module's grid to show the two agree.
std::uint64_t checksum(const std::vector<double>& samples) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &samples[k], sizeof bits);
        sum += bits * (static_cast<std::uint64_t>(k) + 1);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: grid-timer WIDTH HEIGHT CELLS Z\n", stderr);
        return 2;
    }
    const auto width = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    const auto height = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    const double cells = std::strtod(argv[3], nullptr);
    const double z = std::strtod(argv[4], nullptr);
    if (width == 0 || height == 0) {
        std::fputs("grid-timer: WIDTH and HEIGHT must be at least 1\n", stderr);
        return 2;
    }
    std::vector<double> xs(width);
    for (std::size_t j = 0; j < width; ++j) {
        xs[j] = cells * (static_cast<double>(j) / static_cast<double>(width));
    }
    std::vector<double> ys(height);
    for (std::size_t i = 0; i < height; ++i) {
        ys[i] = cells * (static_cast<double>(i) / static_cast<double>(height));
    }
    const perlin::NoiseGenerator pn(0);
    perlin::GridSampler sampler;
    std::vector<double> out(width * height);
    sampler.sample(pn, xs.data(), width, ys.data(), height, z, out.data(), out.size());
    std::printf("%s %llu\n", sampler.path().name.c_str(), static_cast<unsigned long long>(checksum(out)));
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        const long long count = std::atoll(line.c_str());
        const auto start = std::chrono::steady_clock::now();
        for (long long k = 0; k < count; ++k) {
            sampler.sample(pn, xs.data(), width, ys.data(), height, z, out.data(), out.size());
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%lld\n", static_cast<long long>(ns.count()));
        std::fflush(stdout);
    }
    return 0;
}
