#include "picture/draw.h"

#include <algorithm>

#include "picture/slice_kernel.h"
#if PERLIN_HAVE_HIGHWAY
#include "picture/slice_kernel_simd.h"
#endif

namespace {

using slice_kernel::SliceRows;

constexpr std::int64_t kScalarLoop = 0;

SliceRows rowsOf([[maybe_unused]] const DrawPath& path) {
#if PERLIN_HAVE_HIGHWAY
    if (path.target != kScalarLoop) {
        return slice_kernel::simdRows(path.target);
    }
#endif
    return slice_kernel::scalarRows();
}

// In static storage: a small stack limit could not hold it, and the heap
// would mean an allocation per picture or one that is never freed.
slice_kernel::SliceMemory memory;

// Chosen before main, so that no picture's draw allocates.
const SliceRows viewerRows = rowsOf(drawPaths().front());

slice_kernel::SliceMemory& preparedMemory(const NoiseGenerator& pn, const Parameters& parameters) {
    slice_kernel::prepareTables(pn, parameters, memory.tables);
    return memory;
}

}  // namespace

std::vector<DrawPath> drawPaths() {
    std::vector<DrawPath> paths;
#if PERLIN_HAVE_HIGHWAY
    for (const slice_kernel::SimdTarget& t : slice_kernel::simdTargets()) {
        paths.push_back({t.name, t.target, slice_kernel::simdRows(t.target).lanes});
    }
#endif
    // Among paths of one lane the plain loop comes first: it is faster than
    // Highway's one-lane target, which is kept to be tested and measured.
    paths.push_back({"scalar", kScalarLoop, slice_kernel::scalarRows().lanes});
    std::stable_sort(paths.begin(), paths.end(), [](const DrawPath& a, const DrawPath& b) {
        return a.lanes != b.lanes ? a.lanes > b.lanes : a.target == kScalarLoop && b.target != kScalarLoop;
    });
    return paths;
}

std::int64_t drawPixels(const NoiseGenerator& pn, const Parameters& parameters, const GreyPixels& greys,
                        PixelRows rows) {
    return viewerRows.draw(preparedMemory(pn, parameters), greys, rows);
}

std::int64_t drawPixelsWith(const DrawPath& path, const NoiseGenerator& pn, const Parameters& parameters,
                            const GreyPixels& greys, PixelRows rows) {
    return rowsOf(path).draw(preparedMemory(pn, parameters), greys, rows);
}

std::int64_t sampleRowsWith(const DrawPath& path, const NoiseGenerator& pn, const Parameters& parameters,
                            double* samples) {
    return rowsOf(path).sample(preparedMemory(pn, parameters), samples);
}
