#pragma once

#include <cstdint>

// The three numbers that choose a picture.
struct Parameters {
    std::int32_t ax = 0;  // noise cells across the picture
    std::int32_t ay = 0;  // noise cells down the picture
    std::int32_t e = 0;   // the z slice
};

inline bool operator==(const Parameters& left, const Parameters& right) {
    return left.ax == right.ax && left.ay == right.ay && left.e == right.e;
}
