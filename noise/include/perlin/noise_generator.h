#pragma once

// Improved gradient noise in three dimensions, in double precision.
//
// - Bits: sample(x, y, z) gives the same double on every machine this library
//   builds for (x86-64, 32-bit x86, aarch64, s390x, Windows) and whatever
//   flags the program that calls it is built with: all of its arithmetic is
//   compiled inside the library, every operation rounded in its written order.
// - Range: a sample is (n + 1) / 2 for the noise n at the point, exactly 0.5
//   where all three coordinates are whole. For finite coordinates |n| <= 2 for
//   certain (a corner's gradient term is at most 2 in size, and the blends are
//   weighted means), so a sample lies in [-0.5, 1.5]; searches for extremes
//   find |n| no larger than about 1.012, so samples leave [0, 1] by less than
//   0.007.
// - Period: 256 in each coordinate whose floor lies in the signed 32-bit range;
//   a coordinate beyond it (or not a number) takes lattice cell 0.
// - Threads: a generator is immutable once made, so any number of threads may
//   sample one at once.

#include <array>
#include <cstdint>
#include <utility>

#include "perlin/export.h"

namespace perlin {

class PERLIN_NOISE_API NoiseGenerator {
public:
    using Table = std::array<std::int32_t, 512>;

    // The reference permutation published with improved noise.
    NoiseGenerator();
    // A permutation shuffled by MT19937 seeded with `seed`.
    explicit NoiseGenerator(std::uint32_t seed);

    // Noise at (x, y, z) mapped from [-1, 1] to [0, 1].
    double sample(double x, double y, double z) const;

    // The steps of `sample`, each as the library computes it.
    // t * t * t * (t * (t * 6 - 15) + 10), rounded after every operation.
    static double fadeCurve(double t);
    // (b - a) * t + a.
    static double interpolate(double t, double a, double b);
    // The dot product of the gradient that `hash & 15` picks with (x, y, z).
    static double gradientDot(std::int32_t hash, double x, double y, double z);

    // The permutation, its 256 entries twice over.
    const Table& entries() const noexcept { return permutation; }

private:
    Table permutation{};
};

// An unbiased index in [0, k) for k >= 2: one engine output per attempt, and an
// output in the top partial block (only possible when k is not a power of two)
// is thrown away.
template <class Engine>
std::uint32_t drawIndex(Engine& engine, std::uint32_t k) {
    constexpr std::uint32_t kLargest = 0xFFFFFFFFu;
    for (;;) {
        const auto r = static_cast<std::uint32_t>(engine());
        if (r / k < kLargest / k || kLargest % k == k - 1) {
            return r % k;
        }
    }
}

// 0..255 shuffled from position 1 upwards, each position swapped with a drawn
// partner at or below it. Another draw order would give another picture.
template <class Engine>
std::array<std::int32_t, 256> shuffledIdentity(Engine& engine) {
    std::array<std::int32_t, 256> entries{};
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        entries[i] = static_cast<std::int32_t>(i);
    }
    for (std::uint32_t i = 1; i < entries.size(); ++i) {
        const std::uint32_t j = drawIndex(engine, i + 1);
        std::swap(entries[i], entries[j]);
    }
    return entries;
}

}  // namespace perlin
