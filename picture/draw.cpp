#include "picture/draw.h"

#include <algorithm>
#include <array>

#include "picture/draw_tables.h"
#if PERLIN_HAVE_HIGHWAY
#include "picture/draw_simd.h"
#endif

namespace {

using draw_detail::PictureTables;

constexpr std::int64_t kScalar = 0;

// The plain loop over the hoisted quantities, a row at a time.
template <class Sink>
void scalarRows(const PictureTables& tables, Sink&& sink) {
    draw_detail::RowCodes codes;
    codes.cell = draw_detail::kNoCell;
    std::array<double, kPictureWidth> s;
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        const draw_detail::Row row = draw_detail::rowAt(tables.parameters, i);
        draw_detail::fillRowCodes(tables, row.cell, codes);
        draw_detail::sampleRowScalar(tables.columns, row, codes, s.data());
        sink(i, s.data());
    }
}

std::int64_t drawScalar(const PictureTables& tables, const GreyPixels& greys, PixelRows rows) {
    scalarRows(tables, [&](std::uint32_t i, const double* s) {
        draw_detail::pixelRow(s, greys, draw_detail::rowPixels(rows, i));
    });
    return kScalar;
}

std::int64_t sampleScalar(const PictureTables& tables, double* samples) {
    scalarRows(tables, [samples](std::uint32_t i, const double* s) {
        std::copy(s, s + kPictureWidth, samples + std::size_t{i} * kPictureWidth);
    });
    return kScalar;
}

}  // namespace

std::vector<DrawPath> drawPaths() {
    std::vector<DrawPath> paths;
#if PERLIN_HAVE_HIGHWAY
    for (const draw_detail::SimdTarget& t : draw_detail::simdTargets()) {
        paths.push_back({t.name, t.target, t.lanes});
    }
#endif
    // Among paths of one lane the plain loop comes first: it is faster than a
    // one-lane SIMD target, which is kept to be tested and measured.
    paths.push_back({"scalar", kScalar, 1});
    std::stable_sort(paths.begin(), paths.end(), [](const DrawPath& a, const DrawPath& b) {
        return a.lanes != b.lanes ? a.lanes > b.lanes : a.target == kScalar && b.target != kScalar;
    });
    return paths;
}

std::int64_t drawPixelsWith([[maybe_unused]] const DrawPath& path, const NoiseGenerator& pn,
                            const Parameters& parameters, const GreyPixels& greys, PixelRows rows) {
    PictureTables tables;
    draw_detail::prepareTables(pn, parameters, tables);
#if PERLIN_HAVE_HIGHWAY
    if (path.target != kScalar) {
        return draw_detail::drawPixelsSimd(path.target, tables, greys, rows);
    }
#endif
    return drawScalar(tables, greys, rows);
}

std::int64_t sampleRowsWith([[maybe_unused]] const DrawPath& path, const NoiseGenerator& pn,
                            const Parameters& parameters, double* samples) {
    PictureTables tables;
    draw_detail::prepareTables(pn, parameters, tables);
#if PERLIN_HAVE_HIGHWAY
    if (path.target != kScalar) {
        return draw_detail::sampleRowsSimd(path.target, tables, samples);
    }
#endif
    return sampleScalar(tables, samples);
}

void drawPixels(const NoiseGenerator& pn, const Parameters& parameters, const GreyPixels& greys, PixelRows rows) {
    PictureTables tables;
    draw_detail::prepareTables(pn, parameters, tables);
#if PERLIN_HAVE_HIGHWAY
    // Looked up once: the processor does not change while the program runs.
    // Dispatch then goes to that best target.
    static const std::int64_t widest = draw_detail::widestVectorTarget();
    if (widest != kScalar) {
        draw_detail::drawPixelsSimd(0, tables, greys, rows);
        return;
    }
#endif
    drawScalar(tables, greys, rows);
}
