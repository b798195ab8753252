// The console dialog: bytes typed on standard input, and the lines and
// pictures they must give, one viewer per row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

enum class Reply { Shown, Rejected, Ended };

struct Expect {
    Reply reply;
    Entry entry;
};

Expect shown(std::int32_t ax, std::int32_t ay, std::int32_t e) { return {Reply::Shown, {ax, ay, e}}; }
Expect rejected() { return {Reply::Rejected, {}}; }
Expect ended() { return {Reply::Ended, {}}; }

// Bytes written in one go (then, if asked, the end of input) and everything the
// viewer must print in answer before it waits again.
struct Step {
    std::string input;
    bool thenEnd;
    std::vector<Expect> replies;
};

Step send(std::string input, std::vector<Expect> replies) { return {std::move(input), false, std::move(replies)}; }
Step sendThenEnd(std::string input, std::vector<Expect> replies) {
    return {std::move(input), true, std::move(replies)};
}

struct DialogCase {
    std::string name;
    std::vector<Step> steps;  // the input ends after the last step if no step ended it
};

// Rows print as their name in test listings and failures.
void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

// Rejections must keep earlier values, so those rows first set all three away from 0.
DialogCase afterFiveSixSeven(std::string name, std::vector<Step> steps) {
    steps.insert(steps.begin(), send("5 6 7\n", {shown(5, 6, 7)}));
    return {std::move(name), std::move(steps)};
}

std::vector<DialogCase> dialogCases() {
    return {
        // Entries read in full.
        {"NumbersAcrossLines", {send("5 6\n", {}), send("7\n", {shown(5, 6, 7)})}},
        {"SignsNeedNoBlank", {send("5-6-7\n", {shown(5, -6, -7)})}},
        {"LeadingZerosAndPlus", {send("007 +8 -0\n", {shown(7, 8, 0)})}},
        {"CarriageReturnLineEnds", {send("5 6\r\n7\r\n8 9 10\r\n", {shown(5, 6, 7), shown(8, 9, 10)})}},
        {"AllSixKindsOfSpace", {send(" \t\v\f\r\n1\t2\v3\f\r\n", {shown(1, 2, 3)})}},
        {"TwoEntriesOnOneLine", {send("4 4 0 9 9 9\n", {shown(4, 4, 0), shown(9, 9, 9)})}},
        {"LargestNumber", {send("2147483647 1 1\n", {shown(2147483647, 1, 1)})}},
        {"SmallestNumber", {send("-2147483648 0 0\n", {shown(-2147483648, 0, 0)})}},
        {"SmallestInEveryPlace",
         {send("-2147483648 -2147483648 -2147483648\n", {shown(-2147483648, -2147483648, -2147483648)})}},
        // Rejections: one line, the old parameters drawn again, the next entry works.
        afterFiveSixSeven("Fraction",
                          {send("1.5 2 3\n", {rejected(), shown(5, 6, 7)}), send("1 2 3\n", {shown(1, 2, 3)})}),
        afterFiveSixSeven("OneAboveLargest",
                          {send("2147483648 1 1\n", {rejected(), shown(5, 6, 7)}), send("2 2 2\n", {shown(2, 2, 2)})}),
        afterFiveSixSeven("OneBelowSmallest",
                          {send("-2147483649 1 1\n", {rejected(), shown(5, 6, 7)}), send("2 2 2\n", {shown(2, 2, 2)})}),
        afterFiveSixSeven("TwentyDigits", {send("1 99999999999999999999 1\n", {rejected(), shown(5, 6, 7)}),
                                           send("2 2 2\n", {shown(2, 2, 2)})}),
        afterFiveSixSeven("LoneMinus",
                          {send("- 4 5\n", {rejected(), shown(5, 6, 7)}), send("4 5 6\n", {shown(4, 5, 6)})}),
        afterFiveSixSeven("Hexadecimal",
                          {send("0x1F 2 3\n", {rejected(), shown(5, 6, 7)}), send("31 2 3\n", {shown(31, 2, 3)})}),
        afterFiveSixSeven("LetterSecond",
                          {send("8 x\n", {rejected(), shown(5, 6, 7)}), send("8 9 9\n", {shown(8, 9, 9)})}),
        afterFiveSixSeven("ThousandsSeparator",
                          {send("1,000 2 3\n", {rejected(), shown(5, 6, 7)}), send("1000 2 3\n", {shown(1000, 2, 3)})}),
        afterFiveSixSeven("BadThirdNumber",
                          {send("1 2 x\n", {rejected(), shown(5, 6, 7)}), send("1 2 3\n", {shown(1, 2, 3)})}),
        afterFiveSixSeven("RejectedEntryAcrossLines",
                          {send("8\n9\nx 1 1\n2 2 2\n", {rejected(), shown(5, 6, 7), shown(2, 2, 2)})}),
        afterFiveSixSeven("OnlyTheRestOfTheLineIsDropped",
                          {send("8 x 1 2 3\n9 9 9\n", {rejected(), shown(5, 6, 7), shown(9, 9, 9)})}),
        afterFiveSixSeven("RejectionWithCarriageReturns",
                          {send("1.5 2 3\r\n4 5 6\r\n", {rejected(), shown(5, 6, 7), shown(4, 5, 6)})}),
        afterFiveSixSeven("TwoRejectionsInARow", {send("a\n- -\n3 3 3\n", {rejected(), shown(5, 6, 7), rejected(),
                                                                           shown(5, 6, 7), shown(3, 3, 3)})}),
        // End of input: no rejection, one line end, the picture stays.
        {"EmptyInput", {sendThenEnd("", {ended()})}},
        {"LastDigitIsLastByte", {sendThenEnd("7 8 9", {shown(7, 8, 9), ended()})}},
        {"EndRightAfterSign", {sendThenEnd("5 6 -", {ended()})}},
        afterFiveSixSeven("IncompleteEntryDropped", {sendThenEnd("1 2", {ended()})}),
        afterFiveSixSeven("EndAfterBlanks", {sendThenEnd("1 2 \n\t ", {ended()})}),
        afterFiveSixSeven("EndInARejectedLine", {sendThenEnd("1.5 2 3", {rejected(), shown(5, 6, 7), ended()})}),
        afterFiveSixSeven("EndAfterARejectedLine", {sendThenEnd("8 x\n", {rejected(), shown(5, 6, 7), ended()})}),
    };
}

std::string transcript(const std::vector<Expect>& replies) {
    std::string text;
    for (const Expect& expect : replies) {
        switch (expect.reply) {
            case Reply::Shown:
                text += statusAndPrompt(expect.entry);
                break;
            case Reply::Rejected:
                text += kRejectedLine;
                break;
            case Reply::Ended:
                text += "\n";
                break;
        }
    }
    return text;
}

class Dialog : public testing::TestWithParam<DialogCase> {};

TEST_P(Dialog, PrintsAndDrawsWhatTheInputAsksFor) {
    const DialogCase& c = GetParam();
    auto session = startAtFirstPrompt();
    Entry onScreen{0, 0, 0};
    bool inputEnded = false;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const Step& step = c.steps[k];
        SCOPED_TRACE("step " + std::to_string(k + 1) + ", input " + testing::PrintToString(step.input));
        session->viewer.send(step.input);
        if (step.thenEnd) {
            session->viewer.endInput();
            inputEnded = true;
        }
        expectNextOutput(*session, transcript(step.replies));
        for (const Expect& expect : step.replies) {
            if (expect.reply == Reply::Shown) {
                onScreen = expect.entry;
            }
        }
        // Whatever the step printed last, the viewer now waits, showing the last picture it drew.
        expectShows(*session, onScreen);
    }
    if (!inputEnded) {
        session->viewer.endInput();
        expectNextOutput(*session, "\n");
        expectShows(*session, onScreen);
    }
    expectClosesCleanly(*session);
}

INSTANTIATE_TEST_SUITE_P(Table, Dialog, testing::ValuesIn(dialogCases()), RowName());

// What a terminal shows of the viewer's output: each line end comes with a carriage return.
std::string asShown(const std::string& output) {
    std::string shown;
    for (const char c : output) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return shown;
}

constexpr char kEndOfFile = '\x04';  // Ctrl+D: ends a line without a line end, or input on an empty line

struct TerminalCase {
    std::string name;
    std::string typed;   // then Ctrl+D on an empty line, if it did not end input already
    std::string screen;  // everything the terminal shows after the first prompt: the echo and the answers
    Entry shown;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class TerminalDialog : public testing::TestWithParam<TerminalCase> {};

// The terminal echoes what is typed; the viewer's answers must start on a line
// of their own, as they do after Enter, when Ctrl+D ended the entry mid-line.
TEST_P(TerminalDialog, AnswersOnALineOfTheirOwn) {
    const TerminalCase& c = GetParam();
    Launch launch;
    launch.onTerminal = true;
    Session session(launch);
    const std::string first = asShown(statusAndPrompt({0, 0, 0}));
    ASSERT_EQ(session.viewer.takeOutput(first.size()), first) << "stderr: " << session.viewer.errorOutput();
    const auto window = session.server.waitForViewerWindow(session.viewer.pid());
    ASSERT_TRUE(window.has_value());
    session.window = *window;

    session.viewer.send(c.typed + kEndOfFile);
    EXPECT_EQ(session.viewer.takeOutput(c.screen.size()), c.screen) << "stderr: " << session.viewer.errorOutput();
    expectComesToShow(session, c.shown);
    session.server.requestClose(session.window);
    EXPECT_EQ(session.viewer.waitForExit(), 0) << "stderr: " << session.viewer.errorOutput();
}

const std::string kEnded = "\r\n";  // the prompt's line end at the end of input

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalDialog,
    testing::Values(
        TerminalCase{
            "EntryEndedByEnter", "4 5 6\n", "4 5 6\r\n" + asShown(statusAndPrompt({4, 5, 6})) + kEnded, {4, 5, 6}},
        TerminalCase{"EntryEndedByEndOfInput",
                     "4 5 6" + std::string(1, kEndOfFile),
                     "4 5 6\r\n" + asShown(statusAndPrompt({4, 5, 6})) + kEnded,
                     {4, 5, 6}},
        // The blank ends the entry before input ends; the line it was typed on is still open.
        TerminalCase{"EntryEndedByABlankMidLine",
                     "4 5 6 " + std::string(1, kEndOfFile),
                     "4 5 6 \r\n" + asShown(statusAndPrompt({4, 5, 6})) + kEnded,
                     {4, 5, 6}},
        // The second entry was in the line already: nothing was echoed after the prompt.
        TerminalCase{"TwoEntriesInOneLine",
                     "1 1 1 2 2 2" + std::string(1, kEndOfFile),
                     "1 1 1 2 2 2\r\n" + asShown(statusAndPrompt({1, 1, 1}) + statusAndPrompt({2, 2, 2})) + kEnded,
                     {2, 2, 2}},
        TerminalCase{"RejectedMidLine",
                     "1.5" + std::string(1, kEndOfFile),
                     "1.5\r\n" + asShown(std::string(kRejectedLine) + statusAndPrompt({0, 0, 0})) + kEnded,
                     {0, 0, 0}},
        TerminalCase{"IncompleteEntry", "4 5" + std::string(1, kEndOfFile), "4 5" + kEnded, {0, 0, 0}},
        TerminalCase{"NothingTyped", "", kEnded, {0, 0, 0}}),
    RowName());

}  // namespace
}  // namespace e2e
