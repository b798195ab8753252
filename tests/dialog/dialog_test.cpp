#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dialog/messages.h"
#include "dialog/parameter_reader.h"
#include "tests/dialog/reader_cases.h"

namespace {

using reader_cases::ReaderCase;

// Hands out the bytes of a text and then kEndOfInput for every later call;
// counts the bytes it handed out.
class TextSource {
public:
    explicit TextSource(std::string text) : text_(std::move(text)) {}
    int operator()() {
        if (taken_ == text_.size()) {
            return kEndOfInput;
        }
        return static_cast<unsigned char>(text_[taken_++]);
    }
    std::size_t bytesTaken() const { return taken_; }

private:
    std::string text_;
    std::size_t taken_ = 0;
};

std::string describe(const Parameters& p) {
    return std::to_string(p.ax) + " " + std::to_string(p.ay) + " " + std::to_string(p.e);
}

// Reads until the end of input and writes down every outcome: the three values
// of an entry, "rejected" or "end", joined by " | ". A rejection or the end
// must leave the parameters as they were.
std::string transcript(const std::string& input, Parameters parameters = {}) {
    TextSource source(input);
    ParameterReader reader;
    std::string out;
    // Every outcome but the end takes a byte, and no input here has a million:
    // a reader that keeps returning without taking one is caught instead of
    // hanging the test.
    for (int outcomes = 0; outcomes < 1000000; ++outcomes) {
        const Parameters before = parameters;
        const ReadStatus status = reader.read(source, parameters);
        if (!out.empty()) {
            out += " | ";
        }
        if (status == ReadStatus::Entry) {
            out += describe(parameters);
            continue;
        }
        EXPECT_EQ(parameters, before) << "after " << out;
        if (status == ReadStatus::EndOfInput) {
            return out + "end";
        }
        out += "rejected";
    }
    return out + " (no end of input)";
}

void expectTranscripts(const std::vector<ReaderCase>& cases) {
    for (const ReaderCase& c : cases) {
        EXPECT_EQ(transcript(c.input), c.want) << c;
    }
}

TEST(ParameterReader, TakesSignedDecimalNumbersSeparatedAnyWay) { expectTranscripts(reader_cases::kSeparatedAnyWay); }

TEST(ParameterReader, KeepsWhatFollowsAnEntryForTheNext) { expectTranscripts(reader_cases::kWhatFollowsAnEntry); }

TEST(ParameterReader, AcceptsTheWholeSigned32BitRange) { expectTranscripts(reader_cases::kWholeRange); }

TEST(ParameterReader, RejectsNumbersOutOfRangeWithoutWrapping) { expectTranscripts(reader_cases::kOutOfRange); }

TEST(ParameterReader, RejectsBytesThatCannotMakeANumber) { expectTranscripts(reader_cases::kNotANumber); }

TEST(ParameterReader, DiscardsTheRestOfTheRejectedLineOnly) { expectTranscripts(reader_cases::kRestOfRejectedLine); }

TEST(ParameterReader, EndsAnIncompleteEntryWithoutRejectingIt) { expectTranscripts(reader_cases::kIncompleteAtEnd); }

TEST(ParameterReader, RejectionKeepsTheEarlierParameters) {
    for (const ReaderCase& c : reader_cases::kAfterEarlierEntry) {
        // transcript() checks after every rejection that nothing changed.
        EXPECT_EQ(transcript(c.input, reader_cases::kEarlier), c.want) << c;
    }
}

TEST(ParameterReader, StopsReadingAtTheByteThatEndsTheEntry) {
    // An entry is reported as soon as its third number has ended, so the
    // program draws without waiting for more input.
    TextSource source("1 2 3\n4 5 6\n");
    ParameterReader reader;
    Parameters parameters;
    ASSERT_EQ(reader.read(source, parameters), ReadStatus::Entry);
    EXPECT_EQ(source.bytesTaken(), 6u);
    ASSERT_EQ(reader.read(source, parameters), ReadStatus::Entry);
    EXPECT_EQ(source.bytesTaken(), 12u);
    EXPECT_EQ(describe(parameters), "4 5 6");
    EXPECT_EQ(reader.read(source, parameters), ReadStatus::EndOfInput);
    // Once ended, it stays ended.
    EXPECT_EQ(reader.read(source, parameters), ReadStatus::EndOfInput);
}

struct StatusCase {
    Parameters parameters;
    std::string want;
};

TEST(StatusLine, PlainDecimalWithOneBlankBeforeEachName) {
    const std::vector<StatusCase> cases = {
        {{0, 0, 0}, " ax: 0 ay: 0 e: 0"},
        {{5, -6, 7}, " ax: 5 ay: -6 e: 7"},
        {{10, 10, 1}, " ax: 10 ay: 10 e: 1"},
        {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -1},
         " ax: -2147483648 ay: 2147483647 e: -1"},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(messages::statusLine(c.parameters), c.want);
    }
}

}  // namespace
