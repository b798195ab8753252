#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

struct KnownPixel {
    Parameters parameters;
    std::uint32_t column, row;
    int grey;
};

std::ostream& operator<<(std::ostream& out, const KnownPixel& c) {
    return out << c.parameters.ax << " " << c.parameters.ay << " " << c.parameters.e << " at column " << c.column
               << ", row " << c.row;
}

TEST(SamplePicture, GivesTheKnownPixels) {
    const NoiseGenerator pn(0);
    const KnownPixel cases[] = {
        {{10, 10, 1}, 50, 50, 154}, {{10, 10, 1}, 100, 0, 95}, {{10, 10, 1}, 199, 350, 91}, {{-3, 5, 2}, 0, 100, 156},
        {{-3, 5, 2}, 50, 50, 102},  {{1, 1, 0}, 50, 50, 144},  {{1, 1, 0}, 0, 100, 165},
    };
    for (const KnownPixel& c : cases) {
        const std::vector<double> samples = samplePicture(pn, c.parameters);
        ASSERT_EQ(samples.size(), kPicturePixels);
        EXPECT_EQ(greyLevel(samples[std::size_t{c.row} * kPictureWidth + c.column]), c.grey) << c;
    }
}

TEST(SamplePicture, FirstPictureIsEvenGrey) {
    for (const double s : samplePicture(NoiseGenerator(0), Parameters{})) {
        ASSERT_EQ(s, 0.5);
    }
}

}  // namespace
