#include "noise/grid_kernel.h"

#include <algorithm>

namespace perlin::detail {

namespace {

constexpr std::int64_t kScalarLoop = 0;

// The coefficients `sample`'s gradient takes for the hashes of the corners AA
// and AB of an index A (or BA and BB of an index B), from its own tables.
CornerCode cornerCode(std::uint32_t hashAA, std::uint32_t hashAB) {
    return packField(kGradientX[hashAA & 15], CodeField::gxAA) | packField(kGradientY[hashAA & 15], CodeField::gyAA) |
           packField(kGradientX[hashAB & 15], CodeField::gxAB) | packField(kGradientY[hashAB & 15], CodeField::gyAB);
}

CornerCode zCode(std::uint32_t hashAA, std::uint32_t hashAB, std::uint32_t hashAA1, std::uint32_t hashAB1) {
    return packField(kGradientZ[hashAA & 15], CodeField::gzAA) | packField(kGradientZ[hashAB & 15], CodeField::gzAB) |
           packField(kGradientZ[hashAA1 & 15], CodeField::gzAA1) |
           packField(kGradientZ[hashAB1 & 15], CodeField::gzAB1);
}

// A cell term at column j: the one `workOut` gives, kept in `kept` when kUse
// says so; or the kept one.
template <CellTermsUse kUse, class WorkOut>
double cellTerm(ColumnValues& kept, std::size_t j, WorkOut&& workOut) {
    if constexpr (kUse == CellTermsUse::reuse) {
        return kept[j];
    } else {
        const double term = workOut();
        if constexpr (kUse == CellTermsUse::workOutAndKeep) {
            kept[j] = term;
        }
        return term;
    }
}

// A gradient at column j: its x term (the x coefficient of `corner` in
// `code` times `offsets`, x or x - 1) plus, with z terms, its z term (the z
// coefficient in `zCode` times the layer's z or z - 1), then plus its y
// coefficient times `offset` (y or y - 1), with the kept ones of `kept` as
// kUse says.
template <CellTermsUse kUse, bool kZTerms>
double gradientAt(CornerCode code, CornerCode zCode, const CornerFields& corner, const ColumnValues& offsets,
                  double offset, double z, ColumnValues& keptXZ, ColumnValues& keptY, std::size_t j) {
    const double xzTerm = cellTerm<kUse>(keptXZ, j, [&] {
        const double xTerm = unpackField(code, corner.gx) * offsets[j];
        if constexpr (kZTerms) {
            return xTerm + unpackField(zCode, corner.gz) * z;
        } else {
            return xTerm;
        }
    });
    return xzTerm + cellTerm<kUse>(keptY, j, [&] { return unpackField(code, corner.gy); }) * offset;
}

// The codes of one layer at a column, codes[A] and codes[B], and the z codes
// with that layer's z offset (none for the near layer of a whole z).
struct LayerCodes {
    CornerCode ofA;
    CornerCode ofB;
    CornerCode zOfA;
    CornerCode zOfB;
    double z;
};

// One layer of `sample` at column j: its four gradients, then the
// interpolations by u and v.
template <CellTermsUse kUse, bool kZTerms, bool kFarLayer>
double layerAt(const Columns& columns, LayerTerms& kept, std::size_t j, const Row& row, const LayerCodes& codes) {
    constexpr EdgeFields atY = edgeFields(false, kFarLayer);
    constexpr EdgeFields atY1 = edgeFields(true, kFarLayer);
    const double g000 =
        gradientAt<kUse, kZTerms>(codes.ofA, codes.zOfA, atY.ofA, columns.x, row.y, codes.z, kept.g000, kept.gy000, j);
    const double g100 =
        gradientAt<kUse, kZTerms>(codes.ofB, codes.zOfB, atY.ofB, columns.x1, row.y, codes.z, kept.g100, kept.gy100, j);
    const double g010 = gradientAt<kUse, kZTerms>(codes.ofA, codes.zOfA, atY1.ofA, columns.x, row.y1, codes.z,
                                                  kept.g010, kept.gy010, j);
    const double g110 = gradientAt<kUse, kZTerms>(codes.ofB, codes.zOfB, atY1.ofB, columns.x1, row.y1, codes.z,
                                                  kept.g110, kept.gy110, j);
    const double u = columns.u[j];
    return interpolate(row.v, interpolate(u, g000, g100), interpolate(u, g010, g110));
}

// `sample` at column j of `row`, from the near layer on.
template <CellTermsUse kUse, bool kBothLayers>
double sampleAt(const GridTables& tables, const Columns& columns, CellTerms& kept, std::size_t j, const Row& row,
                const RowCodes& codes) {
    double n = 0.0;
    if constexpr (kBothLayers) {
        const LayerCodes nearCodes = {codes.ofA[j], codes.ofB[j], codes.zOfA[j], codes.zOfB[j], tables.z};
        const LayerCodes farCodes = {codes.farOfA[j], codes.farOfB[j], codes.zOfA[j], codes.zOfB[j], tables.z1};
        const double nearLayer = layerAt<kUse, true, false>(columns, kept.nearLayer, j, row, nearCodes);
        const double farLayer = layerAt<kUse, true, true>(columns, kept.farLayer, j, row, farCodes);
        // A z so close to its cell's floor that w is 0 takes the near layer
        // alone, as `sample` does.
        n = tables.w != 0.0 ? interpolate(tables.w, nearLayer, farLayer) : nearLayer;
    } else {
        const LayerCodes nearCodes = {codes.ofA[j], codes.ofB[j], 0, 0, 0.0};
        n = layerAt<kUse, false, false>(columns, kept.nearLayer, j, row, nearCodes);
    }
    return (n + 1.0) / 2.0;
}

// A row of a chunk's samples: a loop of arithmetic alone, which the compiler
// may keep in vector registers.
template <CellTermsUse kUse, bool kBothLayers>
void sampleColumns(GridMemory& memory, const Columns& columns, std::size_t width, const Row& row, const RowCodes& codes,
                   double* s) {
    for (std::size_t j = 0; j < width; ++j) {
        s[j] = sampleAt<kUse, kBothLayers>(memory.tables, columns, memory.cellTerms, j, row, codes);
    }
}

template <CellTermsUse kUse, bool kBothLayers>
void sampleRowOf(GridMemory& memory, const Columns& columns, const Row& row, const RowCodes& codes, double* s) {
    // A full chunk's loop has a length the compiler knows.
    if (columns.count == chunkColumns(kBothLayers)) {
        sampleColumns<kUse, kBothLayers>(memory, columns, chunkColumns(kBothLayers), row, codes, s);
    } else {
        sampleColumns<kUse, kBothLayers>(memory, columns, columns.count, row, codes, s);
    }
}

template <bool kBothLayers>
void sampleRow(GridMemory& memory, const Columns& columns, const Row& row, const RowCodes& codes, CellTermsUse use,
               double* s) {
    switch (use) {
        case CellTermsUse::workOut:
            sampleRowOf<CellTermsUse::workOut, kBothLayers>(memory, columns, row, codes, s);
            return;
        case CellTermsUse::workOutAndKeep:
            sampleRowOf<CellTermsUse::workOutAndKeep, kBothLayers>(memory, columns, row, codes, s);
            return;
        case CellTermsUse::reuse:
            sampleRowOf<CellTermsUse::reuse, kBothLayers>(memory, columns, row, codes, s);
            return;
    }
}

template <bool kBothLayers>
void sampleScalarRows(GridMemory& memory, const double* ys, std::size_t height, double* out) {
    const std::size_t width = memory.tables.width;
    forEachRow(memory, ys, height, RowCodesKind::coefficients,
               [&](const Columns& columns, std::size_t i, const Row& row, const RowCodes& codes, CellTermsUse use,
                   const CodesAhead& ahead) {
                   sampleRow<kBothLayers>(memory, columns, row, codes, use, out + i * width + columns.first);
                   if (ahead.needed()) {
                       ahead.fill(0, paddedWidth(columns.count));
                   }
               });
}

std::int64_t sampleScalar(GridMemory& memory, const double* ys, std::size_t height, double* out) {
    if (memory.tables.wholeZ) {
        sampleScalarRows<false>(memory, ys, height, out);
    } else {
        sampleScalarRows<true>(memory, ys, height, out);
    }
    return kScalarLoop;
}

void fillScalarColumns(const NoiseGenerator::Table& table, const double* xs, Columns& columns) {
    for (std::size_t j = 0; j < paddedWidth(columns.count); ++j) {
        const Axis split = splitAxis(xs[columnOf(columns, j)]);
        columns.x[j] = split.offset;
        columns.x1[j] = split.offset - 1;
        columns.u[j] = fadeCurve(split.offset);
        columns.PXs[j] = cellEntries(table, split.cell);
    }
}

}  // namespace

void prepareTables(const GridRows& rows, const NoiseGenerator& pn, const double* xs, std::size_t width, double z,
                   GridMemory& memory) {
    GridTables& tables = memory.tables;
    const NoiseGenerator::Table& table = pn.entries();
    const auto P = [&table](std::uint32_t i) { return static_cast<std::uint32_t>(table[i]); };
    const Axis splitZ = splitAxis(z);
    const bool bothLayers = splitZ.offset != 0.0;
    const std::size_t chunkWidth = chunkColumns(bothLayers);
    const std::size_t chunks = chunksOf(width, bothLayers);
    // Before anything is changed: a failed allocation leaves the last grid's
    // tables as they were.
    tables.chunks.resize(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        Columns& columns = tables.chunks[c];
        columns.first = c * chunkWidth;
        columns.count = std::min(chunkWidth, width - columns.first);
        rows.fillColumns(table, xs, columns);
    }
    memory.lastRowCell = {};
    const std::uint32_t Z = splitZ.cell;
    tables.width = width;
    tables.wholeZ = !bothLayers;
    tables.z = splitZ.offset;
    tables.z1 = splitZ.offset - 1;
    tables.w = fadeCurve(splitZ.offset);
    CornerCodes& codes = tables.codes;
    // A whole z reads the near layer's codes alone.
    if (codes.valid && codes.Z == Z && (codes.bothLayers || !bothLayers) && codes.table == table) {
        return;
    }
    // Each index as A; B takes the same codes as an index.
    for (std::uint32_t A = 0; A < kCornerIndices; ++A) {
        const std::uint32_t AA = P(A) + Z;
        const std::uint32_t AB = P(A + 1) + Z;
        codes.nearLayer[A] = cornerCode(P(AA), P(AB));
        if (bothLayers) {
            codes.farLayer[A] = cornerCode(P(AA + 1), P(AB + 1));
            codes.z[A] = zCode(P(AA), P(AB), P(AA + 1), P(AB + 1));
            codes.hashes[A] = packHash(P(AA), CodeField::gzAA) | packHash(P(AB), CodeField::gzAB) |
                              packHash(P(AA + 1), CodeField::gzAA1) | packHash(P(AB + 1), CodeField::gzAB1);
        }
    }
    codes.table = table;
    codes.Z = Z;
    codes.bothLayers = bothLayers;
    codes.valid = true;
}

GridRows scalarRows() { return {1, &sampleScalar, &fillScalarColumns}; }

}  // namespace perlin::detail
