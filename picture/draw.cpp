#include "picture/draw.h"

#include <array>

#include "picture/draw_tables.h"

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

std::vector<DrawPath> drawPaths() { return {{"scalar", kScalar}}; }

std::int64_t drawPixelsWith(const DrawPath& /*path*/, const NoiseGenerator& pn, const Parameters& parameters,
                            const GreyPixels& greys, PixelRows rows) {
    PictureTables tables;
    draw_detail::prepareTables(pn, parameters, tables);
    return drawScalar(tables, greys, rows);
}

void drawPixels(const NoiseGenerator& pn, const Parameters& parameters, const GreyPixels& greys, PixelRows rows) {
    drawPixelsWith(DrawPath{}, pn, parameters, greys, rows);
}

std::int64_t sampleRowsWith(const DrawPath& /*path*/, const NoiseGenerator& pn, const Parameters& parameters,
                            double* samples) {
    PictureTables tables;
    draw_detail::prepareTables(pn, parameters, tables);
    return sampleScalar(tables, samples);
}
