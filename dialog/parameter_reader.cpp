#include "dialog/parameter_reader.h"

void ParameterReader::startNumber(int c) {
    phase_ = Phase::AfterSign;
    negative_ = c == '-';
    magnitude_ = 0;
}

void ParameterReader::addDigit(int c) {
    phase_ = Phase::Digits;
    const auto digit = static_cast<std::uint32_t>(c - '0');
    // Past the cap the exact value no longer matters, only that it is out of range.
    if (magnitude_ < kMagnitudeCap) {
        const std::uint64_t grown = std::uint64_t{magnitude_} * 10u + digit;
        magnitude_ = grown < kMagnitudeCap ? static_cast<std::uint32_t>(grown) : kMagnitudeCap;
    }
}

bool ParameterReader::numberInRange() const { return magnitude_ <= (negative_ ? 0x80000000u : 0x7FFFFFFFu); }

std::int32_t ParameterReader::numberValue() const {
    if (!negative_) {
        return static_cast<std::int32_t>(magnitude_);
    }
    // -2^31 has no positive counterpart in 32 bits, so negate in 64.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude_));
}

ReadStatus ParameterReader::reject(int c) {
    count_ = 0;
    phase_ = Phase::Discarding;
    pending_ = c;
    return ReadStatus::Rejected;
}

ReadStatus ParameterReader::end() {
    count_ = 0;
    phase_ = Phase::Skipping;
    return ReadStatus::EndOfInput;
}

bool ParameterReader::storeNumber(Parameters& parameters) {
    phase_ = Phase::Skipping;
    numbers_[count_++] = numberValue();
    if (count_ < numbers_.size()) {
        return false;
    }
    count_ = 0;
    parameters = {numbers_[0], numbers_[1], numbers_[2]};
    return true;
}
