#pragma once

#include <array>
#include <cstdint>

// The noise written the plain way, as a baseline to measure against and to
// check the generator's bits with: branches on the hash, std::floor, and one
// call that the caller cannot inline per sample.
class TextbookNoise {
public:
    explicit TextbookNoise(const std::array<std::int32_t, 512>& permutation) : p(permutation) {}

    double sample(double x, double y, double z) const;

private:
    std::array<std::int32_t, 512> p;
};
