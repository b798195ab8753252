#pragma once

// The SIMD draw paths: one copy of the row loop per target Highway compiles,
// picked at run time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/draw.h"
#include "picture/draw_tables.h"

namespace draw_detail {

struct SimdTarget {
    const char* name;
    std::int64_t target;
    std::size_t lanes;
};

// The targets compiled in that this processor runs, best first.
std::vector<SimdTarget> simdTargets();
// The best of them when it has more than one lane, else 0. Allocates nothing.
std::int64_t widestVectorTarget();

// On `target`, or on the best one when `target` is 0; each returns the target that ran.
std::int64_t drawPixelsSimd(std::int64_t target, const PictureTables& tables, const GreyPixels& greys, PixelRows rows);
std::int64_t sampleRowsSimd(std::int64_t target, const PictureTables& tables, double* samples);

}  // namespace draw_detail
