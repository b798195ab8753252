#include "picture/draw_tables.h"

#include <cstring>

namespace draw_detail {

namespace {

constexpr int kFieldBits = 16;
constexpr int kDoubleBits = 64;
// Where the x field of each corner of a code starts, its y field just below.
constexpr int kSameRowCorner = 48;
constexpr int kNextRowCorner = 16;

// The top 16 bits of a gradient coefficient (1, -1 or 0).
CornerCode topField(double coefficient) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &coefficient, sizeof bits);
    return bits >> (kDoubleBits - kFieldBits);
}

// The coefficients `sample`'s gradient takes for hash h (its own tables), in
// the x field at `shift` and the y field after it.
CornerCode corner(std::int32_t hash, int shift) {
    const auto h = static_cast<std::size_t>(hash & 15);
    const CornerCode x = topField(noise_detail::kGradientX[h]);
    const CornerCode y = topField(noise_detail::kGradientY[h]);
    return x << shift | y << (shift - kFieldBits);
}

double coefficient(CornerCode code, int shift) {
    const std::uint64_t bits = (code << shift) & kTopField;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void prepareTables(const NoiseGenerator& pn, const Parameters& parameters, PictureTables& tables) {
    const NoiseGenerator::Table& P = pn.entries();
    const auto entry = [&P](std::uint32_t i) { return static_cast<std::uint32_t>(P[i]); };
    Columns& columns = tables.columns;
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        // The same two operations samplePicture does, so the same x.
        const double x = static_cast<double>(j) / static_cast<double>(kPictureWidth);
        const noise_detail::Axis split = noise_detail::splitAxis(static_cast<double>(parameters.ax) * x);
        columns.x[j] = split.offset;
        columns.x1[j] = split.offset - 1;
        columns.u[j] = NoiseGenerator::fadeCurve(split.offset);
        columns.px[j] = entry(split.cell);
        columns.px1[j] = entry(split.cell + 1);
    }
    // e is a whole number: its offset is 0 and its fade w is 0, so `sample`
    // returns the near layer alone, and each gradient's z term is 0 times a
    // coefficient. Only the cell Z is left to use.
    const std::uint32_t Z = noise_detail::splitAxis(static_cast<double>(parameters.e)).cell;
    for (std::uint32_t a = 0; a < tables.codes.size(); ++a) {
        const auto sameRow = static_cast<std::int32_t>(entry(entry(a) + Z));
        const auto nextRow = static_cast<std::int32_t>(entry(entry(a + 1) + Z));
        tables.codes[a] = corner(sameRow, kSameRowCorner) | corner(nextRow, kNextRowCorner);
    }
    tables.parameters = parameters;
}

Row rowAt(const Parameters& parameters, std::uint32_t i) {
    const double y = static_cast<double>(i) / static_cast<double>(kPictureHeight);
    const noise_detail::Axis split = noise_detail::splitAxis(static_cast<double>(parameters.ay) * y);
    return {split.cell, split.offset, split.offset - 1, NoiseGenerator::fadeCurve(split.offset)};
}

void fillRowCodes(const PictureTables& tables, std::uint32_t cell, RowCodes& row) {
    if (row.cell == cell) {
        return;
    }
    fillCodeColumns(tables, cell, row, 0, kPictureWidth);
    row.cell = cell;
}

// `sample` with z = 0 and w = 0, on hoisted quantities. Its gradient is
// (gx * x + gy * y) + gz * z; the last term is a zero, which can change only
// the sign of a zero sum, and no later step turns the sign of a zero into
// another value (the final n + 1 makes both 1).
void sampleRowScalar(const Columns& columns, const Row& row, const RowCodes& codes, double* s) {
    const auto interpolate = NoiseGenerator::interpolate;
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        const double x = columns.x[j];
        const double x1 = columns.x1[j];
        const CornerCode left = codes.left[j];
        const CornerCode right = codes.right[j];
        const double g000 = coefficient(left, 0) * x + coefficient(left, 16) * row.y;
        const double g010 = coefficient(left, 32) * x + coefficient(left, 48) * row.y1;
        const double g100 = coefficient(right, 0) * x1 + coefficient(right, 16) * row.y;
        const double g110 = coefficient(right, 32) * x1 + coefficient(right, 48) * row.y1;
        const double u = columns.u[j];
        const double n = interpolate(row.v, interpolate(u, g000, g100), interpolate(u, g010, g110));
        s[j] = (n + 1.0) / 2.0;
    }
}

std::optional<EvenSteps> evenSteps(const GreyPixels& greys) {
    const EvenSteps steps = {greys[0], greys[1] - greys[0]};
    for (std::uint32_t g = 0; g < greys.size(); ++g) {
        if (greys[g] != steps.base + g * steps.step) {
            return std::nullopt;
        }
    }
    return steps;
}

void pixelRow(const double* s, const GreyPixels& greys, std::uint32_t* out) {
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        out[j] = greys[greyLevel(s[j])];
    }
}

std::uint32_t* rowPixels(PixelRows rows, std::uint32_t i) {
    // The rows of a 32-bit surface start on 4-byte boundaries.
    return reinterpret_cast<std::uint32_t*>(rows.first + std::size_t{i} * rows.pitch);
}

}  // namespace draw_detail
