#pragma once

#include <cstddef>
#include <cstdint>

// Pixel values that grow by the same step from grey level to grey level, as
// SDL maps grey in a format with 8 bits per colour: greys[g] = base + g * step
// (modulo 2^32) for every g.
struct EvenSteps {
    std::uint32_t base;
    std::uint32_t step;
};

// out[j] = steps.base + greyLevel(samples[j]) * steps.step for j < count, on
// the widest vectors this processor has.
void writeEvenPixels(const double* samples, std::size_t count, EvenSteps steps, std::uint32_t* out);
