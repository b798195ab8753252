#pragma once

// Noise over a grid: out[i * width + j] = pn.sample(xs[j], ys[i], z), the
// same bits as NoiseGenerator::sample, on SIMD paths chosen at run time.
//
// - Bits: every path gives every sample's bits exactly, for any width, height,
//   coordinates and z (a whole z needs only the near layer of the lattice,
//   which the paths exploit; any other z blends both, in `sample`'s order).
//   A coordinate that is not a number, or infinite, gives a sample that is
//   not a number, as `sample` does; its sign and payload are not fixed.
// - Memory: a sampler holds the work space of its grid's columns and reuses it;
//   once it has room for a width (see reserve), sampling grids up to that
//   width allocates nothing. The caller owns the output.
// - Threads: a sampler is one thread's at a time; samplers share nothing
//   mutable, so threads with a sampler each may sample at once.
// - Errors: a null pointer with a non-zero count, an output too short for
//   the grid, or a width and height whose product overflows throw
//   std::invalid_argument (std::length_error for the overflow); an unknown
//   path throws std::invalid_argument; sampleRows before setColumns, or any
//   use of a sampler moved from but its assignment, throws std::logic_error.
//   Nothing is written then. Running out of memory throws std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "perlin/export.h"
#include "perlin/noise_generator.h"

namespace perlin {

// A way of sampling grids that this library carries and this processor runs:
// one of the SIMD targets compiled in, or the plain scalar loop (target 0).
struct GridPath {
    std::string name;
    std::int64_t target;
    std::size_t lanes;  // doubles a vector
};

// Every path this processor runs, widest first; a sampler made without a path
// takes the first.
PERLIN_NOISE_API std::vector<GridPath> gridPaths();

class PERLIN_NOISE_API GridSampler {
public:
    GridSampler();
    explicit GridSampler(const GridPath& path);
    ~GridSampler();
    GridSampler(GridSampler&& other) noexcept;
    GridSampler& operator=(GridSampler&& other) noexcept;
    GridSampler(const GridSampler&) = delete;
    GridSampler& operator=(const GridSampler&) = delete;

    const GridPath& path() const noexcept { return path_; }

    // Fills out[i * width + j] with pn.sample(xs[j], ys[i], z) for i < height
    // and j < width; `outSize` is the number of doubles `out` holds.
    void sample(const NoiseGenerator& pn, const double* xs, std::size_t width, const double* ys, std::size_t height,
                double z, double* out, std::size_t outSize);

    // The same in two steps, for a grid sampled in bands of rows: the columns
    // and z first, then any number of bands, each band's rows from ys.
    // setColumns copies what it needs; neither pn nor xs need outlive it.
    void setColumns(const NoiseGenerator& pn, const double* xs, std::size_t width, double z);
    // Fills out[i * width + j] with pn.sample(xs[j], ys[i], z) for the last
    // setColumns' pn, xs, width and z; returns path().target, the path that ran.
    std::int64_t sampleRows(const double* ys, std::size_t height, double* out, std::size_t outSize);

    // Makes room for grids up to `width` columns.
    void reserve(std::size_t width);

private:
    struct Workspace;
    Workspace& workspace();

    GridPath path_;
    std::unique_ptr<Workspace> workspace_;
};

}  // namespace perlin
