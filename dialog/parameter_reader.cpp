#include "dialog/parameter_reader.h"

namespace {

// One past the largest magnitude any number may have (2^31 for a minus sign).
constexpr std::uint32_t kMagnitudeCap = 0x80000001u;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isSign(int c) { return c == '+' || c == '-'; }

// Past the cap the exact value no longer matters, only that it is out of range.
std::uint32_t grow(std::uint32_t magnitude, int digit) {
    if (magnitude >= kMagnitudeCap) {
        return kMagnitudeCap;
    }
    const std::uint64_t grown = std::uint64_t{magnitude} * 10u + static_cast<std::uint32_t>(digit - '0');
    return grown < kMagnitudeCap ? static_cast<std::uint32_t>(grown) : kMagnitudeCap;
}

bool inRange(bool negative, std::uint32_t magnitude) { return magnitude <= (negative ? 0x80000000u : 0x7FFFFFFFu); }

std::int32_t valueOf(bool negative, std::uint32_t magnitude) {
    if (!negative) {
        return static_cast<std::int32_t>(magnitude);
    }
    // -2^31 has no positive counterpart in 32 bits, so negate in 64.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
}

}  // namespace

std::optional<ReadStatus> ParameterReader::step(int c, Parameters& parameters) {
    switch (phase_) {
        case Phase::Skipping:
            if (c == kEndOfInput) {
                return endOfInput();
            }
            if (isSign(c)) {
                negative_ = c == '-';
                magnitude_ = 0;
                phase_ = Phase::AfterSign;
            } else if (isDigit(c)) {
                negative_ = false;
                magnitude_ = grow(0, c);
                phase_ = Phase::Digits;
            } else if (!isSpace(c)) {
                return reject(c);
            }
            return std::nullopt;
        case Phase::AfterSign:
            if (c == kEndOfInput) {
                return endOfInput();
            }
            if (!isDigit(c)) {
                return reject(c);
            }
            magnitude_ = grow(magnitude_, c);
            phase_ = Phase::Digits;
            return std::nullopt;
        case Phase::Digits:
            if (!isDigit(c)) {
                return endNumber(c, parameters);
            }
            magnitude_ = grow(magnitude_, c);
            return std::nullopt;
        case Phase::Discarding:
            if (c == kEndOfInput) {
                return endOfInput();
            }
            if (c == '\n') {
                phase_ = Phase::Skipping;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ReadStatus> ParameterReader::endNumber(int stopper, Parameters& parameters) {
    if (!inRange(negative_, magnitude_)) {
        return reject(stopper);
    }
    numbers_[count_++] = valueOf(negative_, magnitude_);
    if (stopper == kEndOfInput && count_ < numbers_.size()) {
        return endOfInput();
    }
    // The byte after the digits belongs to what follows the number (a blank,
    // the next sign, a byte to reject), in this entry or the next.
    if (stopper != kEndOfInput) {
        held_ = stopper;
    }
    phase_ = Phase::Skipping;
    if (count_ < numbers_.size()) {
        return std::nullopt;
    }
    count_ = 0;
    parameters = {numbers_[0], numbers_[1], numbers_[2]};
    return ReadStatus::Entry;
}

// The byte that stopped the read is the first one discarded: when it is the
// line end itself, nothing more goes.
ReadStatus ParameterReader::reject(int stopper) {
    count_ = 0;
    phase_ = stopper == '\n' ? Phase::Skipping : Phase::Discarding;
    return ReadStatus::Rejected;
}

// An entry that input ends before it is complete is dropped.
ReadStatus ParameterReader::endOfInput() {
    count_ = 0;
    phase_ = Phase::Skipping;
    return ReadStatus::EndOfInput;
}
