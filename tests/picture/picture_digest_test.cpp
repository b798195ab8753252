#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "tests/support/bits.h"

namespace {

// FNV-1a over every pixel's sample, row by row: one unit in the last place of
// one pixel changes it.
std::uint64_t samplesDigest(const std::vector<double>& samples) {
    test_support::Fnv1a digest;
    for (const double s : samples) {
        digest.addBitsOf(s);
    }
    return digest.digest();
}

struct PictureDigest {
    Parameters parameters;
    std::uint64_t digest;
};

TEST(SamplePicture, EverySampleMatchesTheIndependentModel) {
    // From the independent model: python3 tests/noise/noise_reference.py --picture-digests.
    // The pictures with known pixels first, then extremes of the parameters.
    const PictureDigest cases[] = {
        {{10, 10, 1}, 0x785773621378154Eu},
        {{-3, 5, 2}, 0xAF1C8D409846FBA5u},
        {{1, 1, 0}, 0x1C82485B0DAAB553u},
        {{0, 0, 0}, 0xB9987770F3F8F325u},
        {{1, 1, 1}, 0xB1A52933A28EC6B6u},
        {{1000, 1000, 7}, 0xCB2CA89AD3E07681u},
        {{-1000, -77, -5}, 0xDAA3375FB6901DA3u},
        {{2147483647, 2147483647, 2147483647}, 0xEF46CE7AAF672B87u},
        {{-2147483648, -2147483648, -2147483648}, 0x4BE1E8DBE5D7D91Cu},
        {{2147483647, -2147483648, 0}, 0x8A82C50CF4192E57u},
        {{-2147483647, 2147483647, -1}, 0xDF31F202D37DC618u},
        {{123456789, -987654321, 65536}, 0xC7789278023885E2u},
    };
    const perlin::NoiseGenerator pn(0);
    for (const PictureDigest& c : cases) {
        const std::vector<double> samples = samplePicture(pn, c.parameters);
        ASSERT_EQ(samples.size(), kPicturePixels);
        EXPECT_EQ(samplesDigest(samples), c.digest)
            << "picture " << c.parameters.ax << " " << c.parameters.ay << " " << c.parameters.e;
    }
}

}  // namespace
