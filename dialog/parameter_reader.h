#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/parameters.h"

enum class ReadStatus {
    Entry,        // three numbers read; the parameters hold them
    Rejected,     // a character that cannot make a number, or a number out of range
    EndOfInput,   // input ended; an incomplete entry is dropped
    Interrupted,  // the source was interrupted; reading again continues the entry
};

// What a byte source returns besides a byte value 0..255.
inline constexpr int kEndOfInput = -1;
inline constexpr int kInterrupted = -2;

// Reads entries of three signed 32-bit decimal numbers, one byte at a time, so
// that no amount of input is ever stored. An entry is taken whole or not at
// all; after a rejection the rest of that line is skipped when reading goes on.
// A source is any callable returning the next byte, kEndOfInput or kInterrupted.
class ParameterReader {
public:
    template <class Source>
    ReadStatus read(Source& source, Parameters& parameters);

private:
    enum class Phase { Skipping, AfterSign, Digits, Discarding };

    static constexpr int kNoByte = -3;
    // One past the largest magnitude any number may have (2^31 for a minus sign).
    static constexpr std::uint32_t kMagnitudeCap = 0x80000001u;

    static bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    void startNumber(int c);
    void addDigit(int c);
    bool numberInRange() const;
    std::int32_t numberValue() const;
    ReadStatus reject(int c);
    ReadStatus end();
    bool storeNumber(Parameters& parameters);

    Phase phase_ = Phase::Skipping;
    std::array<std::int32_t, 3> numbers_{};
    std::size_t count_ = 0;
    bool negative_ = false;
    std::uint32_t magnitude_ = 0;
    int pending_ = kNoByte;  // the byte that ended the last number, not yet consumed
};

template <class Source>
ReadStatus ParameterReader::read(Source& source, Parameters& parameters) {
    for (;;) {
        int c = pending_;
        pending_ = kNoByte;
        if (c == kNoByte) {
            c = source();
        }
        if (c == kInterrupted) {
            return ReadStatus::Interrupted;
        }
        switch (phase_) {
            case Phase::Discarding:
                if (c == kEndOfInput) {
                    return end();
                }
                if (c == '\n') {
                    phase_ = Phase::Skipping;
                }
                break;
            case Phase::Skipping:
                if (c == kEndOfInput) {
                    return end();
                }
                if (isSpace(c)) {
                    break;
                }
                startNumber(c);
                if (c == '+' || c == '-') {
                    break;
                }
                [[fallthrough]];
            case Phase::AfterSign:
                if (c == kEndOfInput) {
                    return end();
                }
                if (!isDigit(c)) {
                    return reject(c);
                }
                addDigit(c);
                break;
            case Phase::Digits:
                if (isDigit(c)) {
                    addDigit(c);
                    break;
                }
                // The byte that ends a number is left for whatever reads next.
                pending_ = c == kEndOfInput ? kNoByte : c;
                if (!numberInRange()) {
                    return reject(pending_);
                }
                if (storeNumber(parameters)) {
                    return ReadStatus::Entry;
                }
                if (c == kEndOfInput) {
                    return end();
                }
                break;
        }
    }
}
