/*
 * Tables of input texts for the parameter reader, each with the outcomes expected of it, which the
 * dialog tests compare with what transcript() writes down. An expected text lists the outcomes in
 * order, joined by " | ": the three values of an entry, "rejected", or "end", which closes every
 * one. The wording must match transcript() to the letter, blanks included.
 */
#include "tests/dialog/reader_cases.h"

#include <cstddef>
#include <ostream>

namespace reader_cases {

namespace {

// Parentheses matter: in braces the two arguments would be taken as a list of characters.
std::string repeated(char c, std::size_t count) { return std::string(count, c); }

}  // namespace

// Shows a case in a failure message, with bytes outside printable ASCII in hex so that control
// characters and stray bytes stay visible.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c) {
    out << "input \"";
    for (const char ch : c.input) {
        // Where char is signed, 0xFF would be -1 and byte >> 4 a negative index below.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F) {
            out << ch;
        } else {
            // Each half of the byte picks its digit: 0xB2 gives 11 and 2, printed as \xb2.
            out << "\\x"
                << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
        }
    }
    return out << "\"";
}

// A sign both ends one number and starts the next, so "5-6-7" needs no blanks and reads as 5, -6,
// -7. Line ends count as blanks, so an entry may span lines, and input of blanks alone ends
// without a rejection.
const std::vector<ReaderCase> kSeparatedAnyWay = {
    {"5 6 7\n", "5 6 7 | end"},
    {"5 6\n7\n", "5 6 7 | end"},
    {"5-6-7", "5 -6 -7 | end"},
    {"5+6+7\n", "5 6 7 | end"},
    {"007 +8 -0", "7 8 0 | end"},
    {"\t\v\f 1\r2\n\n\n3 ", "1 2 3 | end", "AllSixKindsOfBlank"},
    {"10 10 1\r\n-3 5 2\r\n", "10 10 1 | -3 5 2 | end", "CarriageReturnLineEnds"},
    {"   \n\r\n", "end"},
    {"", "end", "EmptyInput"},
};

// An entry is complete at its third number, wherever the line ends. Numbers left over start the
// next entry, and are dropped if input ends before there are three, as with the 4 5 of the last
// case.
const std::vector<ReaderCase> kWhatFollowsAnEntry = {
    {"4 4 0 9 9 9", "4 4 0 | 9 9 9 | end"},
    {"4 4 0 9 9 9\n", "4 4 0 | 9 9 9 | end", "TwoEntriesOnOneLine"},
    {"1 2 3-4-5-6\n", "1 2 3 | -4 -5 -6 | end"},
    // The byte that ends the third number is the next entry's problem.
    {"1 2 3x\n4 5 6\n", "1 2 3 | rejected | 4 5 6 | end", "RejectedRightAfterAnEntry"},
    {"1 2 3 4 5", "1 2 3 | end"},
};

// The negative limit is one larger in magnitude than the positive, so both ends are tried. Leading
// zeros, even 100000 of them, must not count towards the range: the value decides, not the number
// of digits.
const std::vector<ReaderCase> kWholeRange = {
    {"2147483647 1 1", "2147483647 1 1 | end"},
    {"-2147483648 0 0", "-2147483648 0 0 | end"},
    {"-2147483648 2147483647 0", "-2147483648 2147483647 0 | end"},
    {"+2147483647 -2147483648 -2147483647", "2147483647 -2147483648 -2147483647 | end", "LargestAndSmallest"},
    {"0000000000000000000012 00000000000000000002147483647 -000000000000000000002147483648",
     "12 2147483647 -2147483648 | end"},
    {repeated('0', 100000) + "12 3 4\n", "12 3 4 | end"},
};

// Each value wraps, in 32 or 64 bits, onto one inside the range.
const std::vector<ReaderCase> kOutOfRange = {
    {"2147483648 1 1\n", "rejected | end"},
    {"2147483648 1 1\n1 2 3", "rejected | 1 2 3 | end", "OneAboveLargest"},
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

// A sign needs a digit right after it, so "- 4 5" is rejected. Texts with a NUL byte give their
// length, as they would otherwise stop at it. Some literals are split after a hex escape, because
// a digit that followed directly would be read as part of the escape.
const std::vector<ReaderCase> kNotANumber = {
    {"1.5 2 3\n4 5 6\n", "rejected | 4 5 6 | end", "Fraction"},
    {"- 4 5\n", "rejected | end"},
    {"- 4 5\n1 1 1\n", "rejected | 1 1 1 | end"},
    {"+\n1 2 3\n", "rejected | 1 2 3 | end"},
    {"--1 2 3\n", "rejected | end"},
    {"+-1 2 3\n", "rejected | end"},
    {"0x1F 2 3\n", "rejected | end"},
    {"1,000 2 3\n", "rejected | end"},
    {"8 x\n", "rejected | end"},
    {"abc\n1 2 3\n", "rejected | 1 2 3 | end"},
    {std::string("1 \0 2 3\n4 5 6\n", 14), "rejected | 4 5 6 | end", "NulByte"},
    {std::string("1 2 3\0", 6), "1 2 3 | rejected | end"},
    // 0xFF must not pass for the end of input, nor 0xB2 or 0xC2 0xA0 for a digit or a blank.
    {"1 2 \xFF\n3 4 5\n", "rejected | 3 4 5 | end", "ByteFF"},
    {"\xB2 1 1\n", "rejected | end"},
    {"1\xC2\xA0"
     "2 3\n",
     "rejected | end"},
    {"1 2 \x1C"
     "3\n",
     "rejected | end"},
};

// A rejection drops the numbers read so far and the rest of the line on which it happens, not the
// lines after. In "1\n2\n99999999999\n4\n5\n6\n" the 1 and 2 go with the third line, and 4 5 6 is
// a fresh entry.
const std::vector<ReaderCase> kRestOfRejectedLine = {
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
    {"x\ny\nz\n1 1 1\n", "rejected | rejected | rejected | 1 1 1 | end", "RejectionsInARow"},
    {"a" + repeated('b', 100000) + "\n7 7 7\n", "rejected | 7 7 7 | end"},
};

// A lone sign at the end of input is merely incomplete, whereas a sign followed by a line end is
// rejected. A number already out of range is rejected even with no byte after it.
const std::vector<ReaderCase> kIncompleteAtEnd = {
    {"7 8 9", "7 8 9 | end", "LastDigitIsLastByte"},
    {"5 6 -", "end"},
    {"5 6 +", "end"},
    {"5 6", "end", "IncompleteEntryDropped"},
    {"5 6\n", "end"},
    {"-", "end"},
    {"1 2 3 -", "1 2 3 | end"},
    // A rejection still counts when input ends right after it.
    {"1 2 x", "rejected | end", "EndInARejectedLine"},
    {"1 2 -x", "rejected | end"},
    {"2147483648", "rejected | end"},
    {"1 1 -2147483649", "rejected | end"},
    {"1 2 x\n", "rejected | end"},
};

const Parameters kEarlier{5, 6, 7};

// Run with kEarlier as the starting parameters. In "8 x" the 8 has been read when x is met; had it
// been stored at once, ax would be 8 instead of 5 and the comparison in transcript() would fail.
const std::vector<ReaderCase> kAfterEarlierEntry = {
    {"8 x\n", "rejected | end"},
    {"2147483648 1 1\n", "rejected | end"},
    {"1.5 2 3\n", "rejected | end"},
    {"1 2\n", "end"},
    {"2147483647 1 1\n", "2147483647 1 1 | end"},
};

// Holds pointers, so no table is copied. A new table has to be added to this list by hand to be
// among them.
const std::vector<const std::vector<ReaderCase>*>& allTables() {
    static const std::vector<const std::vector<ReaderCase>*> tables = {
        &kSeparatedAnyWay, &kWhatFollowsAnEntry, &kWholeRange,      &kOutOfRange,
        &kNotANumber,      &kRestOfRejectedLine, &kIncompleteAtEnd, &kAfterEarlierEntry,
    };
    return tables;
}

}  // namespace reader_cases
