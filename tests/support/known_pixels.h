#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "picture/parameters.h"

namespace test_support {

// Grey levels of single pixels of seed 0's pictures, which every way of
// computing the picture must give.
struct KnownPixel {
    Parameters parameters;
    std::uint32_t column, row;
    std::uint8_t grey;
};

inline constexpr std::array<KnownPixel, 9> kKnownPixels = {{
    {{10, 10, 1}, 50, 50, 154},
    {{10, 10, 1}, 100, 0, 95},
    {{10, 10, 1}, 199, 350, 91},
    {{-3, 5, 2}, 0, 100, 156},
    {{-3, 5, 2}, 50, 50, 102},
    {{1, 1, 0}, 50, 50, 144},
    {{1, 1, 0}, 0, 100, 165},
    {{0, 0, 0}, 399, 399, 127},
    {{4, 4, 9}, 300, 200, 127},
}};

inline std::ostream& operator<<(std::ostream& out, const KnownPixel& p) {
    return out << p.parameters.ax << " " << p.parameters.ay << " " << p.parameters.e << " at column " << p.column
               << ", row " << p.row;
}

}  // namespace test_support
