#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "noise/noise_steps.h"
#include "noise/textbook_noise.h"
#include "perlin/noise_generator.h"
#include "tests/support/bits.h"

namespace {

using perlin::drawIndex;
using perlin::NoiseGenerator;
using perlin::shuffledIdentity;
using test_support::bitsOf;
using test_support::sameBits;

// Hands out the outputs a test chose and counts how many were taken.
class ScriptedEngine {
public:
    ScriptedEngine(std::initializer_list<std::uint32_t> outputs) : outputs_(outputs) {}
    std::uint32_t operator()() { return outputs_.at(calls_++); }
    std::size_t calls() const { return calls_; }

private:
    std::vector<std::uint32_t> outputs_;
    std::size_t calls_ = 0;
};

// The standard engine, counting its outputs.
class CountingEngine {
public:
    explicit CountingEngine(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t operator()() {
        ++calls_;
        return static_cast<std::uint32_t>(engine_());
    }
    std::size_t calls() const { return calls_; }

private:
    std::mt19937 engine_;
    std::size_t calls_ = 0;
};

void expectValidTable(const NoiseGenerator::Table& table, const char* label) {
    std::array<int, 256> seen{};
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_GE(table[i], 0) << label << " entry " << i;
        ASSERT_LE(table[i], 255) << label << " entry " << i;
        ++seen[static_cast<std::size_t>(table[i])];
        EXPECT_EQ(table[i + 256], table[i]) << label << " entry " << i + 256;
    }
    for (std::size_t value = 0; value < 256; ++value) {
        EXPECT_EQ(seen[value], 1) << label << " value " << value;
    }
}

TEST(PermutationTable, SeedZeroMatchesKnownEntries) {
    const NoiseGenerator pn(0);
    const NoiseGenerator::Table& P = pn.entries();
    const std::vector<std::int32_t> head = {75, 229, 58, 181, 81, 61, 241, 162, 13, 77, 238, 186, 236, 60, 113, 116};
    const std::vector<std::int32_t> tail = {21, 131, 106, 64, 138, 26, 243, 244};
    EXPECT_EQ(std::vector<std::int32_t>(P.begin(), P.begin() + 16), head);
    EXPECT_EQ(std::vector<std::int32_t>(P.begin() + 248, P.begin() + 256), tail);
    EXPECT_EQ(std::vector<std::int32_t>(P.begin() + 256, P.begin() + 260),
              std::vector<std::int32_t>(head.begin(), head.begin() + 4));
}

TEST(PermutationTable, SeedZeroConsumesExactlyOneOutputPerPosition) {
    CountingEngine engine(0);
    const std::array<std::int32_t, 256> shuffled = shuffledIdentity(engine);
    EXPECT_EQ(engine.calls(), 255u);
    const NoiseGenerator pn(0);
    EXPECT_TRUE(std::equal(shuffled.begin(), shuffled.end(), pn.entries().begin()));
}

TEST(PermutationTable, ReferenceConstructionHoldsPublishedOrder) {
    const NoiseGenerator pn;
    const NoiseGenerator::Table& P = pn.entries();
    EXPECT_EQ(P[0], 151);
    EXPECT_EQ(P[1], 160);
    EXPECT_EQ(P[15], 225);
    EXPECT_EQ(P[248], 128);
    EXPECT_EQ(P[255], 180);
    EXPECT_EQ(P[256], 151);
    EXPECT_EQ(P[511], 180);
}

// FNV-1a, one byte per entry: every entry is below 256.
std::uint64_t entriesDigest(const NoiseGenerator::Table& table, std::size_t count) {
    test_support::Fnv1a digest;
    for (std::size_t i = 0; i < count; ++i) {
        digest.addByte(static_cast<std::uint64_t>(table[i]));
    }
    return digest.digest();
}

TEST(PermutationTable, ReferenceConstructionHoldsEveryPublishedEntry) {
    // Digest of the published 256 entries, computed in Python from a separate
    // transcription of the published table.
    EXPECT_EQ(entriesDigest(NoiseGenerator().entries(), 256), 0xA4D5C624DC06C7D5u);
}

TEST(PermutationTable, EveryConstructionIsADoubledPermutation) {
    expectValidTable(NoiseGenerator().entries(), "reference");
    for (std::uint32_t seed : {0u, 1u, 42u, 0x80000000u, 0xFFFFFFFFu}) {
        expectValidTable(NoiseGenerator(seed).entries(), ("seed " + std::to_string(seed)).c_str());
    }
}

TEST(PermutationTable, SameSeedGivesSameTableAndSeedsDiffer) {
    EXPECT_EQ(NoiseGenerator(7).entries(), NoiseGenerator(7).entries());
    EXPECT_EQ(NoiseGenerator().entries(), NoiseGenerator().entries());
    EXPECT_NE(NoiseGenerator(0).entries(), NoiseGenerator(1).entries());
    EXPECT_NE(NoiseGenerator(0).entries(), NoiseGenerator().entries());
}

TEST(DrawIndex, RejectsTopPartialBlockForThree) {
    ScriptedEngine engine{0xFFFFFFFFu, 0xFFFFFFFEu};
    EXPECT_EQ(drawIndex(engine, 3), 2u);
    EXPECT_EQ(engine.calls(), 2u);
}

TEST(DrawIndex, RejectsTheFourHighestOutputsForSix) {
    ScriptedEngine engine{0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFCu, 0xFFFFFFFBu};
    EXPECT_EQ(drawIndex(engine, 6), 0xFFFFFFFBu % 6);
    EXPECT_EQ(engine.calls(), 5u);

    for (std::uint32_t r : {0u, 1u, 5u, 6u, 11u, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFAu}) {
        ScriptedEngine single{r};
        EXPECT_EQ(drawIndex(single, 6), r % 6) << "output " << r;
        EXPECT_EQ(single.calls(), 1u) << "output " << r;
    }
}

TEST(DrawIndex, AcceptsEveryOutputForPowersOfTwo) {
    for (std::uint32_t r : {0u, 0x12345678u, 0xFFFFFF00u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        ScriptedEngine engine{r};
        EXPECT_EQ(drawIndex(engine, 256), r & 0xFFu) << "output " << r;
        EXPECT_EQ(engine.calls(), 1u) << "output " << r;
        ScriptedEngine two{r};
        EXPECT_EQ(drawIndex(two, 2), r & 1u) << "output " << r;
    }
}

struct FadeCase {
    double t, want;
};

TEST(FadeCurve, FixesEndsAndMiddle) {
    // The last three rows come from the independent model (noise_reference.py).
    // Smoothstep, 6t^5 - 15t^4 + 10t^3 term by term, full Horner form and a
    // fused multiply-add each miss at least one of them: 0.7 and 0.95 catch all four.
    const FadeCase cases[] = {
        {0.0, 0.0},
        {1.0, 1.0},
        {0.5, 0.5},
        {0.25, 0.103515625},
        {0.7, 0x1.ac80c73abc946p-1},
        {0.95, 0x1.ff6833c600297p-1},
    };
    for (const FadeCase& c : cases) {
        EXPECT_PRED_FORMAT2(sameBits, NoiseGenerator::fadeCurve(c.t), c.want) << "fadeCurve(" << c.t << ")";
    }
}

struct InterpolateCase {
    double t, a, b, want;
};

TEST(Interpolate, DifferenceThenProductThenSum) {
    // The last three rows come from the independent model: (1 - t) * a + t * b
    // misses each, and a fused (b - a) * t + a misses the last. At t = 1 the
    // written order need not give b exactly.
    const InterpolateCase cases[] = {
        {0.0, 3.0, 7.0, 3.0},
        {1.0, 3.0, 7.0, 7.0},
        {0.25, 3.0, 7.0, 4.0},
        {1.0, 0.1, 1e-17, 0x1p-56},
        {0.9, 0.3, -0.7, -0x1.3333333333334p-1},
        {0.7, 0.25, -0.125, -0x1.999999999998p-7},
    };
    for (const InterpolateCase& c : cases) {
        EXPECT_PRED_FORMAT2(sameBits, NoiseGenerator::interpolate(c.t, c.a, c.b), c.want)
            << "interpolate(" << c.t << ", " << c.a << ", " << c.b << ")";
    }
}

struct GradientCase {
    std::int32_t hash;
    double want;
};

TEST(GradientDot, SixteenEdgeDirectionsFromLowFourBits) {
    // x, y and z chosen so that every signed sum of two of them is distinct.
    const double x = 1.0;
    const double y = 2.0;
    const double z = 4.0;
    const std::vector<GradientCase> cases = {
        {0, 3},   {1, 1},   {2, -1}, {3, -3}, {4, 5},  {5, 3},   {6, -3}, {7, -5},  {8, 6},   {9, 2},
        {10, -2}, {11, -6}, {12, 3}, {13, 2}, {14, 1}, {15, -6}, {16, 3}, {31, -6}, {-1, -6}, {0x7FFFFFF4, 5},
    };
    for (const GradientCase& c : cases) {
        EXPECT_EQ(NoiseGenerator::gradientDot(c.hash, x, y, z), c.want) << "hash " << c.hash;
    }
}

TEST(GradientDot, NegationTurnsZeroIntoNegativeZero) {
    EXPECT_TRUE(std::signbit(NoiseGenerator::gradientDot(3, 0.0, 0.0, 0.0)));
    EXPECT_FALSE(std::signbit(NoiseGenerator::gradientDot(0, 0.0, 0.0, 0.0)));
    EXPECT_TRUE(std::signbit(NoiseGenerator::gradientDot(15, 0.0, 0.0, 0.0)));
}

// Offsets as sample forms them: x in [0, 1] and x - 1 in [-1, 0], with the
// zeros and the ends that make signed zeros.
constexpr std::array<double, 9> kOffsets = {0.0, -0.0, 0x1p-60, 0.25, 0x1.fffffffffffffp-1, 1.0, -1.0, -0.75, -0x1p-53};

TEST(Gradient, CoefficientTableAgreesWithGradientDotForEveryHash) {
    // Every value a table entry can hold; only its low four bits choose.
    for (std::uint32_t hash = 0; hash < 256; ++hash) {
        for (double x : kOffsets) {
            for (double y : kOffsets) {
                for (double z : kOffsets) {
                    const double table = perlin::detail::gradient(hash, x, y, z);
                    const double branches = NoiseGenerator::gradientDot(static_cast<std::int32_t>(hash), x, y, z);
                    // Equal bits, or two zeros that differ at most in sign.
                    EXPECT_TRUE(bitsOf(table) == bitsOf(branches) || (table == 0.0 && branches == 0.0))
                        << "hash " << hash << " at " << x << ", " << y << ", " << z << ": " << table << " against "
                        << branches;
                }
            }
        }
    }
    // The sign can differ: -0 + -0 is -0, while the table adds a +0 from z.
    EXPECT_TRUE(std::signbit(NoiseGenerator::gradientDot(3, 0.0, 0.0, 0.5)));
    EXPECT_FALSE(std::signbit(perlin::detail::gradient(3, 0.0, 0.0, 0.5)));
}

struct SampleCase {
    double x, y, z, want;
};

std::ostream& operator<<(std::ostream& out, const SampleCase& c) {
    return out << "sample(" << c.x << ", " << c.y << ", " << c.z << ")";
}

void expectSamples(const NoiseGenerator& pn, const std::vector<SampleCase>& cases) {
    for (const SampleCase& c : cases) {
        EXPECT_PRED_FORMAT2(sameBits, pn.sample(c.x, c.y, c.z), c.want) << c << " = " << pn.sample(c.x, c.y, c.z);
    }
}

TEST(Sample, KnownValuesWithSeedZero) {
    expectSamples(NoiseGenerator(0), {
                                         {0.5, 1.5, 1, 0.25},
                                         {0.5, 0, 1, 0.75},
                                         {1.5, 0.5, 0, 0.375},
                                     });
}

TEST(Sample, KnownValuesWithReferenceTable) {
    expectSamples(NoiseGenerator(), {
                                        {0.5, 0.5, 0, 0.375},
                                        {1.5, 1.5, 0, 0.75},
                                        {0.5, 0, 1, 0.25},
                                    });
}

TEST(Sample, LastPlaceFollowsTheWrittenOrder) {
    // Evaluating the fade curve as 6t^5 - 15t^4 + 10t^3 gives 0x1.03b6ba33e976dp-1 here.
    expectSamples(NoiseGenerator(0), {{0.3, 0.7, 0.5, 0x1.03b6ba33e976cp-1}});
}

TEST(Sample, BlendsTheCornersInTheWrittenOrder) {
    // From the independent model (noise_reference.py). Blending the eight
    // corners along the axes in any of the five other orders, or the two z
    // layers the other way round, misses the first; at a whole z, as the viewer
    // asks for, blending down before across misses the second.
    expectSamples(NoiseGenerator(0), {
                                         {1.035, 1.981, 1.564, 0x1.93a91068e233dp-2},
                                         {6.971, 0.645, 3.0, 0x1.ca5547fcf69a4p-2},
                                     });
}

TEST(Sample, WholeNumberPointsGiveOneHalf) {
    const NoiseGenerator pn(0);
    const NoiseGenerator reference;
    for (double x : {0.0, 1.0, -1.0, 17.0, -255.0, 256.0, 1e6, -2147483648.0}) {
        for (double y : {0.0, 3.0, -7.0}) {
            for (double z : {0.0, 1.0, -2.0, 255.0}) {
                EXPECT_EQ(pn.sample(x, y, z), 0.5) << x << ", " << y << ", " << z;
                EXPECT_EQ(reference.sample(x, y, z), 0.5) << x << ", " << y << ", " << z;
            }
        }
    }
}

TEST(Sample, RepeatsEvery256CellsInEachAxis) {
    const NoiseGenerator pn(0);
    std::mt19937 engine(12345);
    // Multiples of 2^-20 below 2^10 in magnitude keep every shifted sum exact.
    std::uniform_int_distribution<std::int32_t> step(-(1 << 30), 1 << 30);
    const auto coordinate = [&] { return std::ldexp(static_cast<double>(step(engine)), -20); };
    for (int k = 0; k < 2000; ++k) {
        const double x = coordinate();
        const double y = coordinate();
        const double z = coordinate();
        const double here = pn.sample(x, y, z);
        EXPECT_PRED_FORMAT2(sameBits, pn.sample(x + 256.0, y, z), here) << x << ", " << y << ", " << z;
        EXPECT_PRED_FORMAT2(sameBits, pn.sample(x, y - 512.0, z), here) << x << ", " << y << ", " << z;
        EXPECT_PRED_FORMAT2(sameBits, pn.sample(x, y, z + 1024.0), here) << x << ", " << y << ", " << z;
    }
    EXPECT_EQ(pn.sample(0.25, 0.5, 0.75), pn.sample(256.25, 0.5, 0.75));
}

TEST(Sample, NegativeCoordinatesFallIntoTheCellBelow) {
    const NoiseGenerator pn(0);
    for (double y : {0.0, 0.3, 0.71}) {
        for (double z : {0.0, 0.45, 1.0}) {
            EXPECT_PRED_FORMAT2(sameBits, pn.sample(-0.25, y, z), pn.sample(255.75, y, z)) << y << ", " << z;
            EXPECT_PRED_FORMAT2(sameBits, pn.sample(y, -0.25, z), pn.sample(y, 255.75, z)) << y << ", " << z;
            EXPECT_PRED_FORMAT2(sameBits, pn.sample(y, z, -3.5), pn.sample(y, z, 252.5)) << y << ", " << z;
        }
    }
}

TEST(Sample, TinyNegativeCoordinateSitsAtTheFarEdgeOfCell255) {
    // -2^-60 + 1 rounds to exactly 1: cell 255, position 1, as the independent model gives.
    expectSamples(NoiseGenerator(0), {{-0x1p-60, 0.3, 0.6, 0x1.7e5ae20068134p-1}});
    const NoiseGenerator pn(0);
    EXPECT_EQ(pn.sample(-0x1p-60, 0.0, 0.0), 0.5);
}

bool sameSample(double got, double want) {
    return bitsOf(got) == bitsOf(want) || (std::isnan(got) && std::isnan(want));
}

TEST(Sample, MatchesTheTextbookFormBitForBit) {
    // Cell edges, signed zeros, offsets that round to 1, the ends of the 32-bit
    // floor range, whole numbers beyond exact halves, and what is not finite.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // clang-format off
    const std::vector<double> awkward = {
        0.0, -0.0, 0x1p-60, -0x1p-60, -0x1p-54, -0x1p-53, 0.5, -0.25, 0x1.fffffffffffffp-1, -1.0,
        255.75, 256.25, -256.5,
        2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483647.25,
        4503599627370497.0, 1e300, -1e300, inf, -inf, nan,
    };
    // clang-format on
    std::mt19937 engine(20261220);
    std::uniform_real_distribution<double> broad(-3e9, 3e9);
    std::uniform_real_distribution<double> near(-300.0, 300.0);
    for (const NoiseGenerator& pn : {NoiseGenerator(0), NoiseGenerator(0xFFFFFFFFu), NoiseGenerator()}) {
        const TextbookNoise textbook(pn.entries());
        for (double x : awkward) {
            for (double y : awkward) {
                for (double z : awkward) {
                    ASSERT_PRED2(sameSample, pn.sample(x, y, z), textbook.sample(x, y, z))
                        << "sample(" << x << ", " << y << ", " << z << ")";
                }
            }
        }
        for (int k = 0; k < 2000; ++k) {
            const double x = near(engine);
            const double y = k % 2 == 0 ? near(engine) : broad(engine);
            const double z = k % 3 == 0 ? std::floor(near(engine)) : near(engine);
            ASSERT_PRED2(sameSample, pn.sample(x, y, z), textbook.sample(x, y, z))
                << "sample(" << x << ", " << y << ", " << z << ")";
        }
    }
}

TEST(Sample, CoordinatesBeyondTheCellRange) {
    const NoiseGenerator pn(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(pn.sample(nan, 0.5, 0.5)));
    EXPECT_TRUE(std::isnan(pn.sample(0.5, 0.5, nan)));
    EXPECT_TRUE(std::isnan(pn.sample(inf, 0.5, 0.5)));
    EXPECT_TRUE(std::isnan(pn.sample(0.5, -inf, 0.5)));

    struct Equivalent {
        double huge;
        double sameCellAndPosition;
    };
    const std::vector<Equivalent> cases = {
        {2147483648.0, 0.0},  // floor just above the range: cell 0, position 0
        {1e300, 0.0},         // whole number far outside: cell 0, position 0
        {-1e300, 0.0},
        {-2147483648.5, 0.5},       // floor just below the range: cell 0, position 0.5
        {2147483647.5, 255.5},      // floor 2^31 - 1, still inside: cell 255
        {-2147483648.0, 0.0},       // lowest floor inside: cell 0 by its value
        {-2147483647.25, 0.75},     // floor -2^31: cell 0
        {4503599627370497.0, 0.0},  // 2^52 + 1 is whole: position 0
    };
    for (const Equivalent& c : cases) {
        for (double other : {0.3, 0.62}) {
            EXPECT_PRED_FORMAT2(sameBits, pn.sample(c.huge, other, 0.4), pn.sample(c.sameCellAndPosition, other, 0.4))
                << "x = " << c.huge;
            EXPECT_PRED_FORMAT2(sameBits, pn.sample(other, 0.4, c.huge), pn.sample(other, 0.4, c.sameCellAndPosition))
                << "z = " << c.huge;
        }
    }
}

// A clamping or saturating conversion would put these in cell 255 or 128;
// `sample` puts a floor outside 32 bits, and a coordinate that is not a
// number, in cell 0.
TEST(SplitAxis, CellOfFloorsAtAndBeyondTheRange) {
    struct Case {
        double coordinate;
        std::uint32_t cell;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {2147483648.0, 0},
        {2147483647.5, 255},
        {-2147483648.0, 0},
        {-2147483648.5, 0},
        {-2147483647.5, 0},
        {-0.25, 255},
        {1e300, 0},
        {-1.0, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(perlin::detail::splitAxis(c.coordinate).cell, c.cell) << c.coordinate;
    }
    EXPECT_EQ(perlin::detail::splitAxis(-0.25).offset, 0.75);
    EXPECT_EQ(perlin::detail::splitAxis(-0x1p-60).offset, 1.0);
}

}  // namespace
