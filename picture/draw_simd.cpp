// The row of samples on every SIMD target Highway compiles, each in its own
// namespace, dispatched once per picture. The quantities that stay the same
// along a row or down a column come from draw_tables.cpp; this file does the
// per-pixel part of `sample` a vector of columns at a time, in the same order
// of operations, each lane as the scalar row does it.
#include "picture/draw_simd.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "picture/draw_tables.h"
#include "picture/picture.h"

// Everything this file needs is included above: the target regions below then
// hold only this file's own functions, so no header's inline function gets a
// copy compiled for AVX that the linker could pick for the baseline.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/draw_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace draw_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most 8 doubles a vector, the most x86 has: on wider SVE machines the
// capped vector keeps the overlap at a row's end small.
using D = hn::CappedTag<double, 8>;
using DU = hn::RebindToUnsigned<D>;
using DI32 = hn::Rebind<std::int32_t, D>;
using DU32 = hn::Rebind<std::uint32_t, D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;

// The coefficient in the 16-bit field at `kShift` from the top, as a double.
// The bottom field needs no mask: the shift brings in zeros below it.
template <int kShift>
HWY_INLINE V coefficient(VU code) {
    const DU du;
    const D d;
    if constexpr (kShift == 48) {
        return hn::BitCast(d, hn::ShiftLeft<kShift>(code));
    } else {
        return hn::BitCast(d, hn::And(hn::ShiftLeft<kShift>(code), hn::Set(du, kTopField)));
    }
}

// interpolate: the difference, then the product, then the sum.
HWY_INLINE V interpolate(V t, V a, V b) { return hn::Add(hn::Mul(hn::Sub(b, a), t), a); }

// sampleRowScalar for a vector of columns from `j` on.
HWY_INLINE V sampleColumns(const Columns& columns, const Row& row, const RowCodes& codes, std::size_t j) {
    const D d;
    const DU du;
    const V x = hn::LoadU(d, columns.x.data() + j);
    const V x1 = hn::LoadU(d, columns.x1.data() + j);
    const V u = hn::LoadU(d, columns.u.data() + j);
    const V y = hn::Set(d, row.y);
    const V y1 = hn::Set(d, row.y1);
    const VU left = hn::LoadU(du, codes.left.data() + j);
    const VU right = hn::LoadU(du, codes.right.data() + j);
    // A code's fields from the top: the x and y coefficients of the corner in
    // this row, then those of the corner in the next row. Each gradient is the
    // exact product of a coefficient 1, -1 or 0 with an offset, plus the
    // other: one rounded sum, as in the scalar row.
    const V g000 = hn::Add(hn::Mul(coefficient<0>(left), x), hn::Mul(coefficient<16>(left), y));
    const V g010 = hn::Add(hn::Mul(coefficient<32>(left), x), hn::Mul(coefficient<48>(left), y1));
    const V g100 = hn::Add(hn::Mul(coefficient<0>(right), x1), hn::Mul(coefficient<16>(right), y));
    const V g110 = hn::Add(hn::Mul(coefficient<32>(right), x1), hn::Mul(coefficient<48>(right), y1));
    const V n = interpolate(hn::Set(d, row.v), interpolate(u, g000, g100), interpolate(u, g010, g110));
    // (n + 1) / 2: halving is exact in binary, so a product with 0.5 is the
    // same real number as the quotient and rounds to the same double.
    return hn::Mul(hn::Add(n, hn::Set(d, 1.0)), hn::Set(d, 0.5));
}

// Calls store(j, samples) for each vector of columns, and alongside(j, n)
// for the same n columns, scalar work that the vector work leaves ports for.
// When the lanes do not divide the width, the last vector overlaps the one
// before: the same columns give the same values.
template <class Store, class Alongside>
HWY_INLINE void forEachVector(const Columns& columns, const Row& row, const RowCodes& codes, Store&& store,
                              Alongside&& alongside) {
    const std::size_t lanes = hn::Lanes(D());
    for (std::size_t j = 0;; j += lanes) {
        const std::size_t at = std::min(j, kPictureWidth - lanes);
        alongside(at, lanes);
        store(at, sampleColumns(columns, row, codes, at));
        if (at + lanes >= kPictureWidth) {
            return;
        }
    }
}

// Calls sink(i, row, codes, alongside) for each row, where alongside fills
// the next row's codes while this row is sampled, when the next row lies in
// another cell; rows in the same cell keep the codes they have.
template <class RowSink>
HWY_INLINE void forEachRow(const PictureTables& tables, RowSink&& sink) {
    std::array<RowCodes, 2> buffers;
    RowCodes* current = &buffers[0];
    RowCodes* next = &buffers[1];
    current->cell = kNoCell;
    Row row = rowAt(tables.parameters, 0);
    fillRowCodes(tables, row.cell, *current);
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        const Row nextRow = i + 1 < kPictureHeight ? rowAt(tables.parameters, i + 1) : row;
        if (nextRow.cell == current->cell) {
            sink(i, row, *current, [](std::size_t, std::size_t) {});
        } else {
            sink(i, row, *current,
                 [&](std::size_t j, std::size_t count) { fillCodeColumns(tables, nextRow.cell, *next, j, count); });
            next->cell = nextRow.cell;
            std::swap(current, next);
        }
        row = nextRow;
    }
}

// greyLevel's s * 255 truncated, before its low 8 bits are taken: finite
// coordinates give s in [0, 1], so this lies well inside 32 bits, where the
// conversion is exact (out-of-range clamping never comes into play).
HWY_INLINE hn::Vec<DI32> scaledGrey(V s) { return hn::DemoteTo(DI32(), hn::Mul(s, hn::Set(D(), 255.0))); }

std::int64_t drawPixelsOnTarget(const PictureTables& tables, const GreyPixels& greys, PixelRows rows) {
    if (const std::optional<EvenSteps> steps = evenSteps(greys)) {
        // The pixel values are base + grey * step, computed instead of looked up.
        const DU32 du32;
        const auto base = hn::Set(du32, steps->base);
        const auto step = hn::Set(du32, steps->step);
        const auto lowByte = hn::Set(du32, 0xFFu);
        forEachRow(tables, [&](std::uint32_t i, const Row& row, const RowCodes& codes, auto&& alongside) {
            std::uint32_t* out = rowPixels(rows, i);
            const auto store = [&](std::size_t j, V s) {
                const auto grey = hn::And(hn::BitCast(du32, scaledGrey(s)), lowByte);
                hn::StoreU(hn::Add(hn::Mul(grey, step), base), du32, out + j);
            };
            forEachVector(tables.columns, row, codes, store, alongside);
        });
        return HWY_TARGET;
    }
    const DI32 di32;
    alignas(64) std::array<std::int32_t, kPictureWidth> scaled;
    forEachRow(tables, [&](std::uint32_t i, const Row& row, const RowCodes& codes, auto&& alongside) {
        const auto store = [&](std::size_t j, V s) { hn::StoreU(scaledGrey(s), di32, scaled.data() + j); };
        forEachVector(tables.columns, row, codes, store, alongside);
        std::uint32_t* out = rowPixels(rows, i);
        for (std::size_t j = 0; j < kPictureWidth; ++j) {
            out[j] = greys[static_cast<std::uint8_t>(scaled[j] & 0xFF)];
        }
    });
    return HWY_TARGET;
}

std::int64_t sampleRowsOnTarget(const PictureTables& tables, double* samples) {
    const D d;
    forEachRow(tables, [&](std::uint32_t i, const Row& row, const RowCodes& codes, auto&& alongside) {
        double* out = samples + std::size_t{i} * kPictureWidth;
        forEachVector(
            tables.columns, row, codes, [&](std::size_t j, V s) { hn::StoreU(s, d, out + j); }, alongside);
    });
    return HWY_TARGET;
}

std::size_t lanesOnTarget() { return hn::Lanes(D()); }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace draw_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace draw_detail {

HWY_EXPORT(drawPixelsOnTarget);
HWY_EXPORT(sampleRowsOnTarget);
HWY_EXPORT(lanesOnTarget);

namespace {

// Runs `call` with dispatch limited to `target` (Highway's way of running
// every target in one process), then lets dispatch pick the best again.
template <class Call>
auto onTarget(std::int64_t target, Call&& call) {
    hwy::SetSupportedTargetsForTest(target);
    const auto result = call();
    hwy::SetSupportedTargetsForTest(0);
    return result;
}

}  // namespace

std::vector<SimdTarget> simdTargets() {
    std::vector<SimdTarget> targets;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const std::size_t lanes = onTarget(target, [] { return HWY_DYNAMIC_DISPATCH(lanesOnTarget)(); });
        targets.push_back({hwy::TargetName(target), target, lanes});
    }
    return targets;
}

std::int64_t widestVectorTarget() {
    const std::int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    const std::int64_t best = targets & -targets;
    return onTarget(best, [] { return HWY_DYNAMIC_DISPATCH(lanesOnTarget)(); }) > 1 ? best : 0;
}

std::int64_t drawPixelsSimd(std::int64_t target, const PictureTables& tables, const GreyPixels& greys, PixelRows rows) {
    const auto draw = [&] { return HWY_DYNAMIC_DISPATCH(drawPixelsOnTarget)(tables, greys, rows); };
    return target == 0 ? draw() : onTarget(target, draw);
}

std::int64_t sampleRowsSimd(std::int64_t target, const PictureTables& tables, double* samples) {
    const auto sample = [&] { return HWY_DYNAMIC_DISPATCH(sampleRowsOnTarget)(tables, samples); };
    return target == 0 ? sample() : onTarget(target, sample);
}

}  // namespace draw_detail
#endif  // HWY_ONCE
