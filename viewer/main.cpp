// The noise viewer: draws a slice of the noise in a window and asks on the
// console for the next parameters, until the window is closed.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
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
#include "viewer/console_wait.h"
#include "viewer/dialog_loop.h"
#include "viewer/exit_code.h"
#include "viewer/picture_texture.h"
#include "viewer/standard_streams.h"

namespace {

constexpr std::uint32_t kSeed = 0;
// An event posted while SDL (x11 driver) waits makes it send a wake-up
// message to this window over a second display connection, which it never
// synchronises. The wait mostly ends on that message's arrival, which shows
// the server took it, but a window event can end it first: the close itself
// is posted while SDL waits, at the prompt as at the end of input. Had the
// window gone before the server takes the message, SDL's closing of that
// connection would meet the X error and Xlib would end the program with 1,
// as in 1 of 500 closes under load without the pause. SDL tells nothing of
// the message's arrival; the pause lets the server take it first.
constexpr Uint32 kWakeUpGraceMs = 100;

bool print(std::string_view text) {
    const int error = streams::writeOutput(text);
    if (error != 0) {
        streams::reportError("standard output", error);
    }
    return error == 0;
}

// Two writes rather than one joined string, so that saying why the program
// stops needs no memory.
bool say(std::string_view line) { return print(line) && print("\n"); }

// A start-up failure's cause where it is a resource the system ran out of:
// SDL then falls back to a driver with no window, or words the failure by the
// last thing it tried ("Couldn't find matching render driver"). What SDL
// needs now is asked for once more: its two display connections, and the
// memory of a few pictures. Null when both are there.
const char* resourceShortfall() {
    if (streams::fileOpeningError(2) != 0) {
        return "no file descriptor left";
    }
    void* pictures = std::malloc(kPicturePixels * 4 * 4);
    std::free(pictures);
    return pictures == nullptr ? "out of memory" : nullptr;
}

// A start-up failure: its fixed message on standard output, and on standard
// error the step that failed with its cause and SDL's reason.
ExitCode failAt(const char* step, const char* message, ExitCode code) {
    const char* shortfall = resourceShortfall();
    say(message);
    if (shortfall != nullptr) {
        std::fprintf(stderr, "%s: %s (SDL: %s)\n", step, shortfall, SDL_GetError());
    } else {
        std::fprintf(stderr, "%s: %s\n", step, SDL_GetError());
    }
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

// The window as the console's wait serves it: SDL's event queue and the
// picture's texture.
class SdlWindow {
public:
    SdlWindow(SDL_Renderer* renderer, SDL_Texture* picture) : renderer_(renderer), texture_(picture) {}

    static bool poll(SDL_Event& event) { return SDL_PollEvent(&event) != 0; }
    static bool wait(SDL_Event& event) { return SDL_WaitEvent(&event) != 0; }

    // The picture at its own size, one pixel each, in the middle of a window
    // the window manager or another program may have made of any size; the
    // rest of the window black. At 400 x 400 it covers the window, so nothing
    // is cleared first.
    void present() {
        int width = 0;
        int height = 0;
        if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
            width = kSide;
            height = kSide;
        }
        if (width != kSide || height != kSide) {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
            SDL_RenderClear(renderer_);
        }
        const SDL_Rect where{(width - kSide) / 2, (height - kSide) / 2, kSide, kSide};
        SDL_RenderCopy(renderer_, texture_, nullptr, &where);
        SDL_RenderPresent(renderer_);
    }

    static void settle() { SDL_Delay(kWakeUpGraceMs); }

private:
    static constexpr int kSide = static_cast<int>(kPictureWidth);
    static_assert(kPictureWidth == kPictureHeight, "the picture is square");

    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
};

// The picture drawn into its texture.
class TexturePicture {
public:
    TexturePicture(SDL_Texture* texture, const GreyPixels& greys, PictureDrawer& drawer)
        : texture_(texture), greys_(greys), drawer_(drawer) {}

    bool draw(const Parameters& parameters) { return drawPicture(texture_, greys_, drawer_, pn_, parameters); }

private:
    const perlin::NoiseGenerator pn_{kSeed};
    SDL_Texture* texture_;
    const GreyPixels& greys_;
    PictureDrawer& drawer_;
};

// The dialog with the window served while the console waits. The console's
// thread has ended when it returns, before SDL is shut down.
ExitCode runViewerDialog(SDL_Renderer* renderer, SDL_Texture* texture, const GreyPixels& greys, PictureDrawer& drawer) {
    TexturePicture picture(texture, greys, drawer);
    ConsoleReader console(systemConsole());
    SdlWindow window(renderer, texture);
    if (!console.threaded()) {
        std::fprintf(stderr, "starting the console's thread: %s; the program wakes every %d ms to serve the window\n",
                     std::strerror(console.threadError()), static_cast<int>(kQuickServeInterval.count()));
    }
    ConsoleWait<SdlWindow, ConsoleReader> wait(window, console, streams::inputIsTerminal());
    auto printServed = [&wait](std::string_view text) { return wait.print(text); };
    const ExitCode code = runDialog(picture, wait, printServed);
    if (code == kPictureUploadFailed) {
        return failAt("uploading the picture", messages::kPictureUploadFailed, kPictureUploadFailed);
    }
    return code;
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
        return failAt("creating the window", messages::kWindowCreationFailed, kWindowCreationFailed);
    }
    reportUntitledWindow();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr && nativeFramebufferPreferred) {
        window = restartWithGlFramebuffer(window);
        if (window == nullptr) {
            return failAt("creating the window", messages::kWindowCreationFailed, kWindowCreationFailed);
        }
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer == nullptr) {
        return failAt("creating the renderer", messages::kRendererCreationFailed, kRendererCreationFailed);
    }
    const Uint32 format = picturePixelFormat(window);
    const std::optional<GreyPixels> greys = greyPixels(format);
    SDL_Texture* texture = greys ? createPictureTexture(renderer, format) : nullptr;
    if (texture == nullptr) {
        return failAt("creating the picture's texture", messages::kTextureCreationFailed, kTextureCreationFailed);
    }
    ExitCode code = kClosed;
    try {
        code = runViewerDialog(renderer, texture, *greys, *drawer);
    } catch (const std::bad_alloc&) {
        code = outOfMemory();
    }

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
