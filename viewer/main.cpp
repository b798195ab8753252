// The noise viewer: draws a slice of the noise in a window and asks on the
// console for the next parameters, until the window is closed.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dialog/messages.h"
#include "dialog/parameter_reader.h"
#include "noise/noise_generator.h"
#include "picture/picture.h"
#include "viewer/console_reader.h"
#include "viewer/picture_texture.h"
#include "viewer/standard_streams.h"

namespace {

constexpr std::uint32_t kSeed = 0;
constexpr Uint32 kWakeUpGraceMs = 100;

enum ExitCode : int {
    kClosed = 0,
    kVideoInitFailed = 1,
    kWindowFailed = 2,
    kRendererFailed = 3,
    kSurfaceFailed = 4,
    kTextureFailed = 5,
    kStreamFailed = 6,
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

bool say(std::string_view line) { return print(std::string(line) + '\n'); }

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

// The x11 driver has a framebuffer of its own; without this hint SDL backs the
// software renderer's window with a GL texture and loads a whole GL stack. A
// user's own setting of the hint in the environment still wins.
void preferNativeFramebuffer() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && SDL_strcmp(driver, "x11") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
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

    // Serves the window until the console's read is done.
    void waitForRead() { serveUntil(Awaited::ReadDone); }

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

private:
    bool refill() {
        if (ended_) {
            return false;
        }
        console_.startRead();
        window_.waitForRead();
        const streams::ReadResult result = console_.finishRead();
        if (result.error != 0) {
            reportStreamError("standard input", result.error);
            failed_ = true;
        }
        ended_ = result.bytes == 0;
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
};

// The dialog, drawing each picture and serving the window while the console
// waits, until the window is closed or the dialog cannot go on. The console's
// thread has ended when it returns, before SDL is shut down.
ExitCode runDialog(SDL_Renderer* renderer, SDL_Texture* texture, const GreyPixels& greys) {
    const NoiseGenerator pn(kSeed);
    Parameters parameters;
    ParameterReader reader;
    ConsoleReader console;
    LiveWindow live(renderer, texture);
    InputBytes input(console, live);
    for (;;) {
        if (!drawPicture(texture, greys, pn, parameters)) {
            say(messages::kTextureFailed);
            return kTextureFailed;
        }
        live.show();
        if (!print(messages::statusLine(parameters) + '\n' + messages::kPrompt)) {
            return kStreamFailed;
        }

        const ReadStatus status = reader.read(input, parameters);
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

}  // namespace

int main(int /*argc*/, char* /*argv*/[]) {
    streams::openClosedStandardStreams();
    leaveSignalsToTheSystem();
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !hasVisibleWindows()) {
        say(messages::kVideoInitFailed);
        return kVideoInitFailed;
    }
    preferNativeFramebuffer();
    SDL_Window* window = SDL_CreateWindow("Perlin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(kPictureWidth), static_cast<int>(kPictureHeight), 0);
    if (window == nullptr) {
        say(messages::kWindowFailed);
        return kWindowFailed;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) {
        say(messages::kRendererFailed);
        return kRendererFailed;
    }
    const Uint32 format = picturePixelFormat(window);
    const std::optional<GreyPixels> greys = greyPixels(format);
    SDL_Texture* texture = greys ? createPictureTexture(renderer, format) : nullptr;
    if (texture == nullptr) {
        say(messages::kSurfaceFailed);
        return kSurfaceFailed;
    }
    const ExitCode code = runDialog(renderer, texture, *greys);

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
