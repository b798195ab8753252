#include "picture/slice_kernel.h"

namespace slice_kernel {

namespace {

constexpr std::int64_t kScalarLoop = 0;

// The coefficients `sample`'s gradient takes for the hash of the corner ?A
// (the row cell Y) and of the corner ?B (Y + 1), from its own tables.
CornerCode cornerCode(std::uint32_t hashA, std::uint32_t hashB) {
    using noise_detail::kGradientX;
    using noise_detail::kGradientY;
    return packField(kGradientX[hashA & 15], CodeField::gxA) | packField(kGradientY[hashA & 15], CodeField::gyA) |
           packField(kGradientX[hashB & 15], CodeField::gxB) | packField(kGradientY[hashB & 15], CodeField::gyB);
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

// A gradient at column j: its x term (its coefficient `gx` of `code` times
// `offsets`, x or x - 1) plus its y coefficient `gy` of `code` times `offset`
// (y or y - 1), with the kept ones of `kept` as kUse says.
template <CellTermsUse kUse>
double gradientAt(CornerCode code, CodeField gx, CodeField gy, const ColumnValues& offsets, double offset,
                  ColumnValues& keptX, ColumnValues& keptY, std::size_t j) {
    const double xTerm = cellTerm<kUse>(keptX, j, [&] { return unpackField(code, gx) * offsets[j]; });
    return xTerm + cellTerm<kUse>(keptY, j, [&] { return unpackField(code, gy); }) * offset;
}

// `sample` at column j of `row`, from the near layer on.
template <CellTermsUse kUse>
double sampleAt(const Columns& columns, CellTerms& kept, std::size_t j, const Row& row, const RowCodes& codes) {
    const auto interpolate = NoiseGenerator::interpolate;
    const double y = row.y;
    const double y1 = row.y1;
    // codes[A] and codes[B]: the coefficients of the corners AA, AB and BA, BB.
    const CornerCode A = codes.ofA[j];
    const CornerCode B = codes.ofB[j];
    const double g000 = gradientAt<kUse>(A, CodeField::gxA, CodeField::gyA, columns.x, y, kept.g000, kept.gy000, j);
    const double g100 = gradientAt<kUse>(B, CodeField::gxA, CodeField::gyA, columns.x1, y, kept.g100, kept.gy100, j);
    const double g010 = gradientAt<kUse>(A, CodeField::gxB, CodeField::gyB, columns.x, y1, kept.g010, kept.gy010, j);
    const double g110 = gradientAt<kUse>(B, CodeField::gxB, CodeField::gyB, columns.x1, y1, kept.g110, kept.gy110, j);
    const double u = columns.u[j];
    const double nearLayer = interpolate(row.v, interpolate(u, g000, g100), interpolate(u, g010, g110));
    return (nearLayer + 1.0) / 2.0;
}

// A row's samples, apart from their grey levels: a loop of arithmetic alone,
// which the compiler may keep in vector registers.
template <CellTermsUse kUse>
void sampleRowOf(const Columns& columns, CellTerms& cellTerms, const Row& row, const RowCodes& codes, double* s) {
    for (std::size_t j = 0; j < kPictureWidth; ++j) {
        s[j] = sampleAt<kUse>(columns, cellTerms, j, row, codes);
    }
}

void sampleRow(SliceMemory& memory, const Row& row, const RowCodes& codes, CellTermsUse use, double* s) {
    const Columns& columns = memory.tables.columns;
    switch (use) {
        case CellTermsUse::workOut:
            sampleRowOf<CellTermsUse::workOut>(columns, memory.cellTerms, row, codes, s);
            return;
        case CellTermsUse::workOutAndKeep:
            sampleRowOf<CellTermsUse::workOutAndKeep>(columns, memory.cellTerms, row, codes, s);
            return;
        case CellTermsUse::reuse:
            sampleRowOf<CellTermsUse::reuse>(columns, memory.cellTerms, row, codes, s);
            return;
    }
}

std::int64_t drawScalar(SliceMemory& memory, const GreyPixels& greys, PixelRows rows) {
    double* s = memory.rowValues.data();
    forEachRow(memory,
               [&](std::uint32_t i, const Row& row, const RowCodes& codes, CellTermsUse use, const CodesAhead& ahead) {
                   sampleRow(memory, row, codes, use, s);
                   if (ahead.needed()) {
                       ahead.fill(0, kPictureWidth);
                   }
                   std::uint32_t* out = rowPixels(rows, i);
                   for (std::size_t j = 0; j < kPictureWidth; ++j) {
                       out[j] = greys[greyLevel(s[j])];
                   }
               });
    return kScalarLoop;
}

std::int64_t sampleScalar(SliceMemory& memory, double* samples) {
    forEachRow(memory,
               [&](std::uint32_t i, const Row& row, const RowCodes& codes, CellTermsUse use, const CodesAhead& ahead) {
                   sampleRow(memory, row, codes, use, samples + std::size_t{i} * kPictureWidth);
                   if (ahead.needed()) {
                       ahead.fill(0, kPictureWidth);
                   }
               });
    return kScalarLoop;
}

}  // namespace

void prepareTables(const NoiseGenerator& pn, const Parameters& parameters, SliceTables& tables) {
    const NoiseGenerator::Table& table = pn.entries();
    const auto P = [&table](std::uint32_t i) { return static_cast<std::uint32_t>(table[i]); };
    Columns& columns = tables.columns;
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        // The same two operations samplePicture does, so the same x.
        const double x = static_cast<double>(j) / static_cast<double>(kPictureWidth);
        const noise_detail::Axis split = noise_detail::splitAxis(static_cast<double>(parameters.ax) * x);
        columns.x[j] = split.offset;
        columns.x1[j] = split.offset - 1;
        columns.u[j] = NoiseGenerator::fadeCurve(split.offset);
        columns.PXs[j] = P(split.cell) | std::uint64_t{P(split.cell + 1)} << 32;
    }
    const std::uint32_t Z = noise_detail::splitAxis(static_cast<double>(parameters.e)).cell;
    for (std::uint32_t A = 0; A < tables.codes.size(); ++A) {
        const std::uint32_t AA = P(A) + Z;
        const std::uint32_t AB = P(A + 1) + Z;
        tables.codes[A] = cornerCode(P(AA), P(AB));
    }
    tables.parameters = parameters;
}

Row rowAt(const Parameters& parameters, std::uint32_t i) {
    const double y = static_cast<double>(i) / static_cast<double>(kPictureHeight);
    const noise_detail::Axis split = noise_detail::splitAxis(static_cast<double>(parameters.ay) * y);
    return {split.cell, split.offset, split.offset - 1, NoiseGenerator::fadeCurve(split.offset)};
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

std::uint32_t* rowPixels(PixelRows rows, std::uint32_t i) {
    // The rows of a 32-bit surface start on 4-byte boundaries.
    return reinterpret_cast<std::uint32_t*>(rows.first + std::size_t{i} * rows.pitch);
}

SliceRows scalarRows() { return {1, &drawScalar, &sampleScalar}; }

}  // namespace slice_kernel
