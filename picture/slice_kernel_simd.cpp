// The slice kernel's rows a vector of columns at a time, on every SIMD target
// Highway compiles, each in its own namespace. Each lane computes what
// sampleAt does for its column, in the same order of operations.
#include "picture/slice_kernel_simd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "picture/picture.h"
#include "picture/slice_kernel.h"

// Everything this file needs is included above: the target regions below then
// hold only this file's own functions, so no header's inline function gets a
// copy compiled for AVX that the linker could pick for the baseline.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/slice_kernel_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace slice_kernel {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most 8 doubles a vector, the most x86 has. Highway's vectors hold a power
// of two lanes, so every vector width divides a row: no row has a tail.
constexpr std::size_t kMaxLanes = 8;
static_assert(kPictureWidth % kMaxLanes == 0, "a row must be a whole number of vectors of every width");

using D = hn::CappedTag<double, kMaxLanes>;
using DU = hn::RebindToUnsigned<D>;
using DI32 = hn::Rebind<std::int32_t, D>;
using DU32 = hn::Rebind<std::uint32_t, D>;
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

// gradientAt for the columns j to j + lanes - 1, the fields kGx and kGy of
// each code, with the row's y or y - 1 in every lane.
template <CellTermsUse kUse, CodeField kGx, CodeField kGy>
HWY_INLINE V gradientAt(VU code, const ColumnValues& offsets, V offset, ColumnValues& keptX, ColumnValues& keptY,
                        std::size_t j) {
    const V xTerm =
        cellTerm<kUse>(keptX, j, [&] { return hn::Mul(unpackField<kGx>(code), hn::Load(D(), offsets.data() + j)); });
    return hn::Add(xTerm, hn::Mul(cellTerm<kUse>(keptY, j, [&] { return unpackField<kGy>(code); }), offset));
}

// sampleAt for the columns j to j + lanes - 1 in two parts, with the row's y,
// y - 1 and v in every lane (set once a row; SVE vectors cannot be members of
// a struct). The first interpolates by u along the cell's edge at y (kAtY1
// false: g000 to g100) or at y - 1 (g010 to g110); each gradient's product is
// exact (a coefficient 1, -1 or 0 times an offset), so it is one rounded sum,
// as in sampleAt.
template <CellTermsUse kUse, bool kAtY1>
HWY_INLINE V edgeAt(const Columns& columns, CellTerms& kept, std::size_t j, V y, const RowCodes& codes) {
    const D d;
    const DU du;
    // codes[A] and codes[B]: the coefficients of the corners AA, AB and BA, BB.
    // A row that reuses its cell's terms needs neither.
    const VU A = hn::Load(du, codes.ofA.data() + j);
    const VU B = hn::Load(du, codes.ofB.data() + j);
    constexpr CodeField kGx = kAtY1 ? CodeField::gxB : CodeField::gxA;
    constexpr CodeField kGy = kAtY1 ? CodeField::gyB : CodeField::gyA;
    const V g0 =
        gradientAt<kUse, kGx, kGy>(A, columns.x, y, kAtY1 ? kept.g010 : kept.g000, kAtY1 ? kept.gy010 : kept.gy000, j);
    const V g1 =
        gradientAt<kUse, kGx, kGy>(B, columns.x1, y, kAtY1 ? kept.g110 : kept.g100, kAtY1 ? kept.gy110 : kept.gy100, j);
    return interpolate(hn::Load(d, columns.u.data() + j), g0, g1);
}

// The second part: interpolates by v between the edges, giving the near layer.
HWY_INLINE V nearLayerOf(V v, V edgeY, V edgeY1) { return interpolate(v, edgeY, edgeY1); }

// The sample of a near layer n, (n + 1) / 2. Halving is exact in binary, so a
// product with 0.5 is the same real number as the quotient and rounds to the
// same double.
HWY_INLINE V sampleOf(V nearLayer) {
    const D d;
    return hn::Mul(hn::Add(nearLayer, hn::Set(d, 1.0)), hn::Set(d, 0.5));
}

// Calls store(j, n) with the near layer n of each vector of columns of the
// row, filling the same columns of `ahead` alongside when the next row needs
// codes of its own. Each vector's edges are interpolated one vector ahead of
// its near layer: the two halves of the long chain of dependent operations
// then run side by side.
template <CellTermsUse kUse, bool kFill, class Store>
HWY_INLINE void forEachVectorOf(const Columns& columns, CellTerms& cellTerms, const Row& row, const RowCodes& codes,
                                const CodesAhead& ahead, Store&& store) {
    const D d;
    const V y = hn::Set(d, row.y);
    const V y1 = hn::Set(d, row.y1);
    const V v = hn::Set(d, row.v);
    const std::size_t lanes = hn::Lanes(d);
    V edgeY = edgeAt<kUse, false>(columns, cellTerms, 0, y, codes);
    V edgeY1 = edgeAt<kUse, true>(columns, cellTerms, 0, y1, codes);
    for (std::size_t j = lanes; j < kPictureWidth; j += lanes) {
        if constexpr (kFill) {
            ahead.fill(j - lanes, lanes);
        }
        const V nextEdgeY = edgeAt<kUse, false>(columns, cellTerms, j, y, codes);
        const V nextEdgeY1 = edgeAt<kUse, true>(columns, cellTerms, j, y1, codes);
        store(j - lanes, nearLayerOf(v, edgeY, edgeY1));
        edgeY = nextEdgeY;
        edgeY1 = nextEdgeY1;
    }
    if constexpr (kFill) {
        ahead.fill(kPictureWidth - lanes, lanes);
    }
    store(kPictureWidth - lanes, nearLayerOf(v, edgeY, edgeY1));
}

template <CellTermsUse kUse, class Store>
HWY_INLINE void forEachVectorOf(const Columns& columns, CellTerms& cellTerms, const Row& row, const RowCodes& codes,
                                const CodesAhead& ahead, Store&& store) {
    if (ahead.needed()) {
        // A copy the row's stores cannot change, so its pointers stay in registers.
        const CodesAhead fill = ahead;
        forEachVectorOf<kUse, true>(columns, cellTerms, row, codes, fill, store);
    } else {
        forEachVectorOf<kUse, false>(columns, cellTerms, row, codes, ahead, store);
    }
}

template <class Store>
HWY_INLINE void forEachVector(SliceMemory& memory, const Row& row, const RowCodes& codes, CellTermsUse use,
                              const CodesAhead& ahead, Store&& store) {
    const Columns& columns = memory.tables.columns;
    switch (use) {
        case CellTermsUse::workOut:
            forEachVectorOf<CellTermsUse::workOut>(columns, memory.cellTerms, row, codes, ahead, store);
            return;
        case CellTermsUse::workOutAndKeep:
            forEachVectorOf<CellTermsUse::workOutAndKeep>(columns, memory.cellTerms, row, codes, ahead, store);
            return;
        case CellTermsUse::reuse:
            forEachVectorOf<CellTermsUse::reuse>(columns, memory.cellTerms, row, codes, ahead, store);
            return;
    }
}

// greyLevel's s * 255 truncated, before its low 8 bits are taken, from the
// near layer n as (n + 1) * 127.5: s = (n + 1) / 2 only halves n + 1, exactly,
// so s * 255 is the same real number and rounds to the same double. Finite
// coordinates give s in [0, 1], so this lies well inside 32 bits, where the
// conversion is exact (out-of-range clamping never comes into play).
HWY_INLINE hn::Vec<DI32> scaledGrey(V nearLayer) {
    const D d;
    return hn::DemoteTo(DI32(), hn::Mul(hn::Add(nearLayer, hn::Set(d, 1.0)), hn::Set(d, 127.5)));
}

// The pixel values of a row's near layers, base + grey * step. Its own
// function, with the steps as plain values: set in its registers here, the
// constants are not loaded again for every vector, as they would be through
// pointers that the row's stores might alias. The grey levels of two vectors
// fill one vector of pixels, where the target has vectors twice as wide.
HWY_INLINE void storeEvenPixels(const double* nearLayers, EvenSteps steps, std::uint32_t* out) {
    const std::size_t lanes = hn::Lanes(D());
#if HWY_TARGET == HWY_SCALAR
    const DU32 du32;
    const auto greysAt = [&](std::size_t j) { return hn::BitCast(du32, scaledGrey(hn::Load(D(), nearLayers + j))); };
    const std::size_t perVector = lanes;
#else
    const hn::Twice<DU32> du32;
    const auto greysAt = [&](std::size_t j) {
        const DU32 half;
        return hn::Combine(du32, hn::BitCast(half, scaledGrey(hn::Load(D(), nearLayers + j + lanes))),
                           hn::BitCast(half, scaledGrey(hn::Load(D(), nearLayers + j))));
    };
    const std::size_t perVector = 2 * lanes;
#endif
    const auto base = hn::Set(du32, steps.base);
    const auto step = hn::Set(du32, steps.step);
    const auto lowByte = hn::Set(du32, 0xFFu);
    for (std::size_t j = 0; j < kPictureWidth; j += perVector) {
        hn::StoreU(hn::Add(hn::Mul(hn::And(greysAt(j), lowByte), step), base), du32, out + j);
    }
}

std::int64_t drawRows(SliceMemory& memory, const GreyPixels& greys, PixelRows rows) {
    if (const std::optional<EvenSteps> steps = evenSteps(greys)) {
        // The pixel values are computed instead of looked up. The row's near
        // layers first, then their pixels: two short chains of dependent
        // operations instead of one long one leave the processor more columns
        // to work on at once.
        double* nearLayers = memory.rowValues.data();
        const EvenSteps even = *steps;
        forEachRow(memory, [&](std::uint32_t i, const Row& row, const RowCodes& codes, CellTermsUse use,
                               const CodesAhead& ahead) {
            forEachVector(memory, row, codes, use, ahead,
                          [&](std::size_t j, V n) { hn::Store(n, D(), nearLayers + j); });
            storeEvenPixels(nearLayers, even, rowPixels(rows, i));
        });
        return HWY_TARGET;
    }
    std::int32_t* scaled = memory.scaledGreys.data();
    forEachRow(memory,
               [&](std::uint32_t i, const Row& row, const RowCodes& codes, CellTermsUse use, const CodesAhead& ahead) {
                   forEachVector(memory, row, codes, use, ahead,
                                 [&](std::size_t j, V n) { hn::Store(scaledGrey(n), DI32(), scaled + j); });
                   std::uint32_t* out = rowPixels(rows, i);
                   for (std::size_t j = 0; j < kPictureWidth; ++j) {
                       out[j] = greys[static_cast<std::uint8_t>(scaled[j] & 0xFF)];
                   }
               });
    return HWY_TARGET;
}

std::int64_t sampleRows(SliceMemory& memory, double* samples) {
    forEachRow(memory,
               [&](std::uint32_t i, const Row& row, const RowCodes& codes, CellTermsUse use, const CodesAhead& ahead) {
                   double* out = samples + std::size_t{i} * kPictureWidth;
                   forEachVector(memory, row, codes, use, ahead,
                                 [&](std::size_t j, V n) { hn::StoreU(sampleOf(n), D(), out + j); });
               });
    return HWY_TARGET;
}

SliceRows rowsOnTarget() { return {hn::Lanes(D()), &drawRows, &sampleRows}; }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace slice_kernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace slice_kernel {

HWY_EXPORT(rowsOnTarget);

std::vector<SimdTarget> simdTargets() {
    std::vector<SimdTarget> targets;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        targets.push_back({hwy::TargetName(target), target});
    }
    return targets;
}

SliceRows simdRows([[maybe_unused]] std::int64_t target) {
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

}  // namespace slice_kernel
#endif  // HWY_ONCE
