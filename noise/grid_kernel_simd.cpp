// The grid kernel's rows a vector of columns at a time, on every SIMD target
// Highway compiles, each in its own namespace. Each lane computes what
// sampleAt does for its column, in the same order of operations.
#include "noise/grid_kernel_simd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <hwy/cache_control.h>

#include "noise/grid_kernel.h"

// Everything this file needs is included above: the target regions below then
// hold only this file's own functions, so no header's inline function gets a
// copy compiled for AVX that the linker could pick for the baseline.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "noise/grid_kernel_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace perlin::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Highway's vectors hold a power of two lanes, at most kMaxLanes here, so
// every vector width divides a padded row: no row has a tail.
using D = hn::CappedTag<double, kMaxLanes>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;

// The byte lookup that moves a field's two bytes to the top two of its code
// and zeroes the others, for the two codes of a 128-bit block (the lookup
// works block by block). Bytes are numbered from the least significant, as
// on every target here with a byte lookup (x86 and Arm, little-endian).
constexpr std::array<std::uint8_t, 16> toTopBytes(CodeField field) {
    constexpr std::uint8_t kZero = 0x80;
    std::array<std::uint8_t, 16> bytes{};
    for (std::uint8_t& byte : bytes) {
        byte = kZero;
    }
    const auto low = static_cast<std::uint8_t>(lowestBit(field) / 8);
    for (std::uint8_t code = 0; code < 16; code += 8) {
        bytes[code + 6] = static_cast<std::uint8_t>(code + low);
        bytes[code + 7] = static_cast<std::uint8_t>(code + low + 1);
    }
    return bytes;
}

// unpackField for a vector of codes, in one operation each: the top field
// needs only its mask, the lowest only the shift to the top (which brings in
// zeros below it and drops the fields above), and a middle field has its two
// bytes moved to the top and the others zeroed.
template <CodeField kField>
HWY_INLINE V unpackField(VU code) {
    const D d;
    if constexpr (shiftToTop(kField) == 0) {
        return hn::BitCast(d, hn::And(code, hn::Set(DU(), kTopFieldMask)));
    } else if constexpr (lowestBit(kField) == 0) {
        return hn::BitCast(d, hn::ShiftLeft<shiftToTop(kField)>(code));
    } else {
#if HWY_TARGET == HWY_SCALAR
        // One lane has no bytes to move: the shift, then the mask.
        return hn::BitCast(d, hn::And(hn::ShiftLeft<shiftToTop(kField)>(code), hn::Set(DU(), kTopFieldMask)));
#else
        const hn::Repartition<std::uint8_t, DU> du8;
        alignas(16) static constexpr std::array<std::uint8_t, 16> kToTop = toTopBytes(kField);
        return hn::BitCast(d, hn::TableLookupBytesOr0(hn::BitCast(du8, code), hn::LoadDup128(du8, kToTop.data())));
#endif
    }
}

// The columns a row's vectors cover: every column of the chunk, and the last
// vector's padding.
HWY_INLINE std::size_t vectorWidth(std::size_t count) {
    const std::size_t lanes = hn::Lanes(D());
    return (count + lanes - 1) / lanes * lanes;
}

// Where a lane permutation picks any of 16 doubles held in two registers, in
// one operation (AVX-512), the rows of a fractional z read hash codes and
// look each coefficient up by its corner's hash, which is cheaper than
// unpacking three fields for each of eight corners, and their codes ahead
// are one table's, not three. Elsewhere every row reads coefficients.
#undef PERLIN_HASHED_CODES
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
#define PERLIN_HASHED_CODES 1
#else
#define PERLIN_HASHED_CODES 0
#endif
// Whether a fractional z's rows fill the codes of both layers ahead.
constexpr bool kBothLayersCodes = PERLIN_HASHED_CODES == 0;
constexpr RowCodesKind rowCodesKind(bool bothLayers) {
    return bothLayers && PERLIN_HASHED_CODES != 0 ? RowCodesKind::hashes : RowCodesKind::coefficients;
}

// term + coefficient * offset for a gradient's coefficient, 1, -1 or 0: the
// product is exact, so the sum is rounded once whether or not the target
// fuses the two, and where it does, the multiply-add takes the load off the
// processor's adders, which the rest of a row keeps busy.
HWY_INLINE V plusExactProduct(V term, V coefficient, V offset) { return hn::MulAdd(coefficient, offset, term); }

// interpolate: the difference, then the product, then the sum.
HWY_INLINE V interpolate(V t, V a, V b) { return hn::Add(hn::Mul(hn::Sub(b, a), t), a); }

// cellTerm for the columns j to j + lanes - 1.
template <CellTermsUse kUse, class WorkOut>
HWY_INLINE V cellTerm(ColumnValues& kept, std::size_t j, WorkOut&& workOut) {
    const D d;
    if constexpr (kUse == CellTermsUse::reuse) {
        return hn::Load(d, kept.data() + j);
    } else {
        const V term = workOut();
        if constexpr (kUse == CellTermsUse::workOutAndKeep) {
            hn::Store(term, d, kept.data() + j);
        }
        return term;
    }
}

// gradientAt for the columns j to j + lanes - 1: the fields kGx, kGy of each
// code and, with z terms, kGz of each z code, with the row's y or y - 1 and
// the layer's z or z - 1 in every lane.
template <CellTermsUse kUse, bool kZTerms, CodeField kGx, CodeField kGy, CodeField kGz>
HWY_INLINE V gradientAt(VU code, VU zCode, const ColumnValues& offsets, V offset, V z, ColumnValues& keptXZ,
                        ColumnValues& keptY, std::size_t j) {
    const V xzTerm = cellTerm<kUse>(keptXZ, j, [&] {
        const V xTerm = hn::Mul(unpackField<kGx>(code), hn::Load(D(), offsets.data() + j));
        if constexpr (kZTerms) {
            return plusExactProduct(xTerm, unpackField<kGz>(zCode), z);
        } else {
            return xTerm;
        }
    });
    return plusExactProduct(xzTerm, cellTerm<kUse>(keptY, j, [&] { return unpackField<kGy>(code); }), offset);
}

// One layer's codes at a row: codes[A] and codes[B] of each column and, with
// z terms, their z codes.
struct LayerRow {
    const CornerCode* ofA;
    const CornerCode* ofB;
    const CornerCode* zOfA;
    const CornerCode* zOfB;
};

// A layer's edge for the columns j to j + lanes - 1, interpolated by u along
// the cell's edge at y (kAtY1 false: g000 to g100 in the near layer) or at
// y - 1 (g010 to g110), with the row's y or y - 1 and the layer's z or z - 1
// in every lane (set once a row; SVE vectors cannot be members of a struct).
template <CellTermsUse kUse, bool kAtY1, bool kZTerms, bool kFarLayer>
HWY_INLINE V edgeAt(const Columns& columns, LayerTerms& kept, std::size_t j, V y, const LayerRow& codes, V z) {
    const D d;
    const DU du;
    constexpr EdgeFields kCorners = edgeFields(kAtY1, kFarLayer);
    const VU ofA = hn::Load(du, codes.ofA + j);
    const VU ofB = hn::Load(du, codes.ofB + j);
    VU zOfA = hn::Zero(du);
    VU zOfB = hn::Zero(du);
    if constexpr (kZTerms) {
        zOfA = hn::Load(du, codes.zOfA + j);
        zOfB = hn::Load(du, codes.zOfB + j);
    }
    const V g0 = gradientAt<kUse, kZTerms, kCorners.ofA.gx, kCorners.ofA.gy, kCorners.ofA.gz>(
        ofA, zOfA, columns.x, y, z, kAtY1 ? kept.g010 : kept.g000, kAtY1 ? kept.gy010 : kept.gy000, j);
    const V g1 = gradientAt<kUse, kZTerms, kCorners.ofB.gx, kCorners.ofB.gy, kCorners.ofB.gz>(
        ofB, zOfB, columns.x1, y, z, kAtY1 ? kept.g110 : kept.g100, kAtY1 ? kept.gy110 : kept.gy100, j);
    return interpolate(hn::Load(d, columns.u.data() + j), g0, g1);
}

// Interpolates by v between the edges, giving the layer.
HWY_INLINE V layerOf(V v, V edgeY, V edgeY1) { return interpolate(v, edgeY, edgeY1); }

// The sample of a noise value n, (n + 1) / 2. Halving is exact in binary, so
// a product with 0.5 is the same real number as the quotient and rounds to the
// same double.
HWY_INLINE V sampleOf(V n) {
    const D d;
    return hn::Mul(hn::Add(n, hn::Set(d, 1.0)), hn::Set(d, 0.5));
}

// Calls store(j, n) with the near layer n of each vector of columns of the
// row, for a whole z, filling the same columns of `ahead` alongside when the
// next row needs codes of its own. Each vector's edges are interpolated one
// vector ahead of its near layer: the two halves of the long chain of
// dependent operations then run side by side. A full chunk's loop has a
// length the compiler knows, which it schedules better.
template <CellTermsUse kUse, bool kFill, bool kFullChunk, class Store>
HWY_INLINE void forEachNearLayerOf(const Columns& columns, CellTerms& cellTerms, const Row& row, const RowCodes& codes,
                                   const CodesAhead& ahead, const Store& store) {
    const D d;
    const V y = hn::Set(d, row.y);
    const V y1 = hn::Set(d, row.y1);
    const V v = hn::Set(d, row.v);
    const V none = hn::Zero(d);
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t width = kFullChunk ? chunkColumns(false) : vectorWidth(columns.count);
    LayerTerms& kept = cellTerms.nearLayer;
    const LayerRow near = {codes.ofA.data(), codes.ofB.data(), nullptr, nullptr};
    V edgeY = edgeAt<kUse, false, false, false>(columns, kept, 0, y, near, none);
    V edgeY1 = edgeAt<kUse, true, false, false>(columns, kept, 0, y1, near, none);
    for (std::size_t j = lanes; j < width; j += lanes) {
        if constexpr (kFill) {
            ahead.fillLayers<false>(j - lanes, lanes);
        }
        const V nextEdgeY = edgeAt<kUse, false, false, false>(columns, kept, j, y, near, none);
        const V nextEdgeY1 = edgeAt<kUse, true, false, false>(columns, kept, j, y1, near, none);
        store.whole(j - lanes, layerOf(v, edgeY, edgeY1));
        edgeY = nextEdgeY;
        edgeY1 = nextEdgeY1;
    }
    if constexpr (kFill) {
        ahead.fillLayers<false>(width - lanes, lanes);
    }
    store.last(width - lanes, layerOf(v, edgeY, edgeY1));
}

// The blend of both layers for the columns j to j + lanes - 1, each gradient
// with its z term, with the row's y, y - 1, v and the grid's z, z - 1, w in
// every lane; filling the same columns of `ahead` alongside when kFill says
// so. A z so close to its cell's floor that w is 0 takes the near layer
// alone, as `sample` does. A function, not a lambda, so that it is always
// inlined into the row's loop with the loop's vectors kept in registers.
template <CellTermsUse kUse, bool kFill>
HWY_INLINE V blendAt(const Columns& columns, CellTerms& kept, const RowCodes& codes, const CodesAhead& ahead,
                     std::size_t j, V y, V y1, V v, V z, V z1, V w, bool blend) {
    if constexpr (kFill) {
        ahead.fillLayers<kBothLayersCodes>(j, hn::Lanes(D()));
    }
    const LayerRow near = {codes.ofA.data(), codes.ofB.data(), codes.zOfA.data(), codes.zOfB.data()};
    const LayerRow far = {codes.farOfA.data(), codes.farOfB.data(), codes.zOfA.data(), codes.zOfB.data()};
    const V nearLayer = layerOf(v, edgeAt<kUse, false, true, false>(columns, kept.nearLayer, j, y, near, z),
                                edgeAt<kUse, true, true, false>(columns, kept.nearLayer, j, y1, near, z));
    const V farLayer = layerOf(v, edgeAt<kUse, false, true, true>(columns, kept.farLayer, j, y, far, z1),
                               edgeAt<kUse, true, true, true>(columns, kept.farLayer, j, y1, far, z1));
    return blend ? interpolate(w, nearLayer, farLayer) : nearLayer;
}

#if PERLIN_HASHED_CODES
// A value for each of the 16 hashes: entries 0-7 and 8-15.
struct HashTable {
    V low;
    V high;
};

HWY_INLINE HashTable hashTableOf(const std::array<double, 16>& values) {
    const D d;
    return {hn::LoadU(d, values.data()), hn::LoadU(d, values.data() + hn::Lanes(d))};
}

// table[hash] in each lane, for the hash in kField of each code: the
// permutation reads an index's low 4 bits alone, and the shift brings the
// field there.
template <CodeField kField>
HWY_INLINE V lookUp(const HashTable& table, VU code) {
    VU index = code;
    if constexpr (lowestBit(kField) != 0) {
        index = hn::ShiftRight<lowestBit(kField)>(code);
    }
    return V{_mm512_permutex2var_pd(table.low.raw, index.raw, table.high.raw)};
}

// Each hash's y and z terms, gy * y + gz * z, with one y and z offset.
HWY_INLINE HashTable yzTermsOf(const HashTable& gy, const HashTable& gz, V y, V z) {
    return {plusExactProduct(hn::Mul(gy.low, y), gz.low, z), plusExactProduct(hn::Mul(gy.high, y), gz.high, z)};
}

// What every vector of a row of a fractional z takes: the coefficient
// tables, the row's y, y - 1 and v, the grid's z, z - 1 and w, and the y and
// z terms of the four offsets a corner may have.
struct HashedRow {
    HashTable gx;
    HashTable gy;
    HashTable gz;
    HashTable yz;    // y, z: g000 and g100
    HashTable y1z;   // y - 1, z: g010 and g110
    HashTable yz1;   // y, z - 1: g001 and g101
    HashTable y1z1;  // y - 1, z - 1: g011 and g111
    V y;
    V y1;
    V v;
    V z;
    V z1;
    V w;
    bool blend;
};

HWY_INLINE HashedRow hashedRowOf(const GridTables& tables, const Row& row) {
    const D d;
    const HashTable gy = hashTableOf(kGradientY);
    const HashTable gz = hashTableOf(kGradientZ);
    const V y = hn::Set(d, row.y);
    const V y1 = hn::Set(d, row.y1);
    const V z = hn::Set(d, tables.z);
    const V z1 = hn::Set(d, tables.z1);
    return {hashTableOf(kGradientX),
            gy,
            gz,
            yzTermsOf(gy, gz, y, z),
            yzTermsOf(gy, gz, y1, z),
            yzTermsOf(gy, gz, y, z1),
            yzTermsOf(gy, gz, y1, z1),
            y,
            y1,
            hn::Set(d, row.v),
            z,
            z1,
            hn::Set(d, tables.w),
            tables.w != 0.0};
}

// gradientAt from a hash code, for a row that works its cell terms out: the
// x term plus the hash's y and z terms from the row's table; or, for the
// first row of a cell that keeps them, the x term plus the z term, kept, then
// plus the kept y coefficient times the row's y or y - 1, as gradientAt does.
template <CellTermsUse kUse, CodeField kHash>
HWY_INLINE V hashedGradientAt(VU code, const HashedRow& r, const HashTable& yzTerms, V xOffset, V yOffset, V zOffset,
                              ColumnValues& keptXZ, ColumnValues& keptY, std::size_t j) {
    if constexpr (kUse == CellTermsUse::workOut) {
        return plusExactProduct(lookUp<kHash>(yzTerms, code), lookUp<kHash>(r.gx, code), xOffset);
    } else {
        static_assert(kUse == CellTermsUse::workOutAndKeep, "a row that reuses its terms reads no codes");
        const D d;
        const V xTerm = hn::Mul(lookUp<kHash>(r.gx, code), xOffset);
        const V xzTerm = plusExactProduct(xTerm, lookUp<kHash>(r.gz, code), zOffset);
        const V gy = lookUp<kHash>(r.gy, code);
        hn::Store(xzTerm, d, keptXZ.data() + j);
        hn::Store(gy, d, keptY.data() + j);
        return plusExactProduct(xzTerm, gy, yOffset);
    }
}

// One layer from the hash codes of A and B, whose fields are those of the
// layer's corners' z coefficients (edgeFields): its four gradients, then the
// interpolations by u and v.
template <CellTermsUse kUse, bool kFarLayer>
HWY_INLINE V hashedLayerAt(VU ofA, VU ofB, V x, V x1, V u, const HashedRow& r, LayerTerms& kept, std::size_t j) {
    constexpr EdgeFields kAtY = edgeFields(false, kFarLayer);
    constexpr EdgeFields kAtY1 = edgeFields(true, kFarLayer);
    const HashTable& atY = kFarLayer ? r.yz1 : r.yz;
    const HashTable& atY1 = kFarLayer ? r.y1z1 : r.y1z;
    const V z = kFarLayer ? r.z1 : r.z;
    const V g000 = hashedGradientAt<kUse, kAtY.ofA.gz>(ofA, r, atY, x, r.y, z, kept.g000, kept.gy000, j);
    const V g100 = hashedGradientAt<kUse, kAtY.ofB.gz>(ofB, r, atY, x1, r.y, z, kept.g100, kept.gy100, j);
    const V g010 = hashedGradientAt<kUse, kAtY1.ofA.gz>(ofA, r, atY1, x, r.y1, z, kept.g010, kept.gy010, j);
    const V g110 = hashedGradientAt<kUse, kAtY1.ofB.gz>(ofB, r, atY1, x1, r.y1, z, kept.g110, kept.gy110, j);
    return layerOf(r.v, interpolate(u, g000, g100), interpolate(u, g010, g110));
}

// blendAt from the hash codes of A (AA, AB, AA1, AB1) and B (BA, BB, BA1,
// BB1), for a row that works its cell terms out.
template <CellTermsUse kUse, bool kFill>
HWY_INLINE V hashedBlendAt(const Columns& columns, CellTerms& kept, const RowCodes& codes, const CodesAhead& ahead,
                           std::size_t j, const HashedRow& r) {
    const D d;
    const DU du;
    if constexpr (kFill) {
        ahead.fillLayers<false>(j, hn::Lanes(d));
    }
    const VU ofA = hn::Load(du, codes.ofA.data() + j);
    const VU ofB = hn::Load(du, codes.ofB.data() + j);
    const V x = hn::Load(d, columns.x.data() + j);
    const V x1 = hn::Load(d, columns.x1.data() + j);
    const V u = hn::Load(d, columns.u.data() + j);
    const V nearLayer = hashedLayerAt<kUse, false>(ofA, ofB, x, x1, u, r, kept.nearLayer, j);
    const V farLayer = hashedLayerAt<kUse, true>(ofA, ofB, x, x1, u, r, kept.farLayer, j);
    return r.blend ? interpolate(r.w, nearLayer, farLayer) : nearLayer;
}
#endif

// The same as forEachNearLayerOf for any other z: calls store(j, n) with n
// the blend of both layers.
template <CellTermsUse kUse, bool kFill, bool kFullChunk, class Store>
HWY_INLINE void forEachBlendOf(const GridTables& tables, const Columns& columns, CellTerms& cellTerms, const Row& row,
                               const RowCodes& codes, const CodesAhead& ahead, const Store& store) {
    const D d;
    const V y = hn::Set(d, row.y);
    const V y1 = hn::Set(d, row.y1);
    const V v = hn::Set(d, row.v);
    const V z = hn::Set(d, tables.z);
    const V z1 = hn::Set(d, tables.z1);
    const V w = hn::Set(d, tables.w);
    const bool blend = tables.w != 0.0;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t width = kFullChunk ? chunkColumns(true) : vectorWidth(columns.count);
#if PERLIN_HASHED_CODES
    if constexpr (kUse != CellTermsUse::reuse) {
        const HashedRow hashed = hashedRowOf(tables, row);
        for (std::size_t j = 0; j + lanes < width; j += lanes) {
            store.whole(j, hashedBlendAt<kUse, kFill>(columns, cellTerms, codes, ahead, j, hashed));
        }
        store.last(width - lanes, hashedBlendAt<kUse, kFill>(columns, cellTerms, codes, ahead, width - lanes, hashed));
        return;
    }
#endif
    for (std::size_t j = 0; j + lanes < width; j += lanes) {
        store.whole(j, blendAt<kUse, kFill>(columns, cellTerms, codes, ahead, j, y, y1, v, z, z1, w, blend));
    }
    store.last(width - lanes,
               blendAt<kUse, kFill>(columns, cellTerms, codes, ahead, width - lanes, y, y1, v, z, z1, w, blend));
}

template <CellTermsUse kUse, bool kBothLayers, class Store>
HWY_INLINE void forEachVectorOf(const GridTables& tables, const Columns& columns, CellTerms& cellTerms, const Row& row,
                                const RowCodes& codes, const CodesAhead& ahead, const Store& store) {
    // A copy the row's stores cannot change, so its pointers stay in registers.
    const CodesAhead fill = ahead;
    // Streamed rows, of grids too large for the cache, take the loops of any
    // length alone: what a known length saves is lost in the wait for memory,
    // and the library stays small.
    const bool fullChunk = !Store::kStreams && columns.count == chunkColumns(kBothLayers);
    if constexpr (kBothLayers) {
        if (fullChunk) {
            if (ahead.needed()) {
                forEachBlendOf<kUse, true, true>(tables, columns, cellTerms, row, codes, fill, store);
            } else {
                forEachBlendOf<kUse, false, true>(tables, columns, cellTerms, row, codes, fill, store);
            }
        } else if (ahead.needed()) {
            forEachBlendOf<kUse, true, false>(tables, columns, cellTerms, row, codes, fill, store);
        } else {
            forEachBlendOf<kUse, false, false>(tables, columns, cellTerms, row, codes, fill, store);
        }
    } else if (fullChunk) {
        if (ahead.needed()) {
            forEachNearLayerOf<kUse, true, true>(columns, cellTerms, row, codes, fill, store);
        } else {
            forEachNearLayerOf<kUse, false, true>(columns, cellTerms, row, codes, fill, store);
        }
    } else if (ahead.needed()) {
        forEachNearLayerOf<kUse, true, false>(columns, cellTerms, row, codes, fill, store);
    } else {
        forEachNearLayerOf<kUse, false, false>(columns, cellTerms, row, codes, fill, store);
    }
}

template <bool kBothLayers, class Store>
HWY_INLINE void forEachVector(GridMemory& memory, const Columns& columns, const Row& row, const RowCodes& codes,
                              CellTermsUse use, const CodesAhead& ahead, const Store& store) {
    const GridTables& tables = memory.tables;
    CellTerms& kept = memory.cellTerms;
    switch (use) {
        case CellTermsUse::workOut:
            forEachVectorOf<CellTermsUse::workOut, kBothLayers>(tables, columns, kept, row, codes, ahead, store);
            return;
        case CellTermsUse::workOutAndKeep:
            forEachVectorOf<CellTermsUse::workOutAndKeep, kBothLayers>(tables, columns, kept, row, codes, ahead, store);
            return;
        case CellTermsUse::reuse:
            forEachVectorOf<CellTermsUse::reuse, kBothLayers>(tables, columns, kept, row, codes, ahead, store);
            return;
    }
}

// Streams v to p, which is aligned to kStreamAlignment, in pieces of that
// many bytes: each half of a wider vector in turn, taken from the registers.
// A scalable vector's stream needs no more than its lanes' alignment, and a
// single lane is smaller than a piece.
template <class DV>
HWY_INLINE void streamInPieces(DV d, hn::Vec<DV> v, double* p) {
#if HWY_HAVE_SCALABLE || HWY_TARGET == HWY_SCALAR
    hn::Stream(v, d, p);
#else
    if constexpr (hn::MaxLanes(d) * sizeof(double) <= kStreamAlignment) {
        hn::Stream(v, d, p);
    } else {
        const hn::Half<DV> half;
        streamInPieces(half, hn::LowerHalf(half, v), p);
        streamInPieces(half, hn::UpperHalf(half, v), p + hn::Lanes(half));
    }
#endif
}

// A row's last vector, whole where it ends the row; otherwise into the row's
// tail, of which only the row's part is copied out.
template <class Store>
HWY_INLINE void storeLast(const Store& store, std::size_t j, V n) {
    const D d;
    if (j + hn::Lanes(d) == store.width) {
        store.whole(j, n);
    } else {
        hn::Store(sampleOf(n), d, store.tail + j);
        std::memcpy(store.outRow + j, store.tail + j, (store.width - j) * sizeof(double));
    }
}

// Stores the samples of a row's noise values straight into the output row,
// but for its last vector, which may hold fewer columns than lanes: those go
// through `tail`. A struct rather than a lambda, so that it is always inlined
// into the loops.
struct SampleStore {
    static constexpr bool kStreams = false;
    double* outRow;
    double* tail;
    std::size_t width;

    HWY_INLINE void whole(std::size_t j, V n) const { hn::StoreU(sampleOf(n), D(), outRow + j); }
    HWY_INLINE void last(std::size_t j, V n) const { storeLast(*this, j, n); }
};

// The same for a grid of at least kStreamedGridBytes: its whole vectors are
// streamed past the caches, as vectors where the row is aligned to one and
// otherwise, where it is aligned to kStreamAlignment, in pieces.
struct StreamStore {
    static constexpr bool kStreams = true;
    double* outRow;
    double* tail;
    std::size_t width;
    bool vectorsAligned;

    HWY_INLINE void whole(std::size_t j, V n) const {
        const D d;
        if (vectorsAligned) {
            hn::Stream(sampleOf(n), d, outRow + j);
        } else {
            streamInPieces(d, sampleOf(n), outRow + j);
        }
    }
    HWY_INLINE void last(std::size_t j, V n) const { storeLast(*this, j, n); }
};

HWY_INLINE bool alignedTo(const double* p, std::size_t bytes) {
    return reinterpret_cast<std::uintptr_t>(p) % bytes == 0;
}

// Whole z and any other z in functions of their own: each is a loop nest the
// compiler can keep in registers. Returns whether any row was streamed. The
// row driver and the row's code are built into it, for its target: a call
// to each row from a driver built for the baseline, and the row's constants
// loaded again on every call, cost a small grid's rows a tenth of their time.
template <bool kBothLayers>
HWY_NOINLINE HWY_FLATTEN bool sampleRowsOf(GridMemory& memory, const double* ys, std::size_t height, double* out) {
    const std::size_t width = memory.tables.width;
    double* tail = memory.rowSamples.data();
    const std::size_t vectorBytes = hn::Lanes(D()) * sizeof(double);
    // width * height cannot overflow: the sampler has checked the output's size.
    const bool large = width * height * sizeof(double) >= kStreamedGridBytes;
    bool streamed = false;
    forEachRow(memory, ys, height, rowCodesKind(kBothLayers),
               [&](const Columns& columns, std::size_t i, const Row& row, const RowCodes& codes, CellTermsUse use,
                   const CodesAhead& ahead) {
                   double* outRow = out + i * width + columns.first;
                   const bool vectorsAligned = alignedTo(outRow, vectorBytes);
                   // A row that reuses its cell's terms stores a vector every
                   // few operations: streamed in pieces, its stores waited on
                   // the loads of those terms at some distances between the
                   // two in memory, and took twice as long.
                   const bool piecesPay = use != CellTermsUse::reuse;
                   if (large && (vectorsAligned || (piecesPay && alignedTo(outRow, kStreamAlignment)))) {
                       const StreamStore store{outRow, tail, columns.count, vectorsAligned};
                       forEachVector<kBothLayers>(memory, columns, row, codes, use, ahead, store);
                       streamed = true;
                   } else {
                       const SampleStore store{outRow, tail, columns.count};
                       forEachVector<kBothLayers>(memory, columns, row, codes, use, ahead, store);
                   }
               });
    return streamed;
}

std::int64_t sampleRows(GridMemory& memory, const double* ys, std::size_t height, double* out) {
    const bool streamed = memory.tables.wholeZ ? sampleRowsOf<false>(memory, ys, height, out)
                                               : sampleRowsOf<true>(memory, ys, height, out);
    if (streamed) {
        // Streamed stores are ordered by no other store: this one fence puts
        // them all before whatever the caller does next, such as telling
        // another thread that the grid is ready.
        hwy::FlushStream();
    }
    return HWY_TARGET;
}

// fadeCurve in every lane, in its order of operations.
HWY_INLINE V fadeOf(V t) {
    const D d;
    const V a = hn::Mul(hn::Mul(t, t), t);
    const V b = hn::Add(hn::Mul(hn::Sub(hn::Mul(t, hn::Set(d, 6.0)), hn::Set(d, 15.0)), t), hn::Set(d, 10.0));
    return hn::Mul(a, b);
}

// splitAxis's cell for a vector of coordinates and their floors: floor & 255
// inside the signed 32-bit range, and 0 outside it or for a coordinate that
// is not a number. Adding 1.5 * 2^52 to a floor of that range is exact and
// leaves it, in two's complement, in the low bits. (splitAxis's offset is
// coordinate - floor.)
HWY_INLINE VU cellsOf(V coordinates, V floors) {
    const D d;
    const DU du;
    const auto inRange =
        hn::And(hn::Ge(coordinates, hn::Set(d, kLowestFloor)), hn::Lt(coordinates, hn::Set(d, kBeyondHighestFloor)));
    const VU low = hn::BitCast(du, hn::Add(floors, hn::Set(d, 0x1.8p52)));
    return hn::IfThenElseZero(hn::RebindMask(du, inRange), hn::And(low, hn::Set(du, std::uint64_t{255})));
}

// The coordinates of a chunk's columns j to j + lanes - 1, with its padding.
HWY_INLINE V coordinatesAt(const double* xs, const Columns& columns, std::size_t j) {
    const D d;
    if (j + hn::Lanes(d) <= columns.count) {
        return hn::LoadU(d, xs + columns.first + j);
    }
    alignas(64) std::array<double, kMaxLanes> withPadding{};
    for (std::size_t k = 0; k < hn::Lanes(d); ++k) {
        withPadding[k] = xs[columnOf(columns, j + k)];
    }
    return hn::Load(d, withPadding.data());
}

// The columns of a chunk a vector at a time: their offsets, the offsets less
// 1 and their fades, and their cells, which then give their PXs one by one.
void fillColumns(const NoiseGenerator::Table& table, const double* xs, Columns& columns) {
    const D d;
    const DU du;
    const std::size_t padded = paddedWidth(columns.count);
    for (std::size_t j = 0; j < padded; j += hn::Lanes(d)) {
        const V coordinates = coordinatesAt(xs, columns, j);
        const V floors = hn::Floor(coordinates);
        const V offsets = hn::Sub(coordinates, floors);
        hn::Store(offsets, d, columns.x.data() + j);
        hn::Store(hn::Sub(offsets, hn::Set(d, 1.0)), d, columns.x1.data() + j);
        hn::Store(fadeOf(offsets), d, columns.u.data() + j);
        hn::Store(cellsOf(coordinates, floors), du, columns.PXs.data() + j);
    }
    for (std::size_t j = 0; j < padded; ++j) {
        columns.PXs[j] = cellEntries(table, static_cast<std::uint32_t>(columns.PXs[j]));
    }
}

GridRows rowsOnTarget() { return {hn::Lanes(D()), &sampleRows, &fillColumns}; }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace perlin::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace perlin::detail {

HWY_EXPORT(rowsOnTarget);

std::vector<SimdTarget> simdTargets() {
    std::vector<SimdTarget> targets;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        targets.push_back({hwy::TargetName(target), target});
    }
    return targets;
}

GridRows simdRows([[maybe_unused]] std::int64_t target) {
#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
    // One target compiled: Highway makes no table to choose from.
    return HWY_STATIC_DISPATCH(rowsOnTarget)();
#else
    // The index of `target` in the dispatch table, from a choice of our own:
    // the program's choice, which dispatch follows, is left alone.
    hwy::ChosenTarget only;
    only.Update(target);
    return HWY_DISPATCH_TABLE(rowsOnTarget)[only.GetIndex()]();
#endif
}

}  // namespace perlin::detail
#endif  // HWY_ONCE
