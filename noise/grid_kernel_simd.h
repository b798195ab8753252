#pragma once

// The grid kernel's rows on every SIMD target Highway compiles.

#include <cstdint>
#include <vector>

#include "noise/grid_kernel.h"

namespace perlin::detail {

struct SimdTarget {
    const char* name;
    std::int64_t target;
};

// The targets compiled in that this processor runs, best first.
std::vector<SimdTarget> simdTargets();

// The rows compiled for `target`, one of simdTargets(), called directly: no
// dispatch state changes.
GridRows simdRows(std::int64_t target);

}  // namespace perlin::detail
