// The noise viewer: draws a slice of the noise in a window and asks on the
// console for the next parameters, until the window is closed.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dialog/help_text.h"
#include "dialog/messages.h"
#include "dialog/parameter_reader.h"
#include "perlin/noise_generator.h"
#include "picture/picture.h"
#include "viewer/console_reader.h"
#include "viewer/picture_texture.h"
#include "viewer/standard_streams.h"

namespace {

constexpr std::uint32_t kSeed = 0;
constexpr Uint32 kWakeUpGraceMs = 100;
// How long after asking for a read an answer counts as quick, and how long the
// window's events may wait meanwhile: a program's answer or a paste comes
// within that time, a person's typing well after it.
constexpr std::chrono::milliseconds kQuickAnswerTime{100};
constexpr std::chrono::milliseconds kQuickServeInterval{10};

enum ExitCode : int {
    kClosed = 0,
    kAnswered = 0,  // --help or --version
    kVideoInitFailed = 1,
    kWindowFailed = 2,
    kRendererFailed = 3,
    kSurfaceFailed = 4,
    kTextureFailed = 5,
    kStreamFailed = 6,
    kOutOfMemory = 7,
    // The usage error of sysexits.h (EX_USAGE): GNU's 2 is taken.
    kMisused = 64,
};

// One line on standard error naming the stream and the system's reason.
void reportStreamError(const char* stream, int error) {
    std::fprintf(stderr, "%s: %s\n", stream, std::strerror(error));
}

bool print(std::string_view text) {
    const int error = streams::writeOutput(text);
    if (error != 0) {
        reportStreamError("standard output", error);
    }
    return error == 0;
}

// Two writes rather than one joined string, so that saying why the program
// stops needs no memory.
bool say(std::string_view line) { return print(line) && print("\n"); }

// A start-up failure: its fixed message on standard output, and on standard
// error the step that failed with SDL's reason.
ExitCode failAt(const char* step, const char* message, ExitCode code) {
    say(message);
    std::fprintf(stderr, "%s: %s\n", step, SDL_GetError());
    return code;
}

// Without SDL's handlers Ctrl+C and SIGTERM keep their default action and end
// the program at once in every state, the way a shell expects. Set over any
// environment setting: with SDL's handlers a blocked read or write would
// simply resume after the signal.
void leaveSignalsToTheSystem() { SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE); }

// True when `list`, driver names separated by commas as SDL_VIDEODRIVER holds
// them, names `driver`; SDL matches the names without regard to case.
bool namesDriver(std::string_view list, std::string_view driver) {
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (name.size() == driver.size() && SDL_strncasecmp(name.data(), driver.data(), name.size()) == 0) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        list.remove_prefix(comma + 1);
    }
}

// SDL falls back to a driver with no visible window when there is no display;
// the viewer would then wait for a window nobody can close. Such a driver is
// used only when the user names it.
bool hasVisibleWindows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        return false;
    }
    const bool headless = SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0;
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return !headless || (requested != nullptr && namesDriver(requested, driver));
}

// True when the video driver is one the viewer can show its picture with;
// otherwise SDL's error says why not.
bool videoIsUsable() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        return false;
    }
    if (!hasVisibleWindows()) {
        SDL_SetError("no display, and SDL's %s driver shows no window unless SDL_VIDEODRIVER names it",
                     SDL_GetCurrentVideoDriver());
        return false;
    }
    return true;
}

// The x11 driver has a framebuffer of its own; without this hint SDL backs the
// software renderer's window with a GL texture and loads a whole GL stack. A
// user's own setting of the hint in the environment still wins. True when the
// viewer's hint is the one in force.
bool preferNativeFramebuffer() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && SDL_strcmp(driver, "x11") == 0 &&
           SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0") == SDL_TRUE;
}

SDL_Window* createWindow() {
    return SDL_CreateWindow("Perlin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(kPictureWidth),
                            static_cast<int>(kPictureHeight), 0);
}

// Xlib opens its locale files to convert the title; with no file descriptor
// left the window stays untitled, which SDL does not report. The descriptors
// held now are those held then.
void reportUntitledWindow() {
    const int error = streams::fileOpeningError();
    if (error != 0) {
        std::fprintf(stderr, "titling the window: %s\n", std::strerror(error));
    }
}

// The x11 framebuffer has no pixel format for every screen (not for a 30-bit
// one); the GL-backed framebuffer it stood in for still shows the picture there.
// SDL settles which framebuffer backs its windows once per start of video, so
// video starts again and the window is made anew. Null if that fails.
SDL_Window* restartWithGlFramebuffer(SDL_Window* window) {
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) < 0 ? nullptr : createWindow();
}

bool isWindowEvent(const SDL_Event& event, SDL_WindowEventID which) {
    return event.type == SDL_WINDOWEVENT && event.window.event == which;
}

// A quit event comes with the close of the last window, or from a system that
// ends its programs that way; it too waits for the entry being typed.
bool isCloseRequest(const SDL_Event& event) {
    return event.type == SDL_QUIT || isWindowEvent(event, SDL_WINDOWEVENT_CLOSE);
}

// The line that answers a read, if any: an entry is answered by its picture
// and status line, a rejection by its message, the end of input by the line
// end the prompt is left without.
const char* replyTo(ReadStatus status) {
    if (status == ReadStatus::Rejected) {
        return messages::kRejected;
    }
    if (status == ReadStatus::EndOfInput) {
        return "";
    }
    return nullptr;
}

// The picture covers the whole window, so nothing is cleared first.
void present(SDL_Renderer* renderer, SDL_Texture* texture) {
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// The window while the program waits, on the console or for nothing but a
// close: its events are served in one loop, the picture is shown again
// whenever the window is exposed, and a close is noted for the dialog to act
// on once the entry being typed is settled.
class LiveWindow {
public:
    LiveWindow(SDL_Renderer* renderer, SDL_Texture* picture) : renderer_(renderer), texture_(picture) {}

    void show() { present(renderer_, texture_); }

    bool closeRequested() const { return closeRequested_; }

    // Serves the window until the console's read is done. SDL is woken from
    // its wait for events through the display server, which costs a round
    // trip there; so a quick answer is first waited for on the console, with
    // the window's waiting events served between short waits.
    void waitForRead(ConsoleReader& console) {
        const auto givenUp = std::chrono::steady_clock::now() + kQuickAnswerTime;
        while (std::chrono::steady_clock::now() < givenUp) {
            if (console.waitFor(kQuickServeInterval)) {
                return;
            }
            takeWaitingEvents();
        }
        if (console.announceWhenDone()) {
            serveUntil(Awaited::ReadDone);
        }
    }

    // Serves the window until it is closed. The picture is shown once on
    // entering, as an exposure while the dialog ended was drained with the
    // other events.
    void waitForClose() {
        present(renderer_, texture_);
        serveUntil(Awaited::Close);
        // An event that ends SDL's wait makes SDL (x11 driver) post a wake-up
        // message to this window over a second display connection. Had the
        // window gone before the server reads it, the X error would end the
        // program with 1, as it did in 1 of 500 closes under load without the
        // pause. The pause lets the server take the message first.
        SDL_Delay(kWakeUpGraceMs);
    }

    // Notes a close that came before the dialog looked.
    void takeWaitingEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            handle(event);
        }
    }

private:
    enum class Awaited { ReadDone, Close };

    // Returns at the awaited event, or when SDL cannot wait, in which case a
    // read is then waited for on the console alone.
    void serveUntil(Awaited awaited) {
        SDL_Event event;
        while (SDL_WaitEvent(&event) != 0) {
            handle(event);
            const bool done =
                awaited == Awaited::Close ? isCloseRequest(event) : event.type == ConsoleReader::kReadDoneEvent;
            if (done) {
                return;
            }
        }
    }

    void handle(const SDL_Event& event) {
        if (isCloseRequest(event)) {
            closeRequested_ = true;
        } else if (isWindowEvent(event, SDL_WINDOWEVENT_EXPOSED)) {
            present(renderer_, texture_);
        }
    }

    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    bool closeRequested_ = false;
};

// Standard input as the reader's byte source, read while the window is
// served. A read error is reported once and from then on reads as the end of
// input.
class InputBytes {
public:
    InputBytes(ConsoleReader& console, LiveWindow& window) : console_(console), window_(window) {}

    int operator()() {
        if (next_ == filled_ && !refill()) {
            return kEndOfInput;
        }
        return static_cast<unsigned char>(console_.bytes()[next_++]);
    }

    bool failed() const { return failed_; }

    // True once if the terminal's echo of what was read since the last call
    // ended inside a line: an entry finished by Ctrl+D rather than Enter.
    bool takeOpenEchoLine() { return std::exchange(openEchoLine_, false); }

private:
    bool refill() {
        if (ended_) {
            return false;
        }
        console_.startRead();
        window_.waitForRead(console_);
        const streams::ReadResult result = console_.finishRead();
        if (result.error != 0) {
            reportStreamError("standard input", result.error);
            failed_ = true;
        }
        ended_ = result.bytes == 0;
        if (!ended_ && echoed_) {
            openEchoLine_ = console_.bytes()[result.bytes - 1] != '\n';
        }
        next_ = 0;
        filled_ = result.bytes;
        return !ended_;
    }

    ConsoleReader& console_;
    LiveWindow& window_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    // A terminal shows what is typed; a pipe or a file shows nothing.
    bool echoed_ = streams::inputIsTerminal();
    bool openEchoLine_ = false;
};

// The dialog, drawing each picture and serving the window while the console
// waits, until the window is closed or the dialog cannot go on. The console's
// thread has ended when it returns, before SDL is shut down.
ExitCode runDialog(SDL_Renderer* renderer, SDL_Texture* texture, const GreyPixels& greys, PictureDrawer& drawer) {
    const perlin::NoiseGenerator pn(kSeed);
    Parameters parameters;
    ParameterReader reader;
    ConsoleReader console;
    LiveWindow live(renderer, texture);
    InputBytes input(console, live);
    for (;;) {
        if (!drawPicture(texture, greys, drawer, pn, parameters)) {
            return failAt("uploading the picture", messages::kTextureFailed, kTextureFailed);
        }
        live.show();
        if (!print(messages::statusLine(parameters) + '\n' + messages::kPrompt)) {
            return kStreamFailed;
        }

        const ReadStatus status = reader.read(input, parameters);
        // What answers an entry or a rejection begins its own line; the end of
        // input's answer is that line end.
        if (input.takeOpenEchoLine() && status != ReadStatus::EndOfInput && !print("\n")) {
            return kStreamFailed;
        }
        const char* reply = replyTo(status);
        if (reply != nullptr && !say(reply)) {
            return kStreamFailed;
        }
        live.takeWaitingEvents();
        if (status == ReadStatus::EndOfInput && !live.closeRequested()) {
            live.waitForClose();
        }
        if (status == ReadStatus::EndOfInput || live.closeRequested()) {
            return input.failed() ? kStreamFailed : kClosed;
        }
    }
}

ExitCode outOfMemory() {
    std::fputs("out of memory\n", stderr);
    return kOutOfMemory;
}

// The picture's work space on the widest grid path this processor runs,
// made once before the window: no draw allocates after it.
std::optional<PictureDrawer> makeDrawer() {
    try {
        return PictureDrawer();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

enum class Request { View, Help, Version, Misuse };

bool isOption(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
}

// No argument, or exactly one of the two options.
Request requestOf(int argc, char* argv[]) {
    if (argc <= 1) {
        return Request::View;
    }
    if (argc > 2 || !isOption(argv[1])) {
        return Request::Misuse;
    }
    return std::strcmp(argv[1], "--help") == 0 ? Request::Help : Request::Version;
}

int answer(Request request, char* argv[]) {
    if (request == Request::Misuse) {
        const char* unexpected = isOption(argv[1]) ? argv[2] : argv[1];
        std::fprintf(stderr, "perlin: unexpected argument '%s'; %s\n", unexpected, messages::kUsage);
        return kMisused;
    }
    const char* text = request == Request::Help ? messages::kHelp : "perlin " PERLIN_VERSION "\n";
    return print(text) ? kAnswered : kStreamFailed;
}

}  // namespace

int main(int argc, char* argv[]) {
    streams::openClosedStandardStreams();
    streams::prepareConsole();
    const Request request = requestOf(argc, argv);
    if (request != Request::View) {
        return answer(request, argv);
    }
    leaveSignalsToTheSystem();
    std::optional<PictureDrawer> drawer = makeDrawer();
    if (!drawer) {
        return outOfMemory();
    }
    if (!videoIsUsable()) {
        return failAt("initialising video", messages::kVideoInitFailed, kVideoInitFailed);
    }
    const bool nativeFramebufferPreferred = preferNativeFramebuffer();
    SDL_Window* window = createWindow();
    if (window == nullptr) {
        return failAt("creating the window", messages::kWindowFailed, kWindowFailed);
    }
    reportUntitledWindow();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr && nativeFramebufferPreferred) {
        window = restartWithGlFramebuffer(window);
        if (window == nullptr) {
            return failAt("creating the window", messages::kWindowFailed, kWindowFailed);
        }
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer == nullptr) {
        return failAt("creating the renderer", messages::kRendererFailed, kRendererFailed);
    }
    const Uint32 format = picturePixelFormat(window);
    const std::optional<GreyPixels> greys = greyPixels(format);
    SDL_Texture* texture = greys ? createPictureTexture(renderer, format) : nullptr;
    if (texture == nullptr) {
        return failAt("creating the picture's texture", messages::kSurfaceFailed, kSurfaceFailed);
    }
    ExitCode code = kClosed;
    try {
        code = runDialog(renderer, texture, *greys, *drawer);
    } catch (const std::bad_alloc&) {
        code = outOfMemory();
    }

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
