#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "picture/parameters.h"

enum class ReadStatus {
    Entry,       // three numbers read; the parameters hold them
    Rejected,    // a character that cannot make a number, or a number out of range
    EndOfInput,  // input ended; an incomplete entry is dropped
};

// What a byte source returns, besides a byte value 0..255, once input has ended.
inline constexpr int kEndOfInput = -1;

// Reads entries of three signed 32-bit decimal numbers, one byte at a time, so
// that no amount of input is ever stored. An entry is taken whole or not at
// all; after a rejection the rest of that line is skipped when reading goes on.
// A source is any callable returning the next byte or kEndOfInput.
class ParameterReader {
public:
    template <class Source>
    ReadStatus read(Source& source, Parameters& parameters);

private:
    enum class Phase {
        Skipping,    // blanks before a number
        AfterSign,   // a sign taken; a digit must follow
        Digits,      // inside the digits of a number
        Discarding,  // the rest of a rejected line
    };

    static constexpr int kNoByte = -3;

    // The whole state machine, in parameter_reader.cpp: takes one byte or the
    // end of input, and returns what to report, if anything.
    std::optional<ReadStatus> step(int c, Parameters& parameters);
    std::optional<ReadStatus> endNumber(int stopper, Parameters& parameters);
    ReadStatus reject(int stopper);
    ReadStatus endOfInput();

    Phase phase_ = Phase::Skipping;
    std::array<std::int32_t, 3> numbers_{};  // the entry's numbers so far
    std::size_t count_ = 0;                  // how many of numbers_ are taken
    bool negative_ = false;                  // the number being read has a minus sign
    std::uint32_t magnitude_ = 0;            // its digits so far, capped just past the range
    // The byte that ended a number: taken from the source, not yet looked at by
    // what follows the number. kNoByte when there is none.
    int held_ = kNoByte;
};

template <class Source>
ReadStatus ParameterReader::read(Source& source, Parameters& parameters) {
    for (;;) {
        const int c = held_ != kNoByte ? std::exchange(held_, kNoByte) : source();
        const std::optional<ReadStatus> status = step(c, parameters);
        if (status.has_value()) {
            return *status;
        }
    }
}
