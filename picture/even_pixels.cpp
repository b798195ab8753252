// The pixels of samples whose grey levels map to evenly stepped pixel values,
// computed rather than looked up: where Highway is there, on the widest SIMD
// target this processor runs, chosen once by Highway's dispatch.
#include "picture/even_pixels.h"

#include "picture/picture.h"

#if PERLIN_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/even_pixels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace even_pixels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI32 = hn::Rebind<std::int32_t, D>;
using DU32 = hn::Rebind<std::uint32_t, D>;

// greyLevel's s * 255 truncated, before its low 8 bits are taken: the
// product rounds as greyLevel's does, and a sample of finite coordinates
// lies well inside 32 bits, where the conversion is exact.
HWY_INLINE hn::Vec<DU32> scaledGreys(const double* samples) {
    const D d;
    return hn::BitCast(DU32(), hn::DemoteTo(DI32(), hn::Mul(hn::LoadU(d, samples), hn::Set(d, 255.0))));
}

void writePixels(const double* samples, std::size_t count, EvenSteps steps, std::uint32_t* out) {
    const std::size_t lanes = hn::Lanes(D());
    // The grey levels of two vectors of samples fill one vector of pixels,
    // where the target's vectors are twice as wide as their doubles' int32
    // half: the integer steps then run once for both.
#if HWY_TARGET == HWY_SCALAR
    const DU32 du32;
    const auto greysAt = [&](std::size_t j) { return scaledGreys(samples + j); };
    const std::size_t perVector = lanes;
#else
    const hn::Twice<DU32> du32;
    const auto greysAt = [&](std::size_t j) {
        return hn::Combine(du32, scaledGreys(samples + j + lanes), scaledGreys(samples + j));
    };
    const std::size_t perVector = 2 * lanes;
#endif
    const auto base = hn::Set(du32, steps.base);
    const auto step = hn::Set(du32, steps.step);
    const auto lowByte = hn::Set(du32, 0xFFu);
    std::size_t j = 0;
    for (; j + perVector <= count; j += perVector) {
        hn::StoreU(hn::Add(hn::Mul(hn::And(greysAt(j), lowByte), step), base), du32, out + j);
    }
    for (; j < count; ++j) {
        out[j] = steps.base + std::uint32_t{greyLevel(samples[j])} * steps.step;
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace even_pixels
HWY_AFTER_NAMESPACE();
#endif

#if !PERLIN_HAVE_HIGHWAY || HWY_ONCE
#if PERLIN_HAVE_HIGHWAY
namespace even_pixels {
HWY_EXPORT(writePixels);

// Highway's dispatch names the function as exported, in its own namespace.
void writeOnTheBestTarget(const double* samples, std::size_t count, EvenSteps steps, std::uint32_t* out) {
    HWY_DYNAMIC_DISPATCH(writePixels)(samples, count, steps, out);
}
}  // namespace even_pixels
#endif

void writeEvenPixels(const double* samples, std::size_t count, EvenSteps steps, std::uint32_t* out) {
#if PERLIN_HAVE_HIGHWAY
    even_pixels::writeOnTheBestTarget(samples, count, steps, out);
#else
    for (std::size_t j = 0; j < count; ++j) {
        out[j] = steps.base + std::uint32_t{greyLevel(samples[j])} * steps.step;
    }
#endif
}
#endif
