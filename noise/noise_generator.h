#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

// Doubles kept in a wider precision (the x87 unit of 32-bit x86) are rounded
// twice and give other pictures, so such a build is refused rather than run.
// MSVC's 32-bit default, /arch:SSE2, is already right; linking perlin::noise
// in CMake passes the flags below to GCC and clang.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Doubles are kept wider than double here (FLT_EVAL_METHOD != 0); on 32-bit x86 add -msse2 -mfpmath=sse"
#endif

// Improved gradient noise over a 256-cell lattice that repeats in every axis.
// Every double operation is written in the order the picture's bits depend on;
// build everything that includes this header with -ffp-contract=off.
class NoiseGenerator {
public:
    using Table = std::array<std::int32_t, 512>;

    // The reference permutation published with improved noise.
    NoiseGenerator();
    // A permutation shuffled by MT19937 seeded with `seed`.
    explicit NoiseGenerator(std::uint32_t seed);

    // Noise at (x, y, z) mapped from [-1, 1] to [0, 1].
    // Always inlined: left to its size heuristics the compiler keeps it out of
    // line, and a loop over points (samplePicture, the benchmark) would pay a
    // call per point and hoist nothing.
    [[gnu::always_inline]] inline double sample(double x, double y, double z) const;

    static double fadeCurve(double t) {
        double a = t * t;
        a = a * t;
        double b = t * 6.0;
        b = b - 15.0;
        b = b * t;
        b = b + 10.0;
        return a * b;
    }

    static double interpolate(double t, double a, double b) { return (b - a) * t + a; }

    static double gradientDot(std::int32_t hash, double x, double y, double z) {
        const std::int32_t h = hash & 15;
        const double u = h < 8 ? x : y;
        const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
        return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
    }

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

namespace noise_detail {

// Lattice cell and position within it along one axis.
struct Axis {
    std::uint32_t cell;  // floor & 255
    double offset;       // coordinate - floor, in [0, 1]
};

inline constexpr double kLowestFloor = -2147483648.0;
inline constexpr double kBeyondHighestFloor = 2147483648.0;

// Inside the signed 32-bit range the floor comes from a truncating conversion,
// which is exact there and needs no library call. A floor outside that range,
// or a coordinate that is not a number, takes cell 0 as a defined result.
inline Axis splitAxis(double coordinate) {
    if (coordinate >= kLowestFloor && coordinate < kBeyondHighestFloor) {
        const auto truncated = static_cast<std::int32_t>(coordinate);
        const double truncatedValue = static_cast<double>(truncated);
        const bool negativeFraction = coordinate < truncatedValue;
        // Same bits as coordinate - floor: the first difference is exact, and so
        // is adding 1 below -1, where the true offset is exact too; in (-1, 0)
        // both forms round coordinate + 1 once. This saves a conversion.
        const double offset = (coordinate - truncatedValue) + static_cast<double>(negativeFraction);
        const std::int32_t floorValue = truncated - static_cast<std::int32_t>(negativeFraction);
        return {static_cast<std::uint32_t>(floorValue & 255), offset};
    }
    return {0, coordinate - std::floor(coordinate)};
}

// Gradient coefficients per 4-bit hash, one table per axis: the dot product of
// a lattice edge direction with the offset. Multiplying by 1, -1 or 0 and
// adding is exact and differs from the branchy form only in the sign of a
// zero, which no later step of `sample` can turn into another value.
inline constexpr std::array<double, 16> kGradientX = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
inline constexpr std::array<double, 16> kGradientY = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};
inline constexpr std::array<double, 16> kGradientZ = {0, 0, 0, 0, 1, 1, -1, -1, 1, 1, -1, -1, 0, 1, 0, -1};

inline double gradient(std::uint32_t hash, double x, double y, double z) {
    const std::size_t h = hash & 15;
    return kGradientX[h] * x + kGradientY[h] * y + kGradientZ[h] * z;
}

}  // namespace noise_detail

[[gnu::always_inline]] inline double NoiseGenerator::sample(double x, double y, double z) const {
    using noise_detail::gradient;
    const noise_detail::Axis ax = noise_detail::splitAxis(x);
    const noise_detail::Axis ay = noise_detail::splitAxis(y);
    const noise_detail::Axis az = noise_detail::splitAxis(z);
    const std::uint32_t X = ax.cell;
    const std::uint32_t Y = ay.cell;
    const std::uint32_t Z = az.cell;
    x = ax.offset;
    y = ay.offset;
    z = az.offset;

    const double u = fadeCurve(x);
    const double v = fadeCurve(y);
    const double w = fadeCurve(z);

    // Entries 256..511 repeat 0..255, so no index below needs a mask; every
    // index is in 0..511, and unsigned it needs no sign extension.
    const auto P = [this](std::uint32_t i) { return static_cast<std::uint32_t>(permutation[i]); };
    const std::uint32_t A = P(X) + Y;
    const std::uint32_t AA = P(A) + Z;
    const std::uint32_t AB = P(A + 1) + Z;
    const std::uint32_t B = P(X + 1) + Y;
    const std::uint32_t BA = P(B) + Z;
    const std::uint32_t BB = P(B + 1) + Z;

    const double g000 = gradient(P(AA), x, y, z);
    const double g100 = gradient(P(BA), x - 1, y, z);
    const double g010 = gradient(P(AB), x, y - 1, z);
    const double g110 = gradient(P(BB), x - 1, y - 1, z);
    const double nearLayer = interpolate(v, interpolate(u, g000, g100), interpolate(u, g010, g110));

    // A whole z (the viewer always passes one) gives w = 0, and blending with a
    // weight of exactly 0 returns the near layer unchanged.
    double n = nearLayer;
    if (w != 0.0) {
        const double g001 = gradient(P(AA + 1), x, y, z - 1);
        const double g101 = gradient(P(BA + 1), x - 1, y, z - 1);
        const double g011 = gradient(P(AB + 1), x, y - 1, z - 1);
        const double g111 = gradient(P(BB + 1), x - 1, y - 1, z - 1);
        const double farLayer = interpolate(v, interpolate(u, g001, g101), interpolate(u, g011, g111));
        n = interpolate(w, nearLayer, farLayer);
    }
    return (n + 1.0) / 2.0;
}
