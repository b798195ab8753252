/*
 * Evaluates the noise separately for every pixel, scaling both axes through one helper and
 * hoisting nothing.
 */
#include "picture/picture.h"

double pictureCoordinate(std::int32_t cells, std::uint32_t index, std::uint32_t size) {
    // Dividing first matches the rounding in prepareTables and rowAt; 8 cells at index 100 of 400
    // give 8 * 0.25 = 2.
    return static_cast<double>(cells) * (static_cast<double>(index) / static_cast<double>(size));
}

std::vector<double> samplePicture(const perlin::NoiseGenerator& pn, const Parameters& parameters) {
    std::vector<double> samples;
    samples.reserve(kPicturePixels);
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            // Row 2, column 5 lands at 2 * 400 + 5 = 805.
            samples.push_back(pn.sample(pictureCoordinate(parameters.ax, j, kPictureWidth),
                                        pictureCoordinate(parameters.ay, i, kPictureHeight),
                                        static_cast<double>(parameters.e)));
        }
    }
    return samples;
}
