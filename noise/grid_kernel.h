#pragma once

// The grid kernel: `sample` over a grid of columns xs[j] and rows ys[i] at one
// z, in `sample`'s own names, with what does not change along a row or down a
// column worked out once. Why each hoisted quantity is the same bits that
// `sample` computes for the point (xs[j], ys[i], z):
//   - per column j (Columns): x is the same double in every row, so are its
//     cell X, its offset x, x - 1, u = fadeCurve(x), P[X] and P[X + 1];
//   - per row i (Row): likewise Y, y, y - 1 and v = fadeCurve(y);
//   - per grid (GridTables): so are Z, z, z - 1 and w. A whole z has offset 0,
//     so w = fadeCurve(0) = 0 and `sample` returns the near layer alone; and
//     each gradient's z term is a coefficient times 0, a zero, which can change
//     only the sign of a zero sum, and no later step turns the sign of a zero
//     into another value (n + 1 makes both 1). Any other z keeps both layers
//     and every z term;
//   - per grid (CornerCodes): A = P[X] + Y and B = P[X + 1] + Y lie in 0..510;
//     for each such index, AA = P[A] + Z and AB = P[A + 1] + Z (BA and BB for
//     B) depend on it and Z alone, so the gradient coefficients of the hashes
//     P[AA], P[AB] (P[BA], P[BB]), and of the far layer's P[AA + 1], P[AB + 1],
//     are packed once per index;
//   - per row cell Y (RowCodes): codes[A] and codes[B] of each column depend
//     on X and Y alone, so rows in the same cell share them;
//   - per row cell Y (CellTerms): so do each gradient's x coefficient and the
//     column's x or x - 1 that it multiplies, and its z term: the same
//     operands give the same products and the same sum in every row of the
//     cell, which the point then adds its y term to; and so does the y
//     coefficient, which the point multiplies its own y or y - 1 by. The order
//     of that sum is not `sample`'s, (x term + y term) + z term, but it gives
//     the same value: each of the 16 gradients has exactly one coefficient 0,
//     so one of the three exact products is a zero, and a zero added to an
//     exact product, before or after the other one, changes at most the sign
//     of a zero, which no later step turns into another value (a not-a-number
//     offset makes the sample not a number either way, through u, v or w);
//   - per row (the rows that read hash codes): each of the 16 hashes' y and z
//     terms summed, gy * (y or y - 1) + gz * (z or z - 1), to which a point
//     adds its x term: the same value again, by the same zero, whichever of
//     the three coefficients it is;
//   - per point (sampleAt and the SIMD rows): the rest of `sample` in its own
//     order: each gradient's cell term + y term, g000, g100, g010, g110,
//     interpolate by u, then by v (the same for g001 ... g111 and a blend by
//     w), (n + 1) / 2.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "noise/noise_steps.h"
#include "perlin/noise_generator.h"

namespace perlin::detail {

// At most 8 doubles a vector, the most x86 has: every chunk's columns are
// padded to a whole number of such vectors, so that no path has a tail to
// handle.
inline constexpr std::size_t kMaxLanes = 8;

inline std::size_t paddedWidth(std::size_t width) { return (width + kMaxLanes - 1) / kMaxLanes * kMaxLanes; }

// A grid's columns are sampled a chunk at a time: every array of a chunk has
// a size known to the compiler and lies at a fixed distance from the others,
// so that a row's loop addresses them all from one or two registers. A grid
// as wide as the viewer's picture is one chunk, whose loops the compiler sees
// whole. Not a power of two: arrays of 4096 bytes would put a column's every
// value in the same set of the processor's first-level cache, which holds
// only eight of them.
inline constexpr std::size_t kChunkColumns = 400;
static_assert(kChunkColumns % kMaxLanes == 0, "a chunk must be a whole number of vectors of every width");
// A row of a z that is not whole reads twice the cell terms (both layers'):
// its chunks are half as wide, so that those 16 arrays stay in the first
// level cache from row to row.
inline constexpr std::size_t kBothLayersChunkColumns = kChunkColumns / 2;
static_assert(kBothLayersChunkColumns % kMaxLanes == 0, "a chunk must be a whole number of vectors of every width");

constexpr std::size_t chunkColumns(bool bothLayers) { return bothLayers ? kBothLayersChunkColumns : kChunkColumns; }
inline std::size_t chunksOf(std::size_t width, bool bothLayers) {
    return (width + chunkColumns(bothLayers) - 1) / chunkColumns(bothLayers);
}
template <class T>
using ChunkArray = std::array<T, kChunkColumns>;
using ColumnValues = ChunkArray<double>;

// Per column j of a chunk.
struct Columns {
    std::size_t first;  // the grid's column that is the chunk's column 0
    std::size_t count;  // its columns, at most chunkColumns of its z
    alignas(64) ColumnValues x;
    alignas(64) ColumnValues x1;  // x - 1
    alignas(64) ColumnValues u;
    // P[X] in the low 32 bits, P[X + 1] in the high 32: one load gives the
    // codes of a new row cell both their indices.
    alignas(64) ChunkArray<std::uint64_t> PXs;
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
// codes[A] holds those of the corners AA and AB (the hashes P[AA] and P[AB]),
// codes[B] those of BA and BB, in the same places: each field is named by its
// corner, so the fields of AA and BA are one field under two names. A z code
// holds the z coefficients of all four hashes of an index: of AA, AB and of
// their partners in the far layer, AA1 and AB1 (P[AA + 1] and P[AB + 1]), or
// those of BA, BB, BA1 and BB1.
using CornerCode = std::uint64_t;
enum class CodeField : int {
    gxAA = 3,
    gyAA = 2,
    gxAB = 1,
    gyAB = 0,
    gxBA = gxAA,
    gyBA = gyAA,
    gxBB = gxAB,
    gyBB = gyAB,
    gzAA = 3,
    gzAB = 2,
    gzAA1 = 1,
    gzAB1 = 0,
    gzBA = gzAA,
    gzBB = gzAB,
    gzBA1 = gzAA1,
    gzBB1 = gzAB1,
};
inline constexpr int kFieldBits = 16;
inline constexpr int kDoubleBits = 64;
inline constexpr CornerCode kFieldMask = 0xFFFF;

constexpr int lowestBit(CodeField field) { return kFieldBits * static_cast<int>(field); }
// How far a field moves up to become the top 16 bits of a double.
constexpr int shiftToTop(CodeField field) { return kDoubleBits - kFieldBits - lowestBit(field); }
inline constexpr CornerCode kTopFieldMask = kFieldMask << shiftToTop(CodeField::gyAB);

// A hash code: the four hashes of an index, each & 15, in the fields of its
// z code (P[AA] in gzAA ... P[AB + 1] in gzAB1), for the paths that look each
// coefficient up by its hash rather than unpack it.
inline CornerCode packHash(std::uint32_t hash, CodeField field) { return CornerCode{hash & 15} << lowestBit(field); }

// Indexed by A or B (0..510), with Z fixed for the whole grid.
inline constexpr std::size_t kCornerIndices = 511;
struct CornerCodes {
    std::array<CornerCode, kCornerIndices> nearLayer;  // x and y coefficients of P[AA], P[AB]
    std::array<CornerCode, kCornerIndices> farLayer;   // those of P[AA + 1], P[AB + 1]
    std::array<CornerCode, kCornerIndices> z;          // z coefficients of all four
    std::array<CornerCode, kCornerIndices> hashes;     // the hash code of all four
    // What they were worked out for, so that the next grid of the same
    // permutation and z cell keeps them: a small grid costs little more.
    NoiseGenerator::Table table;
    std::uint32_t Z;
    bool bothLayers;
    bool valid;
};

// Every quantity worked out once per grid.
struct GridTables {
    std::vector<Columns> chunks;
    std::size_t width = 0;  // the columns asked for
    bool wholeZ = true;     // z's offset is 0: the near layer alone, without z terms
    double z = 0.0;         // z's offset
    double z1 = 0.0;        // z - 1
    double w = 0.0;
    CornerCodes codes{};
};

// Which codes a path's rows read: the coefficients of each layer, or, for
// both layers at once, the hash codes.
enum class RowCodesKind {
    coefficients,
    hashes,
};

// The codes of each column for the row cell Y: ofA[j] = codes[A] for A =
// P[X] + Y, the codes of the corners AA and AB; ofB[j] = codes[B] for B =
// P[X + 1] + Y, those of BA and BB; of the near layer, the far layer and z.
// Only the near layer's are filled for a whole z. Rows that read hash codes
// have those of A and B in ofA and ofB, and nothing else.
struct RowCodes {
    std::uint32_t Y = 0;
    alignas(64) ChunkArray<CornerCode> ofA;
    alignas(64) ChunkArray<CornerCode> ofB;
    alignas(64) ChunkArray<CornerCode> farOfA;
    alignas(64) ChunkArray<CornerCode> farOfB;
    alignas(64) ChunkArray<CornerCode> zOfA;
    alignas(64) ChunkArray<CornerCode> zOfB;
};

// What each column gives every row of a row cell for one layer's gradients,
// g000, g100, g010 and g110 in the near layer: each gradient's x term, the
// product that does not involve y, plus, for a z that is not whole, its z
// term, the product of its z coefficient and the layer's z or z - 1; and its
// y coefficient, which multiplies the row's y or y - 1.
struct LayerTerms {
    alignas(64) ColumnValues g000;   // gx of codes[A]'s AA times x (+ its gz times z)
    alignas(64) ColumnValues g100;   // gx of codes[B]'s BA times x - 1 (+ its gz times z)
    alignas(64) ColumnValues g010;   // gx of codes[A]'s AB times x (+ its gz times z)
    alignas(64) ColumnValues g110;   // gx of codes[B]'s BB times x - 1 (+ its gz times z)
    alignas(64) ColumnValues gy000;  // gy of codes[A]'s AA
    alignas(64) ColumnValues gy100;  // gy of codes[B]'s BA
    alignas(64) ColumnValues gy010;  // gy of codes[A]'s AB
    alignas(64) ColumnValues gy110;  // gy of codes[B]'s BB
};
struct CellTerms {
    LayerTerms nearLayer;
    LayerTerms farLayer;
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

// Where the last band of rows of a one-chunk grid left off: the next band
// goes on with the codes and cell terms of the row cell it ended in.
struct LastRowCell {
    bool valid = false;
    std::uint32_t Y = 0;
    std::size_t codesIndex = 0;  // which of the two RowCodes holds its codes
    bool termsKept = false;
};

// A sampler's work space: the grid's tables, and what a row of one chunk
// needs, reused chunk after chunk.
struct GridMemory {
    GridTables tables;
    std::array<RowCodes, 2> codes;        // this row's and the next row's
    CellTerms cellTerms;                  // this row cell's, when kept
    alignas(64) ColumnValues rowSamples;  // a row's last samples, short of a vector
    LastRowCell lastRowCell;              // reset whenever the tables change
};

// A grid's samples at least this large go straight to memory, past the
// caches, which they would only wash out: few callers read so many back
// before they are evicted anyway, and a store that misses the cache first
// reads the line it overwrites. The viewer's pictures, and its bands of rows,
// stay below it.
inline constexpr std::size_t kStreamedGridBytes = std::size_t{4} << 20;
// Streamed stores go out 16 bytes at a time where a row is not aligned to a
// whole vector.
inline constexpr std::size_t kStreamAlignment = 16;

// The rows of one grid path: sample fills out[i * width + j] for the rows ys[0
// .. height - 1] and returns the target that ran (0: the plain scalar loop);
// fillColumns fills a chunk's columns, of which `first` and `count` are set,
// from xs, the grid's, with its padding.
struct GridRows {
    std::size_t lanes;
    std::int64_t (*sample)(GridMemory& memory, const double* ys, std::size_t height, double* out);
    void (*fillColumns)(const NoiseGenerator::Table& table, const double* xs, Columns& columns);
};

// Fills memory.tables for the columns xs[0 .. width - 1] and z, with room
// for their chunks, their columns by `rows`.
void prepareTables(const GridRows& rows, const NoiseGenerator& pn, const double* xs, std::size_t width, double z,
                   GridMemory& memory);

// A column's PXs, P[X] and P[X + 1], for its cell X.
inline std::uint64_t cellEntries(const NoiseGenerator::Table& table, std::uint32_t cell) {
    return static_cast<std::uint32_t>(table[cell]) | std::uint64_t{static_cast<std::uint32_t>(table[cell + 1])} << 32;
}

// Which of xs a chunk's column j takes: the padding columns repeat the
// chunk's column 0, valid indices whose samples nobody reads.
inline std::size_t columnOf(const Columns& columns, std::size_t j) {
    return columns.first + (j < columns.count ? j : 0);
}

inline Row rowAt(double y) {
    const Axis split = splitAxis(y);
    return {split.cell, split.offset, split.offset - 1, fadeCurve(split.offset)};
}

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

// The fields of the two corners that an edge of a layer joins along x, the
// one in codes[A] and the one in codes[B]: the edge at y (g000 to g100 in the
// near layer) joins AA to BA, the edge at y - 1 (g010 to g110) AB to BB. The
// far layer's corners take the z coefficients of their partners, AA1 to BA1
// and AB1 to BB1.
struct CornerFields {
    CodeField gx;
    CodeField gy;
    CodeField gz;
};
struct EdgeFields {
    CornerFields ofA;
    CornerFields ofB;
};

constexpr EdgeFields edgeFields(bool atY1, bool farLayer) {
    if (atY1) {
        return {{CodeField::gxAB, CodeField::gyAB, farLayer ? CodeField::gzAB1 : CodeField::gzAB},
                {CodeField::gxBB, CodeField::gyBB, farLayer ? CodeField::gzBB1 : CodeField::gzBB}};
    }
    return {{CodeField::gxAA, CodeField::gyAA, farLayer ? CodeField::gzAA1 : CodeField::gzAA},
            {CodeField::gxBA, CodeField::gyBA, farLayer ? CodeField::gzBA1 : CodeField::gzBA}};
}

// The next row's codes, when it lies in another row cell than this one:
// filled a few columns at a time while this row is sampled, as scalar loads
// and stores that the arithmetic of the row leaves room for.
struct CodesAhead {
    // codes[P[X] + Y] is atY[P[X]]: one add a row, not two a column.
    const CornerCode* nearAtY;
    const CornerCode* farAtY;
    const CornerCode* zAtY;
    const std::uint64_t* PXs;
    CornerCode* ofA;  // null when the next row keeps this row's codes
    CornerCode* ofB;
    CornerCode* farOfA;  // null for a whole z, which needs the near layer's alone
    CornerCode* farOfB;
    CornerCode* zOfA;
    CornerCode* zOfB;

    static CodesAhead of(const GridTables& tables, const Columns& columns, std::uint32_t Y, RowCodes* codes,
                         RowCodesKind kind) {
        const CornerCodes& c = tables.codes;
        const bool hashes = kind == RowCodesKind::hashes;
        CodesAhead ahead = {(hashes ? c.hashes.data() : c.nearLayer.data()) + Y,
                            c.farLayer.data() + Y,
                            c.z.data() + Y,
                            columns.PXs.data(),
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr};
        if (codes != nullptr) {
            ahead.ofA = codes->ofA.data();
            ahead.ofB = codes->ofB.data();
            if (!tables.wholeZ && !hashes) {
                ahead.farOfA = codes->farOfA.data();
                ahead.farOfB = codes->farOfB.data();
                ahead.zOfA = codes->zOfA.data();
                ahead.zOfB = codes->zOfB.data();
            }
        }
        return ahead;
    }
    bool needed() const { return ofA != nullptr; }
    void fill(std::size_t j, std::size_t count) const {
        if (farOfA != nullptr) {
            fillLayers<true>(j, count);
        } else {
            fillLayers<false>(j, count);
        }
    }
    // For a row that knows whether its grid has both layers.
    template <bool kBothLayers>
    void fillLayers(std::size_t j, std::size_t count) const {
        for (std::size_t k = j; k < j + count; ++k) {
            const std::uint64_t both = PXs[k];
            ofA[k] = nearAtY[static_cast<std::uint32_t>(both)];
            ofB[k] = nearAtY[both >> 32];
        }
        if constexpr (kBothLayers) {
            for (std::size_t k = j; k < j + count; ++k) {
                const std::uint64_t both = PXs[k];
                farOfA[k] = farAtY[static_cast<std::uint32_t>(both)];
                farOfB[k] = farAtY[both >> 32];
                zOfA[k] = zAtY[static_cast<std::uint32_t>(both)];
                zOfB[k] = zAtY[both >> 32];
            }
        }
    }
};

// Whether rows i to i + count - 1 all lie in row i's cell Y, as far as the
// band of rows goes: a band that ends in the cell counts its next band's
// rows in too, which go on with this cell's terms.
inline bool rowsShareCell(const double* ys, std::size_t height, std::size_t i, std::uint32_t count, std::uint32_t Y) {
    for (std::size_t k = 1; k < count && i + k < height; ++k) {
        if (splitAxis(ys[i + k]).cell != Y) {
            return false;
        }
    }
    return true;
}

// The one row driver of every path: for each chunk of columns and each row,
// rowKernel(columns, i, row, codes, use, ahead), which samples row i of the
// chunk with its cell terms as `use` says and fills every column of `ahead`
// when it is needed; the codes are of the kind the path reads.
template <class RowKernel>
void forEachRow(GridMemory& memory, const double* ys, std::size_t height, RowCodesKind kind, RowKernel&& rowKernel) {
    if (height == 0) {
        return;
    }
    const GridTables& tables = memory.tables;
    // A band that begins in the cell the last band ended in (a grid of one
    // chunk, sampled band by band) keeps that cell's codes and terms: the
    // same X and Y give the same ones.
    LastRowCell& last = memory.lastRowCell;
    const bool oneChunk = tables.chunks.size() == 1;
    for (const Columns& columns : tables.chunks) {
        const std::size_t width = paddedWidth(columns.count);
        // This row and the next, in turn: swapped, never copied, as a copy
        // of a row just written stalls the read of it.
        std::array<Row, 2> rows{rowAt(ys[0]), {}};
        Row* row = &rows[0];
        Row* nextRow = &rows[1];
        const bool goesOn = oneChunk && last.valid && last.Y == row->Y;
        const std::size_t currentIndex = goesOn ? last.codesIndex : 0;
        RowCodes* current = &memory.codes[currentIndex];
        RowCodes* next = &memory.codes[1 - currentIndex];
        if (!goesOn) {
            CodesAhead::of(tables, columns, row->Y, current, kind).fill(0, width);
            current->Y = row->Y;
        }
        bool cellBegins = !goesOn;
        bool kept = goesOn && last.termsKept;
        for (std::size_t i = 0; i < height; ++i) {
            const bool lastRow = i + 1 == height;
            if (!lastRow) {
                *nextRow = rowAt(ys[i + 1]);
            }
            const std::uint32_t nextY = lastRow ? row->Y : nextRow->Y;
            const bool newCell = nextY != current->Y;
            if (cellBegins) {
                kept = rowsShareCell(ys, height, i, kRowsToKeepCellTerms, row->Y);
            }
            const CellTermsUse use = !kept        ? CellTermsUse::workOut
                                     : cellBegins ? CellTermsUse::workOutAndKeep
                                                  : CellTermsUse::reuse;
            rowKernel(columns, i, *row, *current, use,
                      CodesAhead::of(tables, columns, nextY, newCell ? next : nullptr, kind));
            if (newCell) {
                next->Y = nextY;
                std::swap(current, next);
            }
            cellBegins = newCell;
            std::swap(row, nextRow);
        }
        last = {oneChunk, current->Y, current == &memory.codes[0] ? std::size_t{0} : std::size_t{1},
                kept && !cellBegins};
    }
}

// The plain scalar loop.
GridRows scalarRows();

}  // namespace perlin::detail
