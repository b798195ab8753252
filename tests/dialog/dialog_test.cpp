#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dialog/messages.h"
#include "dialog/parameter_reader.h"

namespace {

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

struct DialogCase {
    std::string input;
    std::string want;
};

std::ostream& operator<<(std::ostream& out, const DialogCase& c) {
    out << "input \"";
    for (const char ch : c.input) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F) {
            out << ch;
        } else {
            out << "\\x"
                << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
        }
    }
    return out << "\"";
}

void expectTranscripts(const std::vector<DialogCase>& cases) {
    for (const DialogCase& c : cases) {
        EXPECT_EQ(transcript(c.input), c.want) << c;
    }
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

const std::vector<DialogCase> kSeparatedAnyWay = {
    {"5 6 7\n", "5 6 7 | end"},
    {"5 6\n7\n", "5 6 7 | end"},
    {"5-6-7", "5 -6 -7 | end"},
    {"5+6+7\n", "5 6 7 | end"},
    {"007 +8 -0", "7 8 0 | end"},
    {"\t\v\f 1\r2\n\n\n3 ", "1 2 3 | end"},
    {"10 10 1\r\n-3 5 2\r\n", "10 10 1 | -3 5 2 | end"},
    {"   \n\r\n", "end"},
    {"", "end"},
};

TEST(ParameterReader, TakesSignedDecimalNumbersSeparatedAnyWay) { expectTranscripts(kSeparatedAnyWay); }

const std::vector<DialogCase> kWhatFollowsAnEntry = {
    {"4 4 0 9 9 9", "4 4 0 | 9 9 9 | end"},
    {"4 4 0 9 9 9\n", "4 4 0 | 9 9 9 | end"},
    {"1 2 3-4-5-6\n", "1 2 3 | -4 -5 -6 | end"},
    // The byte that ends the third number is the next entry's problem.
    {"1 2 3x\n4 5 6\n", "1 2 3 | rejected | 4 5 6 | end"},
    {"1 2 3 4 5", "1 2 3 | end"},
};

TEST(ParameterReader, KeepsWhatFollowsAnEntryForTheNext) { expectTranscripts(kWhatFollowsAnEntry); }

const std::vector<DialogCase> kWholeRange = {
    {"2147483647 1 1", "2147483647 1 1 | end"},
    {"-2147483648 0 0", "-2147483648 0 0 | end"},
    {"-2147483648 2147483647 0", "-2147483648 2147483647 0 | end"},
    {"+2147483647 -2147483648 -2147483647", "2147483647 -2147483648 -2147483647 | end"},
    {"0000000000000000000012 00000000000000000002147483647 -000000000000000000002147483648",
     "12 2147483647 -2147483648 | end"},
    {repeated('0', 100000) + "12 3 4\n", "12 3 4 | end"},
};

TEST(ParameterReader, AcceptsTheWholeSigned32BitRange) { expectTranscripts(kWholeRange); }

// Each value wraps, in 32 or 64 bits, onto one inside the range.
const std::vector<DialogCase> kOutOfRange = {
    {"2147483648 1 1\n", "rejected | end"},
    {"2147483648 1 1\n1 2 3", "rejected | 1 2 3 | end"},
    {"-2147483649 0 0\n", "rejected | end"},
    {"4294967296 1 1\n", "rejected | end"},
    {"4294967301 1 1\n", "rejected | end"},
    {"1 -4294967297 1\n", "rejected | end"},
    {"1 1 -4294967295\n", "rejected | end"},
    {"100000000000000000000 1 1\n", "rejected | end"},
    {"18446744073709551621 1 1\n", "rejected | end"},
    {"9223372036854775807 1 1\n", "rejected | end"},
    {"-9223372036854775808 1 1\n", "rejected | end"},
    {"21474836470 1 1\n", "rejected | end"},
    {"1 2 " + repeated('9', 100000) + "\n4 5 6\n", "rejected | 4 5 6 | end"},
};

TEST(ParameterReader, RejectsNumbersOutOfRangeWithoutWrapping) { expectTranscripts(kOutOfRange); }

const std::vector<DialogCase> kNotANumber = {
    {"1.5 2 3\n4 5 6\n", "rejected | 4 5 6 | end"},
    {"- 4 5\n", "rejected | end"},
    {"- 4 5\n1 1 1\n", "rejected | 1 1 1 | end"},
    {"+\n1 2 3\n", "rejected | 1 2 3 | end"},
    {"--1 2 3\n", "rejected | end"},
    {"+-1 2 3\n", "rejected | end"},
    {"0x1F 2 3\n", "rejected | end"},
    {"1,000 2 3\n", "rejected | end"},
    {"8 x\n", "rejected | end"},
    {"abc\n1 2 3\n", "rejected | 1 2 3 | end"},
    {std::string("1 \0 2 3\n4 5 6\n", 14), "rejected | 4 5 6 | end"},
    {std::string("1 2 3\0", 6), "1 2 3 | rejected | end"},
    // 0xFF must not pass for the end of input, nor 0xB2 or 0xC2 0xA0 for a digit or a blank.
    {"1 2 \xFF\n3 4 5\n", "rejected | 3 4 5 | end"},
    {"\xB2 1 1\n", "rejected | end"},
    {"1\xC2\xA0"
     "2 3\n",
     "rejected | end"},
    {"1 2 \x1C"
     "3\n",
     "rejected | end"},
};

TEST(ParameterReader, RejectsBytesThatCannotMakeANumber) { expectTranscripts(kNotANumber); }

const std::vector<DialogCase> kRestOfRejectedLine = {
    {"x 1 2 3\n4 5 6\n", "rejected | 4 5 6 | end"},
    {"1 2 x 7 8 9\r\n4 5 6\r\n", "rejected | 4 5 6 | end"},
    // A carriage return alone does not end the line.
    {"x\r5 6 7\n1 2 3\n", "rejected | 1 2 3 | end"},
    {"8 x\n9 9 9\n", "rejected | 9 9 9 | end"},
    // The byte that stopped the read is the line end itself: nothing more goes.
    {"1 2 -\n4 5 6\n", "rejected | 4 5 6 | end"},
    {"99999999999\n4 5 6\n", "rejected | 4 5 6 | end"},
    {"1\n2\n99999999999\n4\n5\n6\n", "rejected | 4 5 6 | end"},
    // The first line's numbers never join the next entry.
    {"1 2 y\n3\n4 5\n", "rejected | 3 4 5 | end"},
    {"x\ny\nz\n1 1 1\n", "rejected | rejected | rejected | 1 1 1 | end"},
    {"a" + repeated('b', 100000) + "\n7 7 7\n", "rejected | 7 7 7 | end"},
};

TEST(ParameterReader, DiscardsTheRestOfTheRejectedLineOnly) { expectTranscripts(kRestOfRejectedLine); }

const std::vector<DialogCase> kIncompleteAtEnd = {
    {"7 8 9", "7 8 9 | end"},
    {"5 6 -", "end"},
    {"5 6 +", "end"},
    {"5 6", "end"},
    {"5 6\n", "end"},
    {"-", "end"},
    {"1 2 3 -", "1 2 3 | end"},
    // A rejection still counts when input ends right after it.
    {"1 2 x", "rejected | end"},
    {"1 2 -x", "rejected | end"},
    {"2147483648", "rejected | end"},
    {"1 1 -2147483649", "rejected | end"},
    {"1 2 x\n", "rejected | end"},
};

TEST(ParameterReader, EndsAnIncompleteEntryWithoutRejectingIt) { expectTranscripts(kIncompleteAtEnd); }

const Parameters kEarlier{5, 6, 7};
const std::vector<DialogCase> kAfterEarlierEntry = {
    {"8 x\n", "rejected | end"},
    {"2147483648 1 1\n", "rejected | end"},
    {"1.5 2 3\n", "rejected | end"},
    {"1 2\n", "end"},
    {"2147483647 1 1\n", "2147483647 1 1 | end"},
};

TEST(ParameterReader, RejectionKeepsTheEarlierParameters) {
    for (const DialogCase& c : kAfterEarlierEntry) {
        // transcript() checks after every rejection that nothing changed.
        EXPECT_EQ(transcript(c.input, kEarlier), c.want) << c;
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
