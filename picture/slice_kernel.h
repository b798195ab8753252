#pragma once

// The slice kernel: `sample` over the whole picture at a whole z = e, in
// `sample`'s own names, with what does not change along a row or down a
// column worked out once. Pixel (j, i) is sample(x, y, z) with
// x = ax * (j / width), y = ay * (i / height) and z = e. Why each hoisted
// quantity is the same bits that `sample` computes for the pixel:
//   - per column j (Columns): x is the same double in every row, so are its
//     cell X, its offset x, x - 1, u = fadeCurve(x), P[X] and P[X + 1];
//   - per row i (Row): likewise Y, y, y - 1 and v = fadeCurve(y);
//   - per picture: e is whole, so its cell Z is all that is left of z. Its
//     offset is 0, so w = fadeCurve(0) = 0 and `sample` returns the near layer
//     alone; and each gradient's z term is a coefficient times 0, a zero,
//     which can change only the sign of a zero sum, and no later step turns
//     the sign of a zero into another value (n + 1 makes both 1);
//   - per picture (CornerCodes): A = P[X] + Y and B = P[X + 1] + Y lie in
//     0..510; for each such index, AA = P[A] + Z and AB = P[A + 1] + Z (BA and
//     BB for B) depend on it and Z alone, so the gradient coefficients of the
//     hashes P[AA], P[AB] (P[BA], P[BB]) are packed once per index;
//   - per row cell Y (RowCodes): codes[A] and codes[B] of each column depend
//     on X and Y alone, so rows in the same cell share them;
//   - per row cell Y (CellTerms): so do each gradient's x coefficient and the
//     column's x or x - 1 that it multiplies: the same operands give the same
//     product in every row of the cell, which the pixel then adds its y term
//     to, in `sample`'s order; and so does the y coefficient, which the pixel
//     multiplies its own y or y - 1 by;
//   - per pixel (sampleAt and the SIMD rows): the rest of `sample` in its own
//     order: g000, g100, g010, g110, interpolate by u, then by v, (n + 1) / 2.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "noise/noise_generator.h"
#include "picture/draw.h"
#include "picture/parameters.h"
#include "picture/picture.h"

namespace slice_kernel {

// Per column j.
struct Columns {
    alignas(64) std::array<double, kPictureWidth> x;
    alignas(64) std::array<double, kPictureWidth> x1;  // x - 1
    alignas(64) std::array<double, kPictureWidth> u;
    // P[X] in the low 32 bits, P[X + 1] in the high 32: one load gives the
    // codes of a new row cell both their indices.
    std::array<std::uint64_t, kPictureWidth> PXs;
};

// Per row i.
struct Row {
    std::uint32_t Y;
    double y;
    double y1;  // y - 1
    double v;
};

// A corner code: the gradient coefficients (1, -1 or 0) of two hashes in 16
// bits each, the top 16 bits of the double, whose other 48 bits are all zero.
// codes[A] holds those of P[AA] and P[AB], codes[B] those of P[BA] and P[BB]:
// the fields are named by the corner's second letter, the row cell Y (A) or
// Y + 1 (B).
using CornerCode = std::uint64_t;
enum class CodeField : int { gxA = 3, gyA = 2, gxB = 1, gyB = 0 };
inline constexpr int kFieldBits = 16;
inline constexpr int kDoubleBits = 64;
inline constexpr CornerCode kFieldMask = 0xFFFF;

constexpr int lowestBit(CodeField field) { return kFieldBits * static_cast<int>(field); }
// How far a field moves up to become the top 16 bits of a double.
constexpr int shiftToTop(CodeField field) { return kDoubleBits - kFieldBits - lowestBit(field); }
inline constexpr CornerCode kTopFieldMask = kFieldMask << shiftToTop(CodeField::gyB);

// Indexed by A or B (0..510), with Z fixed for the whole picture.
using CornerCodes = std::array<CornerCode, 511>;

// Every quantity worked out once per picture.
struct SliceTables {
    Columns columns;
    CornerCodes codes;
    Parameters parameters;
};

// The codes of each column for the row cell Y: ofA[j] = codes[P[X] + Y],
// ofB[j] = codes[P[X + 1] + Y].
struct RowCodes {
    std::uint32_t Y;
    alignas(64) std::array<CornerCode, kPictureWidth> ofA;
    alignas(64) std::array<CornerCode, kPictureWidth> ofB;
};

// What each column gives every row of a row cell for `sample`'s gradients
// g000, g100, g010 and g110: each gradient's x term, the product that does not
// involve y, and its y coefficient, which multiplies the row's y or y - 1.
using ColumnValues = std::array<double, kPictureWidth>;
struct CellTerms {
    alignas(64) ColumnValues g000;   // gx of codes[A]'s AA times x
    alignas(64) ColumnValues g100;   // gx of codes[B]'s BA times x - 1
    alignas(64) ColumnValues g010;   // gx of codes[A]'s AB times x
    alignas(64) ColumnValues g110;   // gx of codes[B]'s BB times x - 1
    alignas(64) ColumnValues gy000;  // gy of codes[A]'s AA
    alignas(64) ColumnValues gy100;  // gy of codes[B]'s BA
    alignas(64) ColumnValues gy010;  // gy of codes[A]'s AB
    alignas(64) ColumnValues gy110;  // gy of codes[B]'s BB
};

// How a row comes by its cell terms.
enum class CellTermsUse {
    workOut,         // in a cell of fewer than kRowsToKeepCellTerms rows
    workOutAndKeep,  // the first row of a longer cell, which keeps them
    reuse,           // its later rows, which load them
};

// The rows a cell must have for its terms to be kept: in a cell of two rows
// the first row's stores cost about what the second row saves.
inline constexpr std::uint32_t kRowsToKeepCellTerms = 3;

// The draw's memory, set up once for the program rather than on the stack,
// which a small stack limit could not hold; pictures are drawn one at a time.
struct SliceMemory {
    SliceTables tables;
    std::array<RowCodes, 2> codes;                            // this row's and the next row's
    CellTerms cellTerms;                                      // this row cell's, when kept
    alignas(64) std::array<double, kPictureWidth> rowValues;  // a row's samples or near layers, between its two passes
    alignas(64) std::array<std::int32_t, kPictureWidth> scaledGreys;
};

// The rows of one draw path: each returns the SIMD target that ran (0: the
// plain scalar loop).
struct SliceRows {
    std::size_t lanes;
    std::int64_t (*draw)(SliceMemory& memory, const GreyPixels& greys, PixelRows rows);
    std::int64_t (*sample)(SliceMemory& memory, double* samples);
};

void prepareTables(const NoiseGenerator& pn, const Parameters& parameters, SliceTables& tables);
Row rowAt(const Parameters& parameters, std::uint32_t i);

inline CornerCode packField(double coefficient, CodeField field) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof coefficient);
    std::memcpy(&bits, &coefficient, sizeof bits);
    return (bits >> (kDoubleBits - kFieldBits)) << lowestBit(field);
}

inline double unpackField(CornerCode code, CodeField field) {
    const std::uint64_t bits = (code << shiftToTop(field)) & kTopFieldMask;
    double coefficient = 0.0;
    std::memcpy(&coefficient, &bits, sizeof coefficient);
    return coefficient;
}

// The next row's codes, when it lies in another row cell than this one:
// filled a few columns at a time while this row is sampled, as scalar loads
// and stores that the arithmetic of the row leaves room for.
struct CodesAhead {
    const CornerCode* codesAtY;  // codes[P[X] + Y] is codesAtY[P[X]]: one add a row, not two a column
    const std::uint64_t* PXs;
    CornerCode* ofA;  // null when the next row keeps this row's codes
    CornerCode* ofB;

    static CodesAhead of(const SliceTables& tables, std::uint32_t Y, RowCodes* codes) {
        return {tables.codes.data() + Y, tables.columns.PXs.data(), codes != nullptr ? codes->ofA.data() : nullptr,
                codes != nullptr ? codes->ofB.data() : nullptr};
    }
    bool needed() const { return ofA != nullptr; }
    void fill(std::size_t j, std::size_t count) const {
        for (std::size_t k = j; k < j + count; ++k) {
            const std::uint64_t both = PXs[k];
            ofA[k] = codesAtY[static_cast<std::uint32_t>(both)];
            ofB[k] = codesAtY[both >> 32];
        }
    }
};

// Whether rows i to i + count - 1 all lie in row i's cell Y: the rows after
// row i are the ones worked out.
inline bool rowsShareCell(const Parameters& parameters, std::uint32_t i, std::uint32_t count, std::uint32_t Y) {
    for (std::uint32_t k = 1; k < count; ++k) {
        if (i + k >= kPictureHeight || rowAt(parameters, i + k).Y != Y) {
            return false;
        }
    }
    return true;
}

// The one row driver of every path: rowKernel(i, row, codes, use, ahead) for
// each row, which samples row i with its cell terms as `use` says and fills every
// column of `ahead` when it is needed.
template <class RowKernel>
void forEachRow(SliceMemory& memory, RowKernel&& rowKernel) {
    const SliceTables& tables = memory.tables;
    RowCodes* current = &memory.codes[0];
    RowCodes* next = &memory.codes[1];
    Row row = rowAt(tables.parameters, 0);
    CodesAhead::of(tables, row.Y, current).fill(0, kPictureWidth);
    current->Y = row.Y;
    bool cellBegins = true;
    bool kept = false;
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        const bool lastRow = i + 1 == kPictureHeight;
        const Row nextRow = lastRow ? row : rowAt(tables.parameters, i + 1);
        const bool newCell = nextRow.Y != current->Y;
        if (cellBegins) {
            kept = rowsShareCell(tables.parameters, i, kRowsToKeepCellTerms, row.Y);
        }
        const CellTermsUse use = !kept        ? CellTermsUse::workOut
                                 : cellBegins ? CellTermsUse::workOutAndKeep
                                              : CellTermsUse::reuse;
        rowKernel(i, row, *current, use, CodesAhead::of(tables, nextRow.Y, newCell ? next : nullptr));
        if (newCell) {
            next->Y = nextRow.Y;
            std::swap(current, next);
        }
        cellBegins = newCell;
        row = nextRow;
    }
}

// Pixel values that grow by the same step from grey level to grey level, as
// SDL maps grey in a format with 8 bits per colour: greys[g] = base + g * step
// (modulo 2^32) for every g.
struct EvenSteps {
    std::uint32_t base;
    std::uint32_t step;
};
std::optional<EvenSteps> evenSteps(const GreyPixels& greys);

std::uint32_t* rowPixels(PixelRows rows, std::uint32_t i);

// The plain scalar loop.
SliceRows scalarRows();

}  // namespace slice_kernel
