// The noise viewer: draws a slice of the noise in a window and asks on the
// console for the next parameters, until the window is closed.
#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dialog/messages.h"
#include "dialog/parameter_reader.h"
#include "noise/noise_generator.h"
#include "viewer/picture.h"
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

bool writeOutput(std::string_view text) {
    const int error = streams::writeOutput(text);
    if (error != 0) {
        reportStreamError("standard output", error);
    }
    return error == 0;
}

bool say(std::string_view line) { return writeOutput(std::string(line) + '\n'); }

// Standard input as the reader's byte source. A read error is reported once
// and from then on reads as the end of input.
class InputBytes {
public:
    int operator()() {
        if (next_ == filled_ && !refill()) {
            return kEndOfInput;
        }
        return static_cast<unsigned char>(buffer_[next_++]);
    }

    bool failed() const { return failed_; }

private:
    bool refill() {
        if (ended_) {
            return false;
        }
        const streams::ReadResult result = streams::readInput(buffer_.data(), buffer_.size());
        if (result.error != 0) {
            reportStreamError("standard input", result.error);
            failed_ = true;
        }
        ended_ = result.bytes == 0;
        next_ = 0;
        filled_ = result.bytes;
        return !ended_;
    }

    std::array<char, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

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

bool drainEvents() {
    bool closed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (isCloseRequest(event)) {
            closed = true;
        }
    }
    return closed;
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

SDL_Texture* upload(SDL_Renderer* renderer, SDL_Surface* surface, SDL_Texture* previous) {
    if (previous != nullptr) {
        SDL_DestroyTexture(previous);
    }
    return SDL_CreateTextureFromSurface(renderer, surface);
}

void present(SDL_Renderer* renderer, SDL_Texture* texture) {
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// Once input has ended the last picture stays up: sleep in the event queue,
// show the picture again whenever the window is exposed, until it is closed.
// It is shown once on entering, as an exposure while the prompt waited was
// drained with the other events.
void showUntilClosed(SDL_Renderer* renderer, SDL_Texture* texture) {
    present(renderer, texture);
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0) {
        if (isCloseRequest(event)) {
            // An event that ends SDL's wait makes SDL (x11 driver) post a wake-up
            // message to this window over a second display connection. Had the
            // window gone before the server reads it, the X error would end the
            // program with 1, as it does now and then under load without the
            // pause. The pause lets the server take the message first.
            SDL_Delay(kWakeUpGraceMs);
            return;
        }
        if (isWindowEvent(event, SDL_WINDOWEVENT_EXPOSED)) {
            present(renderer, texture);
        }
    }
}

}  // namespace

int main(int /*argc*/, char* /*argv*/[]) {
    streams::openClosedStandardStreams();
    streams::prepareConsole();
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
    SDL_Surface* surface = createPictureSurface();
    if (surface == nullptr) {
        say(messages::kSurfaceFailed);
        return kSurfaceFailed;
    }
    const NoiseGenerator pn(kSeed);
    Parameters parameters;
    ParameterReader reader;
    InputBytes input;
    SDL_Texture* texture = nullptr;
    bool outputFailed = false;
    bool closed = false;

    while (!closed) {
        drawPicture(surface, pn, parameters);
        texture = upload(renderer, surface, texture);
        present(renderer, texture);
        // Checked only after presenting, so that a failed upload leaves a cleared window, not the last picture.
        if (texture == nullptr) {
            say(messages::kTextureFailed);
            return kTextureFailed;
        }
        if (!writeOutput(messages::statusLine(parameters) + '\n' + messages::kPrompt)) {
            outputFailed = true;
            break;
        }

        const ReadStatus status = reader.read(input, parameters);
        const char* reply = replyTo(status);
        if (reply != nullptr && !say(reply)) {
            outputFailed = true;
            break;
        }
        closed = drainEvents();
        if (status == ReadStatus::EndOfInput && !closed) {
            showUntilClosed(renderer, texture);
            closed = true;
        }
    }

    SDL_FreeSurface(surface);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return outputFailed || input.failed() ? kStreamFailed : kClosed;
}
