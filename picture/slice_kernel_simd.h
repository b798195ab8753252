#pragma once

// The slice kernel's rows on every SIMD target Highway compiles.

#include <cstdint>
#include <vector>

#include "picture/slice_kernel.h"

namespace slice_kernel {

struct SimdTarget {
    const char* name;
    std::int64_t target;
};

// The targets compiled in that this processor runs, best first.
std::vector<SimdTarget> simdTargets();

// The rows compiled for `target`, one of simdTargets(), called directly: no
// dispatch state changes.
SliceRows simdRows(std::int64_t target);

}  // namespace slice_kernel
