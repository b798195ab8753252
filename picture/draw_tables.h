#pragma once

// What the draw paths share: the quantities of `sample` that do not change
// along a row or down a column, worked out once per picture, and the plain
// scalar row. Each comment says why a value is the same bits that `sample`
// computes for each pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "noise/noise_generator.h"
#include "picture/draw.h"
#include "picture/parameters.h"
#include "picture/picture.h"

namespace draw_detail {

// Per column j: x = ax * (j / width) is the same double in every row, so its
// cell, its offset, offset - 1, the fade u, and the table entries P[X] and
// P[X + 1] (which depend on the cell alone) are the same in every row too.
struct Columns {
    alignas(64) std::array<double, kPictureWidth> x;
    alignas(64) std::array<double, kPictureWidth> x1;
    alignas(64) std::array<double, kPictureWidth> u;
    std::array<std::uint32_t, kPictureWidth> px;
    std::array<std::uint32_t, kPictureWidth> px1;
};

// Per row i: y = ay * (i / height) is the same double in every column, so its
// cell, offset, offset - 1 and fade v are the same across the row.
struct Row {
    std::uint32_t cell;
    double y;
    double y1;
    double v;
};

// The gradient coefficients of two corners in one word, 16 bits each: the top
// 16 bits of the doubles kGradientX[h] and kGradientY[h] (1, -1 or 0, whose
// other 48 bits are all zero, so the 16 bits give the double exactly).
//   bits 63..48: x coefficient of the corner in this row, 47..32: its y coefficient,
//   bits 31..16: x coefficient of the corner in the next row, 15..0: its y coefficient.
using CornerCode = std::uint64_t;
inline constexpr CornerCode kTopField = 0xFFFF000000000000u;

// Indexed by a = P[X] + Y (0..510): sample's A = P[X] + Y gives AA = P[A] + Z
// and AB = P[A + 1] + Z, and B = P[X + 1] + Y gives BA and BB the same way.
// With Z fixed for the whole picture, the four corner hashes of a pixel are
// codes[P[X] + Y] (corners AA, AB) and codes[P[X + 1] + Y] (BA, BB).
using CornerCodes = std::array<CornerCode, 511>;

// The whole picture's hoisted quantities.
struct PictureTables {
    Columns columns;
    CornerCodes codes;
    Parameters parameters;
};

// The codes of one row cell Y, per column: `left` = codes[P[X] + Y], the
// corners at the column's own cell (taken with x), and `right` =
// codes[P[X + 1] + Y], the corners of the cell after it (taken with x - 1).
// They depend on X and Y alone, so rows in the same cell share them.
struct RowCodes {
    std::uint32_t cell;
    alignas(64) std::array<CornerCode, kPictureWidth> left;
    alignas(64) std::array<CornerCode, kPictureWidth> right;
};
inline constexpr std::uint32_t kNoCell = 256;

void prepareTables(const NoiseGenerator& pn, const Parameters& parameters, PictureTables& tables);
Row rowAt(const Parameters& parameters, std::uint32_t i);
// The codes of columns [j, j + count) for the row cell Y.
inline void fillCodeColumns(const PictureTables& tables, std::uint32_t cell, RowCodes& row, std::size_t j,
                            std::size_t count) {
    for (std::size_t k = j; k < j + count; ++k) {
        row.left[k] = tables.codes[tables.columns.px[k] + cell];
        row.right[k] = tables.codes[tables.columns.px1[k] + cell];
    }
}

// Fills `row` for the cell Y unless it holds that cell already.
void fillRowCodes(const PictureTables& tables, std::uint32_t cell, RowCodes& row);

// Pixel values that grow by the same step from grey level to grey level, as
// SDL maps grey in a format with 8 bits per colour: greys[g] = base + g * step
// (modulo 2^32) for every g.
struct EvenSteps {
    std::uint32_t base;
    std::uint32_t step;
};
std::optional<EvenSteps> evenSteps(const GreyPixels& greys);

// The samples of row `row` into s[0..kPictureWidth), one pixel at a time.
void sampleRowScalar(const Columns& columns, const Row& row, const RowCodes& codes, double* s);
// Pixel values of a row of samples.
void pixelRow(const double* s, const GreyPixels& greys, std::uint32_t* out);
std::uint32_t* rowPixels(PixelRows rows, std::uint32_t i);

}  // namespace draw_detail
