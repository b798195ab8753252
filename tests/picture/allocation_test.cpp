// A picture is drawn without allocating: every operator new of the process is
// counted, and none may happen while drawPixels runs, its first call included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "picture/draw.h"
#include "picture/picture.h"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The form that does not throw too (std::stable_sort takes its buffer so):
// every operator new that the deletes below may free comes from malloc.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }

namespace {

TEST(DrawPixels, AllocatesNothing) {
    const NoiseGenerator pn(0);
    std::vector<std::uint32_t> pixels(kPicturePixels);
    const PixelRows rows = {reinterpret_cast<std::uint8_t*>(pixels.data()), kPictureWidth * sizeof(std::uint32_t)};
    GreyPixels greys{};
    for (const Parameters& p : {Parameters{10, 10, 1}, Parameters{1000, 1000, 7}, Parameters{-3, 5, 2}}) {
        const std::size_t before = allocations;
        drawPixels(pn, p, greys, rows);
        EXPECT_EQ(allocations - before, 0u) << p.ax << " " << p.ay << " " << p.e;
    }
}

}  // namespace
