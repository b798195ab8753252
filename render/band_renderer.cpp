#include "render/band_renderer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"
#include "picture/picture.h"
#include "render/interrupt.h"

namespace {

// About half a megabyte of doubles a band: large enough that handing a band
// over costs nothing beside sampling it, small enough to stay in cache.
constexpr std::size_t kBandSamples = std::size_t{1} << 16;
constexpr std::uint32_t kSeed = 0;

std::uint32_t rowsPerBand(std::uint32_t width) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, kBandSamples / width));
}

void pack(SampleLayout layout, const double* samples, std::size_t count, unsigned char* out) {
    switch (layout) {
        case SampleLayout::Grey8:
            for (std::size_t k = 0; k < count; ++k) {
                out[k] = greyLevel(samples[k]);
            }
            return;
        case SampleLayout::Grey16BigEndian:
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint16_t level = level16(samples[k]);
                out[2 * k] = static_cast<unsigned char>(level >> 8);
                out[2 * k + 1] = static_cast<unsigned char>(level & 0xFF);
            }
            return;
        case SampleLayout::Float64LittleEndian:
            for (std::size_t k = 0; k < count; ++k) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &samples[k], sizeof bits);
                for (std::size_t b = 0; b < 8; ++b) {
                    out[8 * k + b] = static_cast<unsigned char>((bits >> (8 * b)) & 0xFF);
                }
            }
            return;
    }
}

// In sample order, so that the sum, and so the mean, is the same whatever the
// number of threads: bands depend on the width alone.
Statistics measure(const double* samples, std::size_t count) {
    Statistics s;
    s.minimum = std::numeric_limits<double>::infinity();
    s.maximum = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < count; ++k) {
        const double v = samples[k];
        s.minimum = std::min(s.minimum, v);
        s.maximum = std::max(s.maximum, v);
        s.sum += v;
        ++s.histogram[greyLevel(v) / 16];
    }
    s.count = count;
    return s;
}

// One band's place: filled by its worker, emptied by the writer.
struct Slot {
    Band band;
    Statistics statistics;
    bool full = false;
    // Its worker waits on this alone, so that freeing one slot wakes one thread.
    std::condition_variable emptied;
};

// Worker t samples bands t, t + n, t + 2n, ... into its two slots in turn, so
// that it samples the next band while the writer writes its last.
class BandPipeline {
public:
    BandPipeline(const RenderJob& job, unsigned workers)
        : job_(job),
          workers_(workers),
          bandRows_(rowsPerBand(job.width)),
          bands_((job.height + bandRows_ - 1) / bandRows_),
          slots_(std::size_t{2} * workers) {}

    bool run(const BandSink& sink, Statistics& statistics) {
        std::vector<std::thread> threads;
        threads.reserve(workers_);
        {
            const interrupt::ThreadsWithoutInterrupts quiet;
            for (unsigned t = 0; t < workers_; ++t) {
                threads.emplace_back([this, t] { work(t); });
            }
        }
        bool completed = true;
        bool first = true;
        for (std::uint32_t band = 0; band < bands_; ++band) {
            Slot& slot = slotOf(band);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                filled_.wait(lock, [&] { return slot.full; });
            }
            if (first) {
                statistics = slot.statistics;
                first = false;
            } else {
                statistics.merge(slot.statistics);
            }
            const bool goOn = sink(slot.band);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.full = false;
                if (!goOn) {
                    stopped_ = true;
                }
            }
            if (goOn) {
                slot.emptied.notify_one();
            } else {
                for (Slot& each : slots_) {
                    each.emptied.notify_one();
                }
            }
            if (!goOn) {
                completed = false;
                break;
            }
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return completed;
    }

private:
    Slot& slotOf(std::uint32_t band) { return slots_[2 * (band % workers_) + (band / workers_) % 2]; }

    void work(unsigned t) {
        const perlin::NoiseGenerator pn(kSeed);
        perlin::GridSampler sampler;
        const BandEncoder encode = job_.makeEncoder ? job_.makeEncoder() : BandEncoder();
        {
            std::vector<double> xs(job_.width);
            for (std::uint32_t j = 0; j < job_.width; ++j) {
                xs[j] = pictureCoordinate(job_.parameters.ax, j, job_.width);
            }
            sampler.setColumns(pn, xs.data(), xs.size(), static_cast<double>(job_.parameters.e));
        }
        std::vector<double> ys(bandRows_);
        std::vector<double> samples(std::size_t{bandRows_} * job_.width);
        for (std::uint32_t band = t; band < bands_; band += workers_) {
            Slot& slot = slotOf(band);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                slot.emptied.wait(lock, [&] { return !slot.full || stopped_; });
                if (stopped_) {
                    return;
                }
            }
            const std::uint32_t firstRow = band * bandRows_;
            const std::uint32_t rowCount = std::min(bandRows_, job_.height - firstRow);
            for (std::uint32_t r = 0; r < rowCount; ++r) {
                ys[r] = pictureCoordinate(job_.parameters.ay, firstRow + r, job_.height);
            }
            const std::size_t count = std::size_t{rowCount} * job_.width;
            sampler.sampleRows(ys.data(), rowCount, samples.data(), count);
            // The slot is this worker's until it is marked full.
            Band& out = slot.band;
            out.bytes.resize(count * bytesPerSample(job_.layout));
            pack(job_.layout, samples.data(), count, out.bytes.data());
            out.firstRow = firstRow;
            out.rowCount = rowCount;
            out.last = band + 1 == bands_;
            out.encoderFailed = encode && !encode(out);
            slot.statistics = measure(samples.data(), count);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.full = true;
            }
            filled_.notify_one();
        }
    }

    const RenderJob& job_;
    const unsigned workers_;
    const std::uint32_t bandRows_;
    const std::uint32_t bands_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable filled_;  // the writer waits on it, for any slot
    bool stopped_ = false;
};

}  // namespace

std::size_t bytesPerSample(SampleLayout layout) {
    switch (layout) {
        case SampleLayout::Grey8:
            return 1;
        case SampleLayout::Grey16BigEndian:
            return 2;
        case SampleLayout::Float64LittleEndian:
            return 8;
    }
    return 8;
}

std::uint16_t level16(double s) { return static_cast<std::uint16_t>(static_cast<std::int32_t>(s * 65535.0)); }

void Statistics::merge(const Statistics& later) {
    minimum = std::min(minimum, later.minimum);
    maximum = std::max(maximum, later.maximum);
    sum += later.sum;
    count += later.count;
    for (std::size_t b = 0; b < histogram.size(); ++b) {
        histogram[b] += later.histogram[b];
    }
}

bool renderBands(const RenderJob& job, const BandSink& sink, Statistics& statistics) {
    const std::uint32_t bands = (job.height + rowsPerBand(job.width) - 1) / rowsPerBand(job.width);
    // More workers than bands would only wait.
    const unsigned workers = std::max(1u, std::min(job.threads, bands));
    BandPipeline pipeline(job, workers);
    return pipeline.run(sink, statistics);
}
