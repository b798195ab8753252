/*
 * Holds samplePicture to known grey levels at chosen pixels, and to exactly 0.5 everywhere for
 * default parameters.
 */
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/known_pixels.h"

namespace {

using perlin::NoiseGenerator;
using test_support::KnownPixel;

TEST(SamplePicture, GivesTheKnownPixels) {
    const NoiseGenerator pn(0);
    for (const KnownPixel& c : test_support::kKnownPixels) {
        const std::vector<double> samples = samplePicture(pn, c.parameters);
        // Stops the test before a short vector could be indexed past its end below.
        ASSERT_EQ(samples.size(), kPicturePixels);
        EXPECT_EQ(greyLevel(samples[std::size_t{c.row} * kPictureWidth + c.column]), c.grey) << c;
    }
}

TEST(SamplePicture, FirstPictureIsEvenGrey) {
    for (const double s : samplePicture(NoiseGenerator(0), Parameters{})) {
        // ASSERT ends at the first wrong pixel instead of reporting each one.
        ASSERT_EQ(s, 0.5);
    }
}

}  // namespace
