#pragma once

// The steps of `sample` that the library's own code shares with its grid
// paths. Not installed: only code built with the library's exact-double rules
// may include it.

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "perlin/noise_generator.h"

// Doubles kept in a wider precision (the x87 unit of 32-bit x86) are rounded
// twice and give other pictures, so such a build is refused rather than run.
// MSVC's 32-bit default, /arch:SSE2, is already right; linking
// perlin::exact_doubles in CMake passes the flags that mend it to GCC and clang.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Doubles are kept wider than double here (FLT_EVAL_METHOD != 0); on 32-bit x86 add -msse2 -mfpmath=sse"
#endif

namespace perlin::detail {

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

inline double fadeCurve(double t) {
    double a = t * t;
    a = a * t;
    double b = t * 6.0;
    b = b - 15.0;
    b = b * t;
    b = b + 10.0;
    return a * b;
}

inline double interpolate(double t, double a, double b) { return (b - a) * t + a; }

}  // namespace perlin::detail
