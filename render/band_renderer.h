#pragma once
// The picture sampled in bands of rows on several threads and handed over in
// order, each band already in the output's sample layout. Memory grows with
// the width and the number of threads, never with the height; the bytes do
// not depend on the number of threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "picture/parameters.h"
#include "render/byte_buffer.h"

enum class SampleLayout {
    Grey8,                // the viewer's grey level, one byte
    Grey16BigEndian,      // trunc(s * 65535), most significant byte first
    Float64LittleEndian,  // the sample's own bits, least significant byte first
};

std::size_t bytesPerSample(SampleLayout layout);

// trunc(s * 65535): a sample of the picture lies in [0, 1].
std::uint16_t level16(double s);

struct Statistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double sum = 0.0;
    std::uint64_t count = 0;
    std::array<std::uint64_t, 16> histogram{};  // grey levels 0-15, 16-31, ...

    // Adds the samples counted in `later`, which come after these.
    void merge(const Statistics& later);
};

// Rows [firstRow, firstRow + rowCount), packed one after the other, each led
// by the job's rowLead bytes of room, or what the job's encoder made of them.
struct Band {
    ByteBuffer bytes;
    std::uint32_t firstRow = 0;
    std::uint32_t rowCount = 0;
    bool last = false;
    // The encoder's checksum of what it encoded, and that length; and the
    // CRC-32 of the bytes it made.
    std::uint32_t checksum = 0;
    std::size_t encodedSize = 0;
    std::uint32_t bytesCrc = 0;
};

// Runs on a band's maker once the band is packed, so that bands are encoded
// side by side; replaces the band's bytes.
using BandEncoder = std::function<void(Band& band)>;

struct RenderJob {
    Parameters parameters;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned threads = 1;
    SampleLayout layout = SampleLayout::Grey8;
    // Whether the samples' statistics are wanted: they cost as much as the
    // packing.
    bool statistics = false;
    // Makes each worker's own encoder; empty: bands go as packed rows.
    std::function<BandEncoder()> makeEncoder;
    // The bytes of room the encoder wants before each packed row.
    std::size_t rowLead = 0;
};

// Receives the bands in order; returns false to stop the render.
using BandSink = std::function<bool(const Band& band)>;

// The threads a picture of this size is sampled on unless the user says: one
// for each of the processors, but fewer for a picture too small to pay for
// starting them all.
unsigned defaultThreads(std::uint32_t width, std::uint32_t height, unsigned processors);

// Samples the whole picture, calling `sink` for each band in order from the
// calling thread. Returns false when the sink stopped it; `statistics`, when
// the job asks for them, then cover the bands handed over.
bool renderBands(const RenderJob& job, const BandSink& sink, Statistics& statistics);
