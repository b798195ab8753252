/*
 * Builds the doubled permutation table and evaluates the noise one point at a time. Both
 * constructors fill the table through doubled, and nothing changes it afterwards. sample splits
 * each coordinate into a lattice cell and an offset, hashes the cell's corners through the table,
 * and blends the corner gradients by the faded offsets along x, then y, then z. fadeCurve and
 * interpolate forward to the very functions sample uses, whereas gradientDot spells out with
 * branches what sample reads from coefficient tables.
 */
#include "perlin/noise_generator.h"

#include <algorithm>
#include <cstddef>
#include <random>

#include "noise/noise_steps.h"

namespace perlin {

namespace {

// Sixteen to a row, as the table is published.
// clang-format off
constexpr std::array<std::int32_t, 256> kReferencePermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225,
    140, 36,  103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148,
    247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,
    57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175,
    74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,
    65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169,
    200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,
    52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104,
    218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241,
    81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157,
    184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};
// clang-format on

// Entries 256..511 repeat 0..255 so that sampling can index up to 511 unmasked.
NoiseGenerator::Table doubled(const std::array<std::int32_t, 256>& half) {
    NoiseGenerator::Table table{};
    std::copy(half.begin(), half.end(), table.begin());
    // The second copy starts at position 256. Iterator offsets are signed, hence the cast of the
    // unsigned size.
    std::copy(half.begin(), half.end(), table.begin() + static_cast<std::ptrdiff_t>(half.size()));
    return table;
}

}  // namespace

NoiseGenerator::NoiseGenerator() : permutation(doubled(kReferencePermutation)) {}

// The C++ standard fixes the output sequence of std::mt19937, and shuffledIdentity draws from it
// without a standard distribution, whose results may differ between libraries. So a seed names the
// same table everywhere. The shuffle takes at least 255 engine outputs, more when drawIndex
// rejects one.
NoiseGenerator::NoiseGenerator(std::uint32_t seed) {
    std::mt19937 engine(seed);
    permutation = doubled(shuffledIdentity(engine));
}

double NoiseGenerator::fadeCurve(double t) { return detail::fadeCurve(t); }

double NoiseGenerator::interpolate(double t, double a, double b) { return detail::interpolate(t, a, b); }

// Bits 2 and 3 of the hash choose which two offsets take part, bit 0 negates the first and bit 1
// the second. For hash 14, u is y and v is x, giving y - x, which matches entry 14 of the
// coefficient tables (-1, 1, 0). A change here must be made in those tables too.
double NoiseGenerator::gradientDot(std::int32_t hash, double x, double y, double z) {
    const std::int32_t h = hash & 15;
    const double u = h < 8 ? x : y;
    const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

double NoiseGenerator::sample(double x, double y, double z) const {
    using detail::gradient;
    using detail::interpolate;
    const detail::Axis ax = detail::splitAxis(x);
    const detail::Axis ay = detail::splitAxis(y);
    const detail::Axis az = detail::splitAxis(z);
    const std::uint32_t X = ax.cell;
    const std::uint32_t Y = ay.cell;
    const std::uint32_t Z = az.cell;
    // From here on x, y and z are offsets within the cell, so the cells have to be taken first.
    x = ax.offset;
    y = ay.offset;
    z = az.offset;

    // The curve keeps 0 at 0 and 1 at 1 and is flat at both ends, so neighbouring cells join
    // smoothly. An offset of 0.5 gives 0.125 * 4 = 0.5.
    const double u = detail::fadeCurve(x);
    const double v = detail::fadeCurve(y);
    const double w = detail::fadeCurve(z);

    // Entries 256..511 repeat 0..255, so no index below needs a mask; every
    // index is in 0..511, and unsigned it needs no sign extension.
    const auto P = [this](std::uint32_t i) { return static_cast<std::uint32_t>(permutation[i]); };
    // An entry and a cell are each at most 255, so A is at most 510 and A + 1 still fits. In cell
    // 255, the + 1 reaches the repeated half and so wraps to cell 0. With the reference table and
    // cell (0, 0, 0), A is 151 and AA is P(151) = 17.
    const std::uint32_t A = P(X) + Y;
    const std::uint32_t AA = P(A) + Z;
    const std::uint32_t AB = P(A + 1) + Z;
    const std::uint32_t B = P(X + 1) + Y;
    const std::uint32_t BA = P(B) + Z;
    const std::uint32_t BB = P(B + 1) + Z;

    // The digits in a name give the corner's step along x, y and z. Each 1 takes 1 off that
    // offset, so the gradient is applied to the vector from that corner to the point.
    const double g000 = gradient(P(AA), x, y, z);
    const double g100 = gradient(P(BA), x - 1, y, z);
    const double g010 = gradient(P(AB), x, y - 1, z);
    const double g110 = gradient(P(BB), x - 1, y - 1, z);
    const double nearLayer = interpolate(v, interpolate(u, g000, g100), interpolate(u, g010, g110));

    // A whole z gives w = 0, and blending with a weight of exactly 0 returns
    // the near layer unchanged.
    double n = nearLayer;
    // A w that is not a number compares unequal to 0, so it takes this branch and the result is
    // not a number either.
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

}  // namespace perlin
