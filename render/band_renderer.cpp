#include "render/band_renderer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"
#include "picture/picture.h"
#include "render/interrupt.h"

namespace {

// About half a megabyte of doubles a band: large enough that handing a band
// over costs nothing beside sampling it, small enough to stay in cache. Twice
// that was slower on 8 threads: the bands the threads finish last are
// longer, and a thread's memory takes longer to touch.
constexpr std::size_t kBandSamples = std::size_t{1} << 16;
constexpr std::uint32_t kSeed = 0;
// A thread with less than a few bands to make costs more to start than it
// saves.
constexpr std::uint32_t kBandsPerMaker = 4;
// Unless asked for more, a thread is started for at least this many bands:
// each costs its start and its memory's first touch, a few hundred page
// faults, which a process takes one at a time, about 3 us each on a virtual
// machine. There, a 4096 x 4096 picture was fastest on 6 to 8 threads, and
// 15 took two thirds longer.
constexpr std::uint32_t kBandsPerDefaultMaker = 32;

std::uint32_t rowsPerBand(std::uint32_t width) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, kBandSamples / width));
}

std::uint32_t bandsOf(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t bandRows = rowsPerBand(width);
    return (height + bandRows - 1) / bandRows;
}

// As many of the threads wanted as have bandsEach bands each to make, and one.
unsigned threadsFor(std::uint32_t bands, unsigned wanted, std::uint32_t bandsEach) {
    const std::uint32_t worthwhile = std::max<std::uint32_t>(1, bands / bandsEach);
    return std::max(1u, std::min<unsigned>(wanted, worthwhile));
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

// What one maker of bands needs: its own sampler, work space and encoder, so
// that makers share nothing but the job.
class BandMaker {
public:
    explicit BandMaker(const RenderJob& job)
        : job_(job),
          pn_(kSeed),
          // A picture lower than a band needs only its own rows.
          bandRows_(std::min(rowsPerBand(job.width), job.height)),
          ys_(bandRows_),
          // Left unset: every band's samples are written before they are read,
          // and its pages are then first touched by the thread that makes it.
          samples_(new double[std::size_t{bandRows_} * job.width]),
          encode_(job.makeEncoder ? job.makeEncoder() : BandEncoder()) {
        std::vector<double> xs(job.width);
        for (std::uint32_t j = 0; j < job.width; ++j) {
            xs[j] = pictureCoordinate(job.parameters.ax, j, job.width);
        }
        sampler_.setColumns(pn_, xs.data(), xs.size(), static_cast<double>(job.parameters.e));
    }

    void make(std::uint32_t band, std::uint32_t bands, Band& out, Statistics& statistics) {
        const std::uint32_t firstRow = band * bandRows_;
        const std::uint32_t rowCount = std::min(bandRows_, job_.height - firstRow);
        for (std::uint32_t r = 0; r < rowCount; ++r) {
            ys_[r] = pictureCoordinate(job_.parameters.ay, firstRow + r, job_.height);
        }
        const std::size_t count = std::size_t{rowCount} * job_.width;
        sampler_.sampleRows(ys_.data(), rowCount, samples_.get(), count);
        const std::size_t rowStride = job_.rowLead + std::size_t{job_.width} * bytesPerSample(job_.layout);
        out.bytes.resize(std::size_t{rowCount} * rowStride);
        for (std::uint32_t r = 0; r < rowCount; ++r) {
            pack(job_.layout, samples_.get() + std::size_t{r} * job_.width, job_.width,
                 out.bytes.data() + r * rowStride + job_.rowLead);
        }
        out.firstRow = firstRow;
        out.rowCount = rowCount;
        out.last = band + 1 == bands;
        if (encode_) {
            encode_(out);
        }
        if (job_.statistics) {
            statistics = measure(samples_.get(), count);
        }
    }

private:
    const RenderJob& job_;
    const perlin::NoiseGenerator pn_;
    perlin::GridSampler sampler_;
    const std::uint32_t bandRows_;
    std::vector<double> ys_;
    std::unique_ptr<double[]> samples_;
    const BandEncoder encode_;
};

// Hands a band to the sink, its statistics added to the picture's.
bool deliver(const BandSink& sink, const Band& band, const Statistics& bandStatistics, bool first,
             Statistics& statistics) {
    if (first) {
        statistics = bandStatistics;
    } else {
        statistics.merge(bandStatistics);
    }
    return sink(band);
}

// A picture too small to pay for starting a thread is made on the caller's.
bool renderOnThisThread(const RenderJob& job, std::uint32_t bands, const BandSink& sink, Statistics& statistics) {
    BandMaker maker(job);
    Band band;
    Statistics bandStatistics;
    for (std::uint32_t b = 0; b < bands; ++b) {
        maker.make(b, bands, band, bandStatistics);
        if (!deliver(sink, band, bandStatistics, b == 0, statistics)) {
            return false;
        }
    }
    return true;
}

// One band's place: filled by a worker, emptied by the writer.
struct Slot {
    Band band;
    Statistics statistics;
    bool full = false;
};

// Makers take the next band to make in turn, so that one a slow maker holds
// delays only itself; band b goes into slot b mod the slot count, once the
// writer has written the band that was there before it. The writer, the
// calling thread, is one of the makers: it makes a band whenever the next one
// to write is not ready, so that it never waits for a processor to wake it
// while the others work.
class BandPipeline {
public:
    BandPipeline(const RenderJob& job, unsigned makers, std::uint32_t bands)
        : job_(job), makers_(makers), bands_(bands), slots_(std::size_t{kSlotsPerMaker} * makers) {}

    bool run(const BandSink& sink, Statistics& statistics) {
        // Made, and their memory taken, before any thread starts: memory a
        // thread maps once others run makes the kernel stop every one of them.
        std::vector<std::unique_ptr<BandMaker>> makers;
        for (unsigned t = 0; t < makers_; ++t) {
            makers.push_back(std::make_unique<BandMaker>(job_));
        }
        std::vector<std::thread> threads;
        threads.reserve(makers_ - 1);
        {
            const interrupt::ThreadsWithoutInterrupts quiet;
            for (unsigned t = 1; t < makers_; ++t) {
                threads.emplace_back([this, maker = makers[t].get()] { work(*maker); });
            }
        }
        bool completed = true;
        for (std::uint32_t band = 0; band < bands_ && completed; ++band) {
            Slot& slot = slotOf(band);
            while (!readyElseMakeOne(slot, *makers[0])) {
            }
            completed = deliver(sink, slot.band, slot.statistics, band == 0, statistics);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.full = false;
                written_ = band + 1;
                stopped_ = !completed;
            }
            room_.notify_all();
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return completed;
    }

private:
    static constexpr unsigned kSlotsPerMaker = 4;

    Slot& slotOf(std::uint32_t band) { return slots_[band % slots_.size()]; }

    // True once `slot` is full; false after making a band meanwhile (perhaps
    // the slot's own) where there was one to make, as waiting would idle.
    bool readyElseMakeOne(Slot& slot, BandMaker& maker) {
        std::uint32_t band = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (slot.full) {
                return true;
            }
            if (!hasRoomForNext()) {
                filled_.wait(lock, [&] { return slot.full; });
                return true;
            }
            band = next_++;
        }
        fill(band, maker);
        return false;
    }

    bool hasRoomForNext() const { return next_ < bands_ && next_ < written_ + slots_.size(); }

    // The slot is this maker's until it is marked full.
    void fill(std::uint32_t band, BandMaker& maker) {
        Slot& slot = slotOf(band);
        maker.make(band, bands_, slot.band, slot.statistics);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.full = true;
        }
        filled_.notify_one();
    }

    void work(BandMaker& maker) {
        for (;;) {
            std::uint32_t band = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (next_ == bands_ || stopped_) {
                    return;
                }
                band = next_++;
                room_.wait(lock, [&] { return band < written_ + slots_.size() || stopped_; });
                if (stopped_) {
                    return;
                }
            }
            fill(band, maker);
        }
    }

    const RenderJob& job_;
    const unsigned makers_;
    const std::uint32_t bands_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable filled_;  // the writer waits on it, for its next band
    std::condition_variable room_;    // the other makers wait on it, for their band's slot
    std::uint32_t next_ = 0;          // the next band a maker takes
    std::uint32_t written_ = 0;       // the bands the writer has handed on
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

unsigned defaultThreads(std::uint32_t width, std::uint32_t height, unsigned processors) {
    return threadsFor(bandsOf(width, height), processors, kBandsPerDefaultMaker);
}

bool renderBands(const RenderJob& job, const BandSink& sink, Statistics& statistics) {
    const std::uint32_t bands = bandsOf(job.width, job.height);
    const unsigned makers = threadsFor(bands, job.threads, kBandsPerMaker);
    if (makers == 1) {
        return renderOnThisThread(job, bands, sink, statistics);
    }
    BandPipeline pipeline(job, makers, bands);
    return pipeline.run(sink, statistics);
}
