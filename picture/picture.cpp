#include "picture/picture.h"

std::vector<double> samplePicture(const NoiseGenerator& pn, const Parameters& parameters) {
    std::vector<double> samples;
    samples.reserve(kPicturePixels);
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            const double x = static_cast<double>(j) / static_cast<double>(kPictureWidth);
            const double y = static_cast<double>(i) / static_cast<double>(kPictureHeight);
            samples.push_back(pn.sample(static_cast<double>(parameters.ax) * x, static_cast<double>(parameters.ay) * y,
                                        static_cast<double>(parameters.e)));
        }
    }
    return samples;
}
