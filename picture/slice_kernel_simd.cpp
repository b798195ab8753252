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

// xTerm for the columns j to j + lanes - 1, the field kField of each code.
template <XTermsUse kUse, CodeField kField>
HWY_INLINE V xTerm(VU code, const XTermColumns& offsets, XTermColumns& kept, std::size_t j) {
    const D d;
    if constexpr (kUse == XTermsUse::reuse) {
        return hn::Load(d, kept.data() + j);
    } else {
        const V term = hn::Mul(unpackField<kField>(code), hn::Load(d, offsets.data() + j));
        if constexpr (kUse == XTermsUse::workOutAndKeep) {
            hn::Store(term, d, kept.data() + j);
        }
        return term;
    }
}

// sampleAt for the columns j to j + lanes - 1 in two parts, with the row's y,
// y - 1 and v in every lane (set once a row; SVE vectors cannot be members of
// a struct). The first interpolates by u along the cell's edge at y (kAtY1
// false: g000 to g100) or at y - 1 (g010 to g110); each gradient's product is
// exact (a coefficient 1, -1 or 0 times an offset), so it is one rounded sum,
// as in sampleAt.
template <XTermsUse kUse, bool kAtY1>
HWY_INLINE V edgeAt(const Columns& columns, XTerms& xTerms, std::size_t j, V y, const RowCodes& codes) {
    const D d;
    const DU du;
    // codes[A] and codes[B]: the coefficients of the corners AA, AB and BA, BB.
    const VU A = hn::Load(du, codes.ofA.data() + j);
    const VU B = hn::Load(du, codes.ofB.data() + j);
    constexpr CodeField kGx = kAtY1 ? CodeField::gxB : CodeField::gxA;
    constexpr CodeField kGy = kAtY1 ? CodeField::gyB : CodeField::gyA;
    const V g0 =
        hn::Add(xTerm<kUse, kGx>(A, columns.x, kAtY1 ? xTerms.g010 : xTerms.g000, j), hn::Mul(unpackField<kGy>(A), y));
    const V g1 =
        hn::Add(xTerm<kUse, kGx>(B, columns.x1, kAtY1 ? xTerms.g110 : xTerms.g100, j), hn::Mul(unpackField<kGy>(B), y));
    return interpolate(hn::Load(d, columns.u.data() + j), g0, g1);
}

// The second part: interpolates by v between the edges, then (n + 1) / 2.
// Halving is exact in binary, so a product with 0.5 is the same real number
// as the quotient and rounds to the same double.
HWY_INLINE V sampleOf(V v, V edgeY, V edgeY1) {
    const D d;
    const V nearLayer = interpolate(v, edgeY, edgeY1);
    return hn::Mul(hn::Add(nearLayer, hn::Set(d, 1.0)), hn::Set(d, 0.5));
}

// Calls store(j, s) for each vector of columns of the row, filling the same
// columns of `ahead` alongside when the next row needs codes of its own. Each
// vector's edges are interpolated one vector ahead of its sample: the two
// halves of the long chain of dependent operations then run side by side.
template <XTermsUse kUse, bool kFill, class Store>
HWY_INLINE void forEachVectorOf(const Columns& columns, XTerms& xTerms, const Row& row, const RowCodes& codes,
                                const CodesAhead& ahead, Store&& store) {
    const D d;
    const V y = hn::Set(d, row.y);
    const V y1 = hn::Set(d, row.y1);
    const V v = hn::Set(d, row.v);
    const std::size_t lanes = hn::Lanes(d);
    V edgeY = edgeAt<kUse, false>(columns, xTerms, 0, y, codes);
    V edgeY1 = edgeAt<kUse, true>(columns, xTerms, 0, y1, codes);
    for (std::size_t j = lanes; j < kPictureWidth; j += lanes) {
        if constexpr (kFill) {
            ahead.fill(j - lanes, lanes);
        }
        const V nextEdgeY = edgeAt<kUse, false>(columns, xTerms, j, y, codes);
        const V nextEdgeY1 = edgeAt<kUse, true>(columns, xTerms, j, y1, codes);
        store(j - lanes, sampleOf(v, edgeY, edgeY1));
        edgeY = nextEdgeY;
        edgeY1 = nextEdgeY1;
    }
    if constexpr (kFill) {
        ahead.fill(kPictureWidth - lanes, lanes);
    }
    store(kPictureWidth - lanes, sampleOf(v, edgeY, edgeY1));
}

template <XTermsUse kUse, class Store>
HWY_INLINE void forEachVectorOf(const Columns& columns, XTerms& xTerms, const Row& row, const RowCodes& codes,
                                const CodesAhead& ahead, Store&& store) {
    if (ahead.needed()) {
        // A copy the row's stores cannot change, so its pointers stay in registers.
        const CodesAhead fill = ahead;
        forEachVectorOf<kUse, true>(columns, xTerms, row, codes, fill, store);
    } else {
        forEachVectorOf<kUse, false>(columns, xTerms, row, codes, ahead, store);
    }
}

template <class Store>
HWY_INLINE void forEachVector(SliceMemory& memory, const Row& row, const RowCodes& codes, XTermsUse use,
                              const CodesAhead& ahead, Store&& store) {
    const Columns& columns = memory.tables.columns;
    switch (use) {
        case XTermsUse::workOut:
            forEachVectorOf<XTermsUse::workOut>(columns, memory.xTerms, row, codes, ahead, store);
            return;
        case XTermsUse::workOutAndKeep:
            forEachVectorOf<XTermsUse::workOutAndKeep>(columns, memory.xTerms, row, codes, ahead, store);
            return;
        case XTermsUse::reuse:
            forEachVectorOf<XTermsUse::reuse>(columns, memory.xTerms, row, codes, ahead, store);
            return;
    }
}

// greyLevel's s * 255 truncated, before its low 8 bits are taken: finite
// coordinates give s in [0, 1], so this lies well inside 32 bits, where the
// conversion is exact (out-of-range clamping never comes into play).
HWY_INLINE hn::Vec<DI32> scaledGrey(V s) { return hn::DemoteTo(DI32(), hn::Mul(s, hn::Set(D(), 255.0))); }

// The pixel values of a row's samples, base + grey * step. Its own function,
// with the steps as plain values: set in its registers here, the constants
// are not loaded again for every vector, as they would be through pointers
// that the row's stores might alias.
HWY_INLINE void storeEvenPixels(const double* samples, EvenSteps steps, std::uint32_t* out) {
    const DU32 du32;
    const auto base = hn::Set(du32, steps.base);
    const auto step = hn::Set(du32, steps.step);
    const auto lowByte = hn::Set(du32, 0xFFu);
    for (std::size_t j = 0; j < kPictureWidth; j += hn::Lanes(D())) {
        const auto grey = hn::And(hn::BitCast(du32, scaledGrey(hn::Load(D(), samples + j))), lowByte);
        hn::StoreU(hn::Add(hn::Mul(grey, step), base), du32, out + j);
    }
}

std::int64_t drawRows(SliceMemory& memory, const GreyPixels& greys, PixelRows rows) {
    if (const std::optional<EvenSteps> steps = evenSteps(greys)) {
        // The pixel values are computed instead of looked up. The row's
        // samples first, then their pixels: two short chains of dependent
        // operations instead of one long one leave the processor more columns
        // to work on at once.
        double* samples = memory.rowSamples.data();
        const EvenSteps even = *steps;
        forEachRow(memory, [&](std::uint32_t i, const Row& row, const RowCodes& codes, XTermsUse use,
                               const CodesAhead& ahead) {
            forEachVector(memory, row, codes, use, ahead, [&](std::size_t j, V s) { hn::Store(s, D(), samples + j); });
            storeEvenPixels(samples, even, rowPixels(rows, i));
        });
        return HWY_TARGET;
    }
    std::int32_t* scaled = memory.scaledGreys.data();
    forEachRow(memory,
               [&](std::uint32_t i, const Row& row, const RowCodes& codes, XTermsUse use, const CodesAhead& ahead) {
                   forEachVector(memory, row, codes, use, ahead,
                                 [&](std::size_t j, V s) { hn::Store(scaledGrey(s), DI32(), scaled + j); });
                   std::uint32_t* out = rowPixels(rows, i);
                   for (std::size_t j = 0; j < kPictureWidth; ++j) {
                       out[j] = greys[static_cast<std::uint8_t>(scaled[j] & 0xFF)];
                   }
               });
    return HWY_TARGET;
}

std::int64_t sampleRows(SliceMemory& memory, double* samples) {
    forEachRow(
        memory, [&](std::uint32_t i, const Row& row, const RowCodes& codes, XTermsUse use, const CodesAhead& ahead) {
            double* out = samples + std::size_t{i} * kPictureWidth;
            forEachVector(memory, row, codes, use, ahead, [&](std::size_t j, V s) { hn::StoreU(s, D(), out + j); });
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
