// The console dialog: bytes typed on standard input, and the lines and
// pictures they must give, one viewer per row. What the bytes mean is the
// reader's table (tests/dialog/reader_cases.cpp); the rows here are those the
// viewer could get wrong on its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dialog/reader_cases.h"
#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

enum class Reply { Shown, Rejected, Ended };

struct Expect {
    Reply reply;
    Entry entry;
};

Expect shown(const Entry& entry) { return {Reply::Shown, entry}; }
Expect shown(std::int32_t ax, std::int32_t ay, std::int32_t e) { return shown(Entry{ax, ay, e}); }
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

// One outcome of the reader's table ("5 6 7", "rejected" or "end") as what the
// viewer must print and then show for it: a rejection shows the last picture again.
std::vector<Expect> answerTo(const std::string& outcome, Entry& onScreen) {
    if (outcome == "end") {
        return {ended()};
    }
    if (outcome == "rejected") {
        return {rejected(), shown(onScreen)};
    }
    std::istringstream values(outcome);
    values >> onScreen.ax >> onScreen.ay >> onScreen.e;
    return {shown(onScreen)};
}

std::vector<std::string> outcomesOf(const std::string& want) {
    static constexpr std::string_view kBetween = " | ";
    std::vector<std::string> outcomes;
    std::size_t from = 0;
    for (std::size_t to = want.find(kBetween); to != std::string::npos; to = want.find(kBetween, from)) {
        outcomes.push_back(want.substr(from, to - from));
        from = to + kBetween.size();
    }
    outcomes.push_back(want.substr(from));
    return outcomes;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A row of the reader's table typed in one go after an earlier entry, which a
// rejection must draw again. Every outcome must be answered before input ends,
// except the end itself and an outcome that the end of input settles: a
// number whose last digit is the last byte.
DialogCase fromReaderRow(const reader_cases::ReaderCase& row) {
    const Entry earlier{reader_cases::kEarlier.ax, reader_cases::kEarlier.ay, reader_cases::kEarlier.e};
    const std::vector<std::string> outcomes = outcomesOf(row.want);
    const bool endSettlesOne = !row.input.empty() && isDigit(row.input.back()) && outcomes.size() > 1;
    const std::size_t answeredFirst = outcomes.size() - (endSettlesOne ? 2 : 1);
    Entry onScreen = earlier;
    std::vector<Expect> beforeEnd;
    std::vector<Expect> afterEnd;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        std::vector<Expect>& answers = k < answeredFirst ? beforeEnd : afterEnd;
        for (const Expect& answer : answerTo(outcomes[k], onScreen)) {
            answers.push_back(answer);
        }
    }
    return {row.viewerRow,
            {send(describe(earlier) + "\n", {shown(earlier)}), send(row.input, std::move(beforeEnd)),
             sendThenEnd("", std::move(afterEnd))}};
}

// The rows that only the viewer can get wrong, then the reader's rows marked
// for the viewer.
std::vector<DialogCase> dialogCases() {
    std::vector<DialogCase> cases = {
        // The reader keeps its place between reads: an entry split across
        // lines and inside a number, sent in three writes.
        {"EntrySplitAcrossWrites", {send("5 6\n", {}), send("1", {}), send("2\n", {shown(5, 6, 12)})}},
    };
    for (const std::vector<reader_cases::ReaderCase>* table : reader_cases::allTables()) {
        for (const reader_cases::ReaderCase& row : *table) {
            if (!row.viewerRow.empty()) {
                cases.push_back(fromReaderRow(row));
            }
        }
    }
    return cases;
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

class TerminalDialog : public testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        if (const std::string missing = whyNoTerminal(); !missing.empty()) {
            GTEST_SKIP() << "no pseudo-terminal can be opened here (" << missing << ")";
        }
    }
};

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
