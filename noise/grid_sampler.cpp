/*
 * Turns grid requests into checked calls on a set of row functions picked when a sampler is built.
 * The path list pairs the plain loop with any Highway targets, and the constructor accepts a path
 * only if its target is in that list. Work then runs in two steps that share the sampler's
 * Workspace: setColumns prepares tables from the generator, xs and z, and sampleRows reads them
 * for each band of ys. sample checks its arguments and runs both steps.
 */
#include "perlin/grid_sampler.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "noise/grid_kernel.h"
#if PERLIN_HAVE_HIGHWAY
#include "noise/grid_kernel_simd.h"
#endif

namespace perlin {

namespace {

constexpr std::int64_t kScalarLoop = 0;

// The target must come from gridPaths(), because simdRows takes only the values simdTargets()
// lists; the constructor checks this before calling.
detail::GridRows rowsOf([[maybe_unused]] const GridPath& path) {
#if PERLIN_HAVE_HIGHWAY
    if (path.target != kScalarLoop) {
        return detail::simdRows(path.target);
    }
#endif
    return detail::scalarRows();
}

// A null pointer with a count of zero passes, so an empty vector's data() is accepted.
void requireData(const void* data, std::size_t count, const char* what) {
    if (data == nullptr && count != 0) {
        throw std::invalid_argument(std::string("perlin::GridSampler: ") + what + " is null");
    }
}

// Dividing avoids the overflow being tested for: with a 64-bit size_t and height 2 the limit is
// 2^63 - 1, so a width of 2^63 throws instead of wrapping to 0. The height test comes first to
// avoid dividing by zero.
std::size_t gridSize(std::size_t width, std::size_t height) {
    if (height != 0 && width > std::numeric_limits<std::size_t>::max() / height) {
        throw std::length_error("perlin::GridSampler: width times height overflows");
    }
    return width * height;
}

void requireRoom(std::size_t width, std::size_t height, std::size_t outSize) {
    if (outSize < gridSize(width, height)) {
        throw std::invalid_argument("perlin::GridSampler: the output holds " + std::to_string(outSize) +
                                    " doubles, and the grid needs " + std::to_string(width) + " x " +
                                    std::to_string(height));
    }
}

std::vector<GridPath> askTheProcessorForPaths() {
    std::vector<GridPath> paths;
#if PERLIN_HAVE_HIGHWAY
    for (const detail::SimdTarget& t : detail::simdTargets()) {
        paths.push_back({t.name, t.target, detail::simdRows(t.target).lanes});
    }
#endif
    // Among paths of one lane the plain loop comes first: it is faster than
    // Highway's one-lane target, which is kept to be tested and measured.
    paths.push_back({"scalar", kScalarLoop, detail::scalarRows().lanes});
    // With lanes 4, 2 and 1 from Highway and the plain loop added last, the order becomes 4, 2,
    // plain loop, 1. Stability keeps simdTargets()' best-first order among targets of equal width.
    std::stable_sort(paths.begin(), paths.end(), [](const GridPath& a, const GridPath& b) {
        return a.lanes != b.lanes ? a.lanes > b.lanes : a.target == kScalarLoop && b.target != kScalarLoop;
    });
    return paths;
}

}  // namespace

std::vector<GridPath> gridPaths() {
    // The processor's paths stay the same while the program runs: asked once,
    // they spare every sampler made later the query.
    static const std::vector<GridPath> paths = askTheProcessorForPaths();
    return paths;
}

struct GridSampler::Workspace {
    detail::GridRows rows;
    detail::GridMemory memory;
    bool hasColumns = false;
};

// front() is valid because the plain loop is in every list.
GridSampler::GridSampler() : GridSampler(gridPaths().front()) {}

GridSampler::GridSampler(const GridPath& path) : path_(path), workspace_(std::make_unique<Workspace>()) {
    const std::vector<GridPath> paths = gridPaths();
    const bool known =
        std::any_of(paths.begin(), paths.end(), [&](const GridPath& p) { return p.target == path.target; });
    if (!known) {
        throw std::invalid_argument("perlin::GridSampler: no path " + path.name + " here; see perlin::gridPaths()");
    }
    workspace_->rows = rowsOf(path);
    // Only the target was matched, so the lane count is taken from the rows themselves, not from
    // the caller's GridPath.
    path_.lanes = workspace_->rows.lanes;
}

// Defaulted here, where Workspace is complete, as unique_ptr needs that to delete it.
GridSampler::~GridSampler() = default;
GridSampler::GridSampler(GridSampler&& other) noexcept = default;
GridSampler& GridSampler::operator=(GridSampler&& other) noexcept = default;

// A move leaves workspace_ null, and assigning another live sampler makes this one usable again.
GridSampler::Workspace& GridSampler::workspace() {
    if (!workspace_) {
        throw std::logic_error("perlin::GridSampler: used after it was moved from");
    }
    return *workspace_;
}

void GridSampler::reserve(std::size_t width) {
    detail::GridMemory& memory = workspace().memory;
    // Room for the chunks of either kind of z: one not whole has more.
    memory.tables.chunks.reserve(detail::chunksOf(width, true));
}

void GridSampler::setColumns(const NoiseGenerator& pn, const double* xs, std::size_t width, double z) {
    requireData(xs, width, "xs");
    // Past this check, width + kMaxLanes cannot wrap around.
    if (width > std::numeric_limits<std::size_t>::max() - detail::kMaxLanes) {
        throw std::length_error("perlin::GridSampler: too many columns");
    }
    Workspace& space = workspace();
    detail::prepareTables(space.rows, pn, xs, width, z, space.memory);
    // Set only after the tables are ready, so if the first preparation throws, sampleRows still
    // refuses to run.
    space.hasColumns = true;
}

std::int64_t GridSampler::sampleRows(const double* ys, std::size_t height, double* out, std::size_t outSize) {
    Workspace& space = workspace();
    if (!space.hasColumns) {
        throw std::logic_error("perlin::GridSampler: sampleRows before setColumns");
    }
    const std::size_t width = space.memory.tables.width;
    requireData(ys, height, "ys");
    requireRoom(width, height, outSize);
    requireData(out, gridSize(width, height), "out");
    if (width == 0) {
        return path_.target;
    }
    return space.rows.sample(space.memory, ys, height, out);
}

void GridSampler::sample(const NoiseGenerator& pn, const double* xs, std::size_t width, const double* ys,
                         std::size_t height, double z, double* out, std::size_t outSize) {
    // Every argument checked before anything is written.
    requireData(xs, width, "xs");
    requireData(ys, height, "ys");
    // Runs before the next gridSize call, so an overflowing product has already thrown here.
    requireRoom(width, height, outSize);
    requireData(out, gridSize(width, height), "out");
    // Replaces any columns set earlier; a later sampleRows continues with this pn, xs and z.
    setColumns(pn, xs, width, z);
    sampleRows(ys, height, out, outSize);
}

}  // namespace perlin
