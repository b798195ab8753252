// The noise viewer: draws a slice of the noise in a window and asks on the
// console for the next parameters, until the window is closed.
#include <SDL.h>

#include <cerrno>
#include <cstdio>

#include "dialog/messages.h"
#include "dialog/parameter_reader.h"
#include "noise/noise_generator.h"
#include "viewer/picture.h"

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
};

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
    return !headless || (requested != nullptr && SDL_strstr(requested, driver) != nullptr);
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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

// Standard input one byte at a time. SDL turns Ctrl+C and SIGTERM into a quit
// request, and the signal interrupts a blocked read; that is told apart from
// the end of input so the caller can look for the quit request.
int nextInputByte() {
    errno = 0;
    const int c = std::getchar();
    if (c != EOF) {
        return c;
    }
    if (std::ferror(stdin) != 0 && errno == EINTR) {
        std::clearerr(stdin);
        return kInterrupted;
    }
    return kEndOfInput;
}

// Closing the window comes as a window event (SDL is told not to turn it into
// a quit), so that it can wait for the entry being typed; a quit event is
// Ctrl+C, SIGTERM or the system ending the program, which must not wait.
void keepWindowCloseApartFromQuit() { SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"); }

bool isWindowEvent(const SDL_Event& event, SDL_WindowEventID which) {
    return event.type == SDL_WINDOWEVENT && event.window.event == which;
}

bool isCloseRequest(const SDL_Event& event) {
    return event.type == SDL_QUIT || isWindowEvent(event, SDL_WINDOWEVENT_CLOSE);
}

bool drainEvents() {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (isCloseRequest(event)) {
            quit = true;
        }
    }
    return quit;
}

bool quitPending() {
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

// Blocks until an entry is complete, rejected or input ends, or returns
// Interrupted for a quit. A signal that SDL turns into a quit interrupts a
// blocked read, but one that came while the picture was drawn would not, so
// the quit is looked for before every read; other interruptions resume the
// read where it stopped.
ReadStatus readEntry(ParameterReader& reader, Parameters& parameters) {
    for (;;) {
        if (quitPending()) {
            return ReadStatus::Interrupted;
        }
        const ReadStatus status = reader.read(nextInputByte, parameters);
        if (status != ReadStatus::Interrupted) {
            return status;
        }
    }
}

void present(SDL_Renderer* renderer, SDL_Texture* texture) {
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// Once input has ended the last picture stays up: sleep in the event queue,
// show the picture again whenever the window is exposed, until it is closed.
void showUntilClosed(SDL_Renderer* renderer, SDL_Texture* texture) {
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0) {
        if (isCloseRequest(event)) {
            // An event that ends SDL's wait makes SDL (x11 driver) post a wake-up
            // message to this window over a second display connection. Had the
            // window gone before the server reads it, the X error would end the
            // program with 1. The pause lets the server take the message first.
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
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !hasVisibleWindows()) {
        say(messages::kVideoInitFailed);
        return kVideoInitFailed;
    }
    preferNativeFramebuffer();
    keepWindowCloseApartFromQuit();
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
    SDL_Texture* texture = nullptr;
    bool quit = false;

    while (!quit) {
        drawPicture(surface, pn, parameters);
        SDL_RenderClear(renderer);
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        texture = SDL_CreateTextureFromSurface(renderer, surface);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        if (texture == nullptr) {
            say(messages::kTextureFailed);
            return kTextureFailed;
        }

        say(messages::statusLine(parameters).c_str());
        std::fputs(messages::kPrompt, stdout);
        std::fflush(stdout);

        const ReadStatus status = readEntry(reader, parameters);
        if (status == ReadStatus::Rejected) {
            say(messages::kRejected);
        }
        if (status == ReadStatus::EndOfInput) {
            say("");
        }
        quit = status == ReadStatus::Interrupted || drainEvents();
        if (status == ReadStatus::EndOfInput && !quit) {
            showUntilClosed(renderer, texture);
            quit = true;
        }
    }

    SDL_FreeSurface(surface);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return kClosed;
}
