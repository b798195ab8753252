// The dialog and its wait for the console, driven by a script of what happens
// in order: an event comes, the console's read finishes, or a short wait
// passes with nothing. No clock and no thread: each test reads as the trace
// of what the program did.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "dialog/messages.h"
#include "viewer/console_wait.h"
#include "viewer/dialog_loop.h"

namespace {

struct Step {
    enum class Kind { Arrive, Finish, Pass } kind;
    SDL_Event event{};
    std::string bytes;
    int error = 0;
};

SDL_Event windowEvent(SDL_WindowEventID which) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = static_cast<Uint8>(which);
    return event;
}

SDL_Event typed(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

Step arrive(SDL_Event event) { return {Step::Kind::Arrive, event, "", 0}; }
Step closed() { return arrive(windowEvent(SDL_WINDOWEVENT_CLOSE)); }
Step quit() { return arrive(typed(SDL_QUIT)); }
Step exposed() { return arrive(windowEvent(SDL_WINDOWEVENT_EXPOSED)); }
Step resized() { return arrive(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)); }
Step moved() { return arrive(typed(SDL_MOUSEMOTION)); }
Step finish(std::string bytes, int error = 0) { return {Step::Kind::Finish, {}, std::move(bytes), error}; }
Step pass() { return {Step::Kind::Pass, {}, "", 0}; }

// The short waits for a quick answer pass with nothing, and a moment more in
// which the wait goes on past them; then `rest` happens.
std::vector<Step> afterQuickRounds(std::vector<Step> rest) {
    std::vector<Step> steps(static_cast<std::size_t>(kQuickRounds) + 1, pass());
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

using Trace = std::vector<std::string>;

// What happens, and what the program did, shared by the scripted parts.
struct Stage {
    std::deque<Step> steps;
    Trace trace;
    bool threaded = true;
    std::size_t failingDraw = 0;  // the draw that fails, counting from 1; 0: none
    std::size_t draws = 0;
    bool outputFails = false;

    // The console's side.
    bool reading = false;
    bool done = false;
    bool announceWanted = false;
    std::string piece;
    int error = 0;
    // Events that have come and wait in the queue.
    std::deque<SDL_Event> queue;

    void finishRead(const Step& step) {
        done = true;
        piece = step.bytes;
        error = step.error;
    }
};

class ScriptedConsole {
public:
    explicit ScriptedConsole(Stage& run) : run_(run) {}

    void startRead() {
        EXPECT_FALSE(run_.reading) << "a read asked for while one is under way";
        run_.trace.push_back("read");
        run_.reading = true;
        run_.done = false;
    }

    bool waitFor(std::chrono::milliseconds /*patience*/) {
        if (run_.done) {
            return true;
        }
        if (run_.steps.empty()) {
            ADD_FAILURE() << "waits on a read the script never finishes";
            run_.finishRead(finish(""));
            return true;
        }
        const Step step = run_.steps.front();
        run_.steps.pop_front();
        switch (step.kind) {
            case Step::Kind::Finish:
                run_.finishRead(step);
                return true;
            case Step::Kind::Arrive:
                run_.queue.push_back(step.event);
                return false;
            case Step::Kind::Pass:
                return false;
        }
        return false;
    }

    bool announceWhenDone() {
        if (run_.done || !run_.threaded) {
            return false;
        }
        run_.trace.push_back("hand-off");
        run_.announceWanted = true;
        return true;
    }

    streams::ReadResult finishRead() {
        if (!run_.done) {
            ADD_FAILURE() << "blocks until the read is done, with the window unserved";
            // What the block lets pass: the events come and stay in the queue.
            while (!run_.steps.empty() && !run_.done) {
                const Step step = run_.steps.front();
                run_.steps.pop_front();
                if (step.kind == Step::Kind::Finish) {
                    run_.finishRead(step);
                } else if (step.kind == Step::Kind::Arrive) {
                    run_.queue.push_back(step.event);
                }
            }
        }
        run_.reading = false;
        run_.trace.push_back("got '" + run_.piece + "'");
        return {run_.piece.size(), run_.error};
    }

    const char* bytes() const { return run_.piece.data(); }
    bool threaded() const { return run_.threaded; }

private:
    Stage& run_;
};

class ScriptedWindow {
public:
    explicit ScriptedWindow(Stage& run) : run_(run) {}

    // An event that has come: from the queue, or the script's next if it is one.
    bool poll(SDL_Event& event) {
        if (!run_.queue.empty()) {
            event = run_.queue.front();
            run_.queue.pop_front();
            return true;
        }
        if (!run_.steps.empty() && run_.steps.front().kind == Step::Kind::Arrive) {
            event = run_.steps.front().event;
            run_.steps.pop_front();
            return true;
        }
        return false;
    }

    bool wait(SDL_Event& event) {
        if (poll(event)) {
            return true;
        }
        while (!run_.steps.empty()) {
            const Step step = run_.steps.front();
            run_.steps.pop_front();
            if (step.kind == Step::Kind::Arrive) {
                event = step.event;
                return true;
            }
            if (step.kind == Step::Kind::Finish) {
                run_.finishRead(step);
                if (!run_.announceWanted) {
                    ADD_FAILURE() << "waits for the announcement of a read nobody asked to announce";
                    return false;
                }
                run_.announceWanted = false;
                event = typed(ConsoleReader::kReadDoneEvent);
                return true;
            }
        }
        ADD_FAILURE() << "waits for an event the script never gives";
        return false;
    }

    void present() { run_.trace.emplace_back("present"); }
    void settle() { run_.trace.emplace_back("settle"); }

private:
    Stage& run_;
};

class ScriptedPicture {
public:
    explicit ScriptedPicture(Stage& run) : run_(run) {}

    bool draw(const Parameters& p) {
        run_.trace.push_back("draw " + std::to_string(p.ax) + " " + std::to_string(p.ay) + " " + std::to_string(p.e));
        return ++run_.draws != run_.failingDraw;
    }

private:
    Stage& run_;
};

std::string prompt(std::int32_t ax, std::int32_t ay, std::int32_t e) {
    return "print " + messages::statusLine({ax, ay, e}) + '\n' + messages::kPrompt;
}

const std::string kRejection = std::string("print ") + messages::kRejected;

struct DialogCase {
    std::string name;
    std::vector<Step> steps;
    Trace want;
    ExitCode code = kClosed;
    bool threaded = true;
    bool echoed = false;
    std::size_t failingDraw = 0;
    bool outputFails = false;
};

std::ostream& operator<<(std::ostream& out, const DialogCase& c) { return out << c.name; }

Stage stageOf(const DialogCase& c, ExitCode& code) {
    Stage run;
    run.steps.assign(c.steps.begin(), c.steps.end());
    run.threaded = c.threaded;
    run.failingDraw = c.failingDraw;
    run.outputFails = c.outputFails;
    ScriptedConsole console(run);
    ScriptedWindow window(run);
    ScriptedPicture picture(run);
    ConsoleWait<ScriptedWindow, ScriptedConsole> wait(window, console, c.echoed);
    auto print = [&run](std::string_view text) {
        run.trace.push_back("print " + std::string(text));
        return !run.outputFails;
    };
    code = runDialog(picture, wait, print);
    return run;
}

class Dialog : public testing::TestWithParam<DialogCase> {};

TEST_P(Dialog, DoesWhatItsScriptCallsFor) {
    const DialogCase& c = GetParam();
    ExitCode code = kClosed;
    const Stage run = stageOf(c, code);
    EXPECT_EQ(run.trace, c.want) << c;
    EXPECT_EQ(code, c.code) << c;
    EXPECT_TRUE(run.steps.empty()) << c << ": " << run.steps.size() << " steps of the script never came to pass";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Dialog,
    testing::Values(
        // A program's answer: taken in the short waits, with no hand-off to the event loop.
        DialogCase{"QuickAnswerIsTakenWithoutHandOff",
                   {finish("1 2 3\n"), pass(), finish(""), pass(), closed()},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got '1 2 3\n'", "draw 1 2 3", "present",
                    prompt(1, 2, 3), "read", "got ''", "print \n", "present", "settle"}},
        // The window is served between the short waits, before the answer is taken.
        DialogCase{"WindowServedWhileAQuickAnswerIsAwaited",
                   {pass(), exposed(), moved(), finish("1 2 3\n"), finish(""), pass(), closed()},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "present", "got '1 2 3\n'", "draw 1 2 3",
                    "present", prompt(1, 2, 3), "read", "got ''", "print \n", "present", "settle"}},
        // After the short waits the read is handed to the event loop, which serves the window.
        DialogCase{"SlowAnswerIsHandedToTheEventLoop",
                   afterQuickRounds({exposed(), pass(), finish("4 5 6\n"), finish(""), pass(), closed()}),
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "hand-off", "present", "got '4 5 6\n'",
                    "draw 4 5 6", "present", prompt(4, 5, 6), "read", "got ''", "print \n", "present", "settle"}},
        // A close at the prompt: the window is still served, the entry ends the program undrawn, and the
        // window settles before it goes, as after every close.
        DialogCase{"CloseAtThePromptKeepsServingAndEndsAtTheEntryUndrawn",
                   afterQuickRounds({closed(), exposed(), finish("1 2"), exposed(), finish(" 3\n")}),
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "hand-off", "present", "got '1 2'", "present",
                    "read", "got ' 3\n'", "settle"}},
        DialogCase{"QuitInTheShortWaitsEndsAtTheEntryUndrawn",
                   {quit(), finish("1 2 3\n")},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got '1 2 3\n'", "settle"}},
        // A close that comes once the entry is read, before the dialog draws it.
        DialogCase{"CloseJustAfterTheEntryEndsWithoutDrawingIt",
                   {finish("1 2 3\n"), closed()},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got '1 2 3\n'", "settle"}},
        DialogCase{"CloseAfterARejectionEndsAfterItsAnswer",
                   {finish("x\n"), closed()},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got 'x\n'", kRejection, "print \n", "settle"}},
        // The end of input: the picture shown again, served until a close; the window settles before it goes.
        DialogCase{
            "EndOfInputShowsThePictureAndServesUntilClosed",
            {finish(""), pass(), exposed(), moved(), closed()},
            {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got ''", "print \n", "present", "present", "settle"}},
        // A window given another size shows the picture again, at its own size.
        DialogCase{"ResizedWindowShowsThePictureAgain",
                   afterQuickRounds({resized(), finish(""), pass(), resized(), closed()}),
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "hand-off", "present", "got ''", "print \n",
                    "present", "present", "settle"}},
        DialogCase{"CloseBeforeTheEndOfInputNeedsNoWait",
                   {closed(), finish("")},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got ''", "print \n", "settle"}},
        // Without a reading thread the short waits go on, the window served between them.
        DialogCase{"WithoutAThreadTheShortWaitsGoOn",
                   afterQuickRounds({pass(), exposed(), pass(), finish("1 2 3\n"), finish(""), pass(), closed()}),
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "present", "got '1 2 3\n'", "draw 1 2 3",
                    "present", prompt(1, 2, 3), "read", "got ''", "print \n", "present", "settle"},
                   kClosed,
                   false},
        // An endless line: the window served between its pieces, and a close acts inside it.
        DialogCase{
            "EndlessLineIsServedBetweenItsPiecesAndClosable",
            {finish(std::string(kLongestTypedLine, ' ')), exposed(), finish(std::string(100, ' ')), closed()},
            {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got '" + std::string(kLongestTypedLine, ' ') + "'",
             "present", "read", "got '" + std::string(100, ' ') + "'", "settle"}},
        // A typed line, however long a terminal lets it be, is waited for.
        DialogCase{"CloseWaitsForALineATerminalCouldHold",
                   {finish(std::string(kLongestTypedLine - 1, ' ')), closed(), finish("1 2 3\n")},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read",
                    "got '" + std::string(kLongestTypedLine - 1, ' ') + "'", "read", "got '1 2 3\n'", "settle"}},
        // A read error reads as the end of input, and the close then ends with 6.
        DialogCase{"ReadErrorEndsInputAndTheCloseWithSix",
                   {finish("", EIO), pass(), closed()},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got ''", "print \n", "present", "settle"},
                   kStreamFailed},
        // On a terminal, an entry that Ctrl+D ended inside the line is answered on a line of its own.
        DialogCase{"EntryEndedInsideATypedLineIsAnsweredOnANewLine",
                   {finish("7 8 9"), finish(""), pass(), closed()},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got '7 8 9'", "read", "got ''", "print \n",
                    "draw 7 8 9", "present", prompt(7, 8, 9), "print \n", "present", "settle"},
                   kClosed,
                   true,
                   true},
        DialogCase{"PictureThatCannotBeDrawnEndsWithFive",
                   {finish("1 2 3\n")},
                   {"draw 0 0 0", "present", prompt(0, 0, 0), "read", "got '1 2 3\n'", "draw 1 2 3"},
                   kPictureUploadFailed,
                   true,
                   false,
                   2},
        DialogCase{"OutputThatFailsEndsWithSix",
                   {},
                   {"draw 0 0 0", "present", prompt(0, 0, 0)},
                   kStreamFailed,
                   true,
                   false,
                   0,
                   true}),
    [](const testing::TestParamInfo<DialogCase>& row) { return row.param.name; });

}  // namespace
