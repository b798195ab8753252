#pragma once
// What the parameter reader must make of each input, shared by its own tests
// and the end-to-end tests, which type some rows into the real viewer.

#include <iosfwd>
#include <string>
#include <vector>

#include "picture/parameters.h"

namespace reader_cases {

struct ReaderCase {
    std::string input;
    // The outcomes in order, joined by " | ": an entry's three values,
    // "rejected", and "end" once input has ended.
    std::string want;
    // The row's name in the end-to-end tests, for a row whose bytes the
    // viewer's input path could lose or change on the way to the reader, or
    // whose outcomes it must each answer in its own way; empty for the others.
    std::string viewerRow = {};
};

// The input, with every byte outside printable ASCII as \xNN.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c);

extern const std::vector<ReaderCase> kSeparatedAnyWay;
extern const std::vector<ReaderCase> kWhatFollowsAnEntry;
extern const std::vector<ReaderCase> kWholeRange;
extern const std::vector<ReaderCase> kOutOfRange;
extern const std::vector<ReaderCase> kNotANumber;
extern const std::vector<ReaderCase> kRestOfRejectedLine;
extern const std::vector<ReaderCase> kIncompleteAtEnd;

// The rows below are read after an entry of these values, which no rejection
// and no end of input may change.
extern const Parameters kEarlier;
extern const std::vector<ReaderCase> kAfterEarlierEntry;

// Every table above, for what goes through all of them.
const std::vector<const std::vector<ReaderCase>*>& allTables();

}  // namespace reader_cases
