/*
 * Runs the viewer as a child process against a private Xvfb display and gives tests the means to
 * drive and observe it. An XServer starts Xvfb and keeps one Xlib connection for finding, reading,
 * covering and closing windows; a Viewer starts the program with the streams, environment and
 * limits that a Launch asks for. Viewer reads through pump, which moves bytes from the
 * non-blocking descriptors into buffers that the take functions cut from, so waiting for output,
 * input space or exit also keeps the viewer's streams drained. Waits run against deadlines, and
 * the destructors stop and reap the children. Free functions work out the expected text and pixels
 * and read process figures from /proc.
 */
#include "tests/e2e/viewer_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "perlin/noise_generator.h"

extern char** environ;

namespace e2e {
namespace {

// Reads errno, so it has to be called right after the failing system call, before another call can
// change it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Gives poll its timeout. A passed deadline becomes 0, because a negative timeout would make poll
// wait without limit, and the upper bound keeps the value within int.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000000));
}

// A child starts with the signal handling a user's shell gives it, whatever the
// test runner ignores or blocks (SDL only catches signals left at default).
void resetSignalsInChild() {
    // Ignored signals and the blocked mask both survive exec, and the Viewer constructor itself
    // ignores SIGPIPE in the test process, so this has to run between fork and exec.
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Pipes are close-on-exec, so one child never holds another child's stdin open.
std::pair<int, int> makePipe() {
    // The first descriptor is the read end and the second the write end, in the order callers
    // unpack them.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {ends[0], ends[1]};
}

struct Terminal {
    int controller = -1;  // the side the test types into and reads
    int side = -1;        // the side the viewer gets
    std::string failure;  // the step that failed and why; empty when both sides are open
};

// A pseudo-terminal in the terminal's default (canonical, echoing) mode.
Terminal tryOpenTerminal() {
    Terminal terminal;
    // O_NOCTTY keeps the test process from acquiring this terminal as its own controlling one.
    terminal.controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.controller < 0 || grantpt(terminal.controller) != 0 || unlockpt(terminal.controller) != 0) {
        terminal.failure = std::string("posix_openpt: ") + std::strerror(errno);
    } else if ((terminal.side = open(ptsname(terminal.controller), O_RDWR | O_NOCTTY)) < 0) {
        terminal.failure = std::string("opening the pty: ") + std::strerror(errno);
    }
    // The failure text was taken before this close, which could change errno. The controller is
    // reset as well, so a failed result holds no open descriptor.
    if (!terminal.failure.empty() && terminal.controller >= 0) {
        close(terminal.controller);
        terminal.controller = -1;
    }
    return terminal;
}

// The caller owns both descriptors, controller first.
std::pair<int, int> openTerminal() {
    const Terminal terminal = tryOpenTerminal();
    if (!terminal.failure.empty()) {
        throw std::runtime_error(terminal.failure);
    }
    return {terminal.controller, terminal.side};
}

// Adds the flag to those already set. The flag belongs to the open file description, so duplicates
// of the descriptor become non-blocking too.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int lastXError = 0;

// A window that goes away between two requests must fail a check, not end the test program.
int recordXError(Display*, XErrorEvent* error) {
    lastXError = error->error_code;
    return 0;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Whether `variable`, "NAME=value", has a name the launch sets itself.
bool setByLaunch(const Launch& launch, std::string_view variable) {
    const std::size_t equals = variable.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string_view name = variable.substr(0, equals + 1);
    return std::any_of(launch.environment.begin(), launch.environment.end(),
                       [name](const std::string& own) { return startsWith(own, name); });
}

}  // namespace

// Opens a terminal as a trial and closes it again. An empty result means that terminals are
// available.
std::string whyNoTerminal() {
    const Terminal terminal = tryOpenTerminal();
    if (terminal.failure.empty()) {
        close(terminal.controller);
        close(terminal.side);
    }
    return terminal.failure;
}

// Gives the line a user would type, without its newline: {10, 10, 1} becomes "10 10 1".
std::string describe(const Entry& entry) {
    return std::to_string(entry.ax) + " " + std::to_string(entry.ay) + " " + std::to_string(entry.e);
}

// The entry {10, 10, 1} gives " ax: 10 ay: 10 e: 1", a newline and the prompt. The leading blank
// counts, since tests compare output byte for byte.
std::string statusAndPrompt(const Entry& entry) {
    return " ax: " + std::to_string(entry.ax) + " ay: " + std::to_string(entry.ay) + " e: " + std::to_string(entry.e) +
           "\n" + std::string(kPrompt);
}

// Computes the greys row by row, so the pixel at a column and row has index row * kSide + column.
// The values come from perlin::NoiseGenerator itself; the pixels worked out by hand in
// picture_test.cpp are the check that does not depend on it.
std::vector<std::uint8_t> expectedGreys(const Entry& entry) {
    const perlin::NoiseGenerator pn(0);
    std::vector<std::uint8_t> greys;
    greys.reserve(std::size_t{kSide} * kSide);
    for (std::uint32_t i = 0; i < kSide; ++i) {
        for (std::uint32_t j = 0; j < kSide; ++j) {
            // The column scales ax and the row scales ay: with ax 10, column 50 samples x = 10 *
            // (50 / 400) = 1.25.
            const double x = static_cast<double>(entry.ax) * (static_cast<double>(j) / 400.0);
            const double y = static_cast<double>(entry.ay) * (static_cast<double>(i) / 400.0);
            const double s = pn.sample(x, y, static_cast<double>(entry.e));
            // The product is cut towards zero and then reduced to its low byte: a sample of 0.5
            // gives 127.5 and so 127, while a value past 255 would wrap around instead of being
            // held at 255.
            greys.push_back(static_cast<std::uint8_t>(static_cast<std::int32_t>(s * 255.0) & 0xFF));
        }
    }
    return greys;
}

// Returns an empty string on a match, so tests can compare with "" and have the mismatch printed
// on failure. A failed read arrives here as a 0x0 picture and is reported by the size check.
std::string greyMismatches(const Picture& picture, const std::vector<std::uint8_t>& greys) {
    if (picture.width != kSide || picture.height != kSide || picture.pixels.size() != greys.size()) {
        return "read back " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " pixels, not " +
               std::to_string(kSide) + "x" + std::to_string(kSide);
    }
    std::size_t wrong = 0;
    std::ostringstream first;
    for (std::size_t k = 0; k < greys.size(); ++k) {
        if (picture.pixels[k] == rgbOfGrey(greys[k])) {
            continue;
        }
        // Counts all wrong pixels but describes just the first five. The stream goes back to
        // decimal before the grey, which also leaves it right for the next column and row.
        if (++wrong <= 5) {
            first << " (column " << k % kSide << ", row " << k / kSide << "): 0x" << std::hex << picture.pixels[k]
                  << " not grey " << std::dec << int{greys[k]} << ";";
        }
    }
    if (wrong == 0) {
        return {};
    }
    return std::to_string(wrong) + " of " + std::to_string(greys.size()) + " pixels wrong, first" + first.str();
}

// ---------------------------------------------------------------- XServer

XServer::XServer(int depth) {
    // Xvfb picks a free display number itself and reports it through this pipe, so several servers
    // can run side by side without agreeing on numbers.
    const auto [readEnd, writeEnd] = makePipe();
    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        resetSignalsInChild();
        const int displayFd = dup(writeEnd);  // a copy without close-on-exec for Xvfb to write to
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        const std::string fd = std::to_string(displayFd);
        const std::string screen = "800x600x" + std::to_string(depth);
        // -bs: no backing store, so a covered window's pixels are the client's to redraw.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-bs",
               static_cast<char*>(nullptr));
        // Reached when exec fails. _exit skips the test runner's exit handlers and buffered
        // output, which the child has copies of.
        _exit(127);
    }
    // With the parent's copy closed, the read below sees the end of the pipe if Xvfb dies, instead
    // of waiting until the deadline.
    close(writeEnd);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + kPatience;
    // The number may arrive in pieces, so the newline and not the first read marks it as complete.
    // A timeout, an error or an early end leaves the loop without one.
    while (number.find('\n') == std::string::npos) {
        pollfd ready{readEnd, POLLIN, 0};
        if (poll(&ready, 1, remainingMs(deadline)) <= 0) {
            break;
        }
        char chunk[32];
        const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        number.append(chunk, static_cast<std::size_t>(got));
    }
    close(readEnd);
    if (number.find('\n') == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child has to be killed and
        // reaped here, and likewise if connecting fails below.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not report a display (is xvfb installed?)");
    }
    // A report of "99" and a newline becomes the display name ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    // Xlib keeps one error handler for the whole process, so this also covers connections that
    // tests open themselves, such as the one in resize in picture_test.cpp. Xlib's default handler
    // would exit the program.
    XSetErrorHandler(recordXError);
    connection_ = XOpenDisplay(display_.c_str());
    if (connection_ == nullptr) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("cannot connect to Xvfb on " + display_);
    }
}

XServer::~XServer() {
    // The connection is closed while the server still runs, because Xlib ends the process by
    // default when it talks to a server that has gone.
    if (connection_ != nullptr) {
        XCloseDisplay(connection_);
    }
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // A result of 0 means the child still runs. After ten seconds it is killed outright, so a
    // server that ignores SIGTERM cannot hang the test run.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

// Gives the process id that a window's client declared, or nothing when the property is absent or
// has another shape.
std::optional<long> windowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    // A missing property also returns Success, but with format 0 and no items, so the format and
    // the count decide whether there is a value to read.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32 && count == 1) {
        pid = *reinterpret_cast<long*>(data);  // Xlib returns 32-bit items as longs
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

// The name belongs to Xlib, so it is copied before XFree. A window without a name gives nullopt,
// which is different from an empty title.
std::optional<std::string> windowName(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return std::nullopt;
    }
    std::string text = name;
    XFree(name);
    return text;
}

// The process id ties the window to this very viewer, whatever other windows have the same title.
// An absent title or id compares unequal, so such a window is no match; the title is left
// unchecked when titled is false.
bool isViewerWindow(Display* display, Window window, pid_t pid, bool titled) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return false;
    }
    return (!titled || windowName(display, window) == "Perlin") && windowPid(display, window) == pid;
}

}  // namespace

std::optional<std::string> XServer::title(WindowId window) { return windowName(connection_, window); }

std::optional<WindowId> XServer::waitForViewerWindow(pid_t pid, std::chrono::milliseconds timeout, bool titled) {
    const auto deadline = Clock::now() + timeout;
    // Looks at least once, even with a timeout of 0. The list is fetched anew on each round
    // because windows may come and go, and just the direct children of the root are considered.
    do {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<WindowId> found;
        if (XQueryTree(connection_, DefaultRootWindow(connection_), &root, &parent, &children, &count) != 0) {
            for (unsigned int k = 0; k < count && !found; ++k) {
                if (isViewerWindow(connection_, children[k], pid, titled)) {
                    found = children[k];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (found) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// Returns the window's present pixels as 0xRRGGBB, row by row. If the window is gone or cannot be
// read, the result is an empty picture, which the comparisons report as a wrong size.
Picture XServer::read(WindowId window) {
    Picture picture;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection_, window, &attributes) == 0) {
        return picture;
    }
    // The server refuses the request when part of the window lies off the screen, which is why
    // resize in picture_test.cpp first moves the window to the corner.
    XImage* image = XGetImage(connection_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return picture;
    }
    picture.width = static_cast<std::uint32_t>(image->width);
    picture.height = static_cast<std::uint32_t>(image->height);
    picture.pixels.reserve(std::size_t{picture.width} * picture.height);
    // Xvfb's TrueColor screens keep red, green and blue in these masks, of
    // equal width: 8 bits on a 24-bit screen, 10 on a 30-bit one.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // The number of trailing zero bits is the channel's position: mask 0x00FF00 gives a shift
        // of 8, so pixel 0x9A9A9A yields 0x9A. The mask must not be 0, for which the builtin has
        // no defined result.
        const int shift = __builtin_ctzl(mask);
        return static_cast<std::uint32_t>((pixel & mask) >> shift);
    };
    picture.channelBits = __builtin_popcountl(image->green_mask);
    // On a 30-bit screen this is 10 - 8 = 2, so the channel value 1023 becomes 1023 >> 2 = 255. On
    // a 24-bit screen nothing is shifted away.
    const int extraBits = std::max(picture.channelBits - 8, 0);
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            const std::uint32_t red = channel(pixel, image->red_mask);
            const std::uint32_t green = channel(pixel, image->green_mask);
            const std::uint32_t blue = channel(pixel, image->blue_mask);
            // Compared at full depth, before the extra bits are dropped: the 10-bit values 616 and
            // 617 both become 154 in pixels, yet are counted here as uneven.
            picture.unevenGreys += red != green || green != blue ? 1 : 0;
            picture.pixels.push_back((red >> extraBits) << 16 | (green >> extraBits) << 8 | (blue >> extraBits));
        }
    }
    XDestroyImage(image);
    return picture;
}

// Sends the message a window manager sends when the user clicks the close button, so the viewer
// can end in its own way. The sync ensures that the server has processed the request, not that the
// viewer has acted on it.
void XServer::requestClose(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window.
    XSendEvent(connection_, window, False, NoEventMask, &event);
    XSync(connection_, False);
}

// Puts a plain window of kSide by kSide over the given one and returns once it is painted. The
// caller passes the returned window to uncover to remove it.
WindowId XServer::cover(WindowId window, std::uint32_t rgb) {
    const Window root = DefaultRootWindow(connection_);
    int x = 0;
    int y = 0;
    Window child = 0;
    // A window's own position is relative to its parent, so its corner is translated to root
    // coordinates, where the cover is created.
    XTranslateCoordinates(connection_, window, root, 0, 0, &x, &y, &child);
    const Window coverWindow = XCreateSimpleWindow(connection_, root, x, y, kSide, kSide, 0, 0, rgb);
    XSetWindowAttributes attributes{};
    // Has to be set before mapping, so that a window manager would leave the cover's place and
    // stacking alone.
    attributes.override_redirect = True;
    XChangeWindowAttributes(connection_, coverWindow, CWOverrideRedirect, &attributes);
    // Selected before mapping, since an exposure sent earlier would be lost and XWindowEvent below
    // would wait for good.
    XSelectInput(connection_, coverWindow, ExposureMask);
    XMapRaised(connection_, coverWindow);
    // The server paints the background before it reports the first exposure.
    XEvent event;
    XWindowEvent(connection_, coverWindow, ExposureMask, &event);
    XSync(connection_, False);
    return coverWindow;
}

// Exposes the area beneath again. As the server runs without backing store, the viewer has to
// redraw it.
void XServer::uncover(WindowId coverWindow) {
    XDestroyWindow(connection_, coverWindow);
    XSync(connection_, False);
}

// ---------------------------------------------------------------- Viewer

Viewer::Viewer(const Launch& launch) {
    // Starts from the test runner's environment and leaves out the variables that are set anew
    // below, so that the runner's own display or driver cannot leak into the viewer.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text = *variable;
        // PERLIN_SDL_FAULT is compared without an equals sign so that it also drops
        // PERLIN_SDL_FAULT_AFTER. LD_PRELOAD goes just when a fault is asked for, because it is
        // then rebuilt with the shim in front.
        const bool replaced = startsWith(text, "DISPLAY=") || startsWith(text, "WAYLAND_DISPLAY=") ||
                              startsWith(text, "SDL_VIDEODRIVER=") || startsWith(text, "PERLIN_SDL_FAULT") ||
                              startsWith(text, "LSAN_OPTIONS=") || startsWith(text, "ASAN_OPTIONS=") ||
                              (!launch.fault.empty() && startsWith(text, "LD_PRELOAD=")) || setByLaunch(launch, text);
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    // Without a display in the launch, this step adds no DISPLAY, and the runner's own was dropped
    // above.
    if (launch.display) {
        environment.push_back("DISPLAY=" + *launch.display);
    }
    if (launch.videoDriver) {
        environment.push_back("SDL_VIDEODRIVER=" + *launch.videoDriver);
    }
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    // The sanitizer options below are read only in a sanitizer build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The runner's options are kept and further ones are appended with a colon, the separator the
    // sanitizers expect.
    std::string asanOptions = asan != nullptr ? asan : "";
    // The address sanitizer insists on being loaded first; the shim is built
    // without it and comes before it.
    if (!launch.fault.empty()) {
        asanOptions += ":verify_asan_link_order=0";
    }
    if (!launch.checkLeaks) {
        asanOptions += ":detect_leaks=0";
    }
    environment.push_back("ASAN_OPTIONS=" + asanOptions);
    // The leak checker would otherwise fail the viewer's exit code over system libraries' leaks.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    environment.push_back(std::string("LSAN_OPTIONS=") +
                          (leakOptions != nullptr && *leakOptions != '\0' ? leakOptions + std::string(":") : "") +
                          "suppressions=" PERLIN_LSAN_SUPPRESSIONS ":print_suppressions=0");
    if (!launch.fault.empty()) {
        const char* preload = std::getenv("LD_PRELOAD");
        // The shim comes first so that its functions are found before those of the libraries the
        // runner preloads.
        environment.push_back(std::string("LD_PRELOAD=") + PERLIN_SDL_FAULT_PATH +
                              (preload != nullptr && *preload != '\0' ? std::string(":") + preload : ""));
        environment.push_back("PERLIN_SDL_FAULT=" + launch.fault);
        environment.push_back("PERLIN_SDL_FAULT_AFTER=" + std::to_string(launch.faultAfter));
    }
    const std::string program = viewerProgram();
    // These pointers refer to the strings in environment, which therefore must not change until
    // execve. The arrays are built before fork, so the child has no need to allocate them, and
    // execve requires the closing null pointer.
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // Writing to a viewer that has just exited must fail the check, not kill the test.
    signal(SIGPIPE, SIG_IGN);
    const auto [inputRead, inputWrite] = makePipe();
    const auto [outputRead, outputWrite] = makePipe();
    const auto [errorRead, errorWrite] = makePipe();
    // The pipes are made in either case. With a terminal, input and output move to it, while
    // standard error stays on its pipe and can still be checked apart from the output.
    const auto [terminal, terminalSide] = launch.onTerminal ? openTerminal() : std::pair<int, int>{-1, -1};
    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        resetSignalsInChild();
        // The copies made by dup2 lose the close-on-exec flag, so streams 0 to 2 reach the viewer
        // while the original pipe ends close at exec.
        dup2(inputRead, 0);
        dup2(outputWrite, 1);
        dup2(errorWrite, 2);
        // The file replaces the pipe. Opening "/" read-only succeeds and reading it then fails,
        // which is how streams_test.cpp gets an unreadable input.
        if (!launch.inputFile.empty()) {
            dup2(open(launch.inputFile.c_str(), O_RDONLY), 0);
        }
        if (!launch.outputFile.empty()) {
            dup2(open(launch.outputFile.c_str(), O_WRONLY), 1);
        }
        if (launch.nonBlockingInput) {
            setNonBlocking(0);
        }
        if (launch.onTerminal) {
            // A session of its own with the terminal as its controlling one, as a shell's job has.
            setsid();
            ioctl(terminalSide, TIOCSCTTY, 0);
            dup2(terminalSide, 0);
            dup2(terminalSide, 1);
            close(terminalSide);
        }
        // Comes after the redirections, because a later dup2 would open the stream again.
        for (const int stream : launch.closedStreams) {
            close(stream);
        }
        // The limits are set in the child, so the test runner keeps its own. A value of 0 leaves
        // the limit as inherited, and both the soft and the hard limit are set, so the viewer
        // cannot raise it again without privileges.
        if (launch.stackLimitKiB != 0) {
            const rlim_t bytes = static_cast<rlim_t>(launch.stackLimitKiB) * 1024;
            const rlimit limit = {bytes, bytes};
            setrlimit(RLIMIT_STACK, &limit);
        }
        if (launch.addressSpaceKiB > 0) {
            const rlimit limit{static_cast<rlim_t>(launch.addressSpaceKiB) * 1024,
                               static_cast<rlim_t>(launch.addressSpaceKiB) * 1024};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (launch.descriptorLimit > 0) {
            // Only the three streams, as a shell's job has them: the limit then means what `ulimit -n` says.
            close_range(3, ~0U, 0);
            const rlimit limit{static_cast<rlim_t>(launch.descriptorLimit),
                               static_cast<rlim_t>(launch.descriptorLimit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // The program is started by its path, without a search in PATH. If that fails, waitForExit
        // reports 127, as a shell does for a command it cannot find.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must not keep the child's ends: an open write end would stop the output from ever
    // reading as ended, and an open read end would hide the viewer's exit from send.
    close(inputRead);
    close(outputWrite);
    close(errorWrite);
    input_ = inputWrite;
    output_ = outputRead;
    errorStream_ = errorRead;
    if (launch.onTerminal) {
        close(terminalSide);
        close(inputWrite);
        close(outputRead);
        input_ = terminal;
        // A second descriptor for the same controller, so that input_ and output_ can be closed
        // independently and neither is closed twice.
        output_ = fcntl(terminal, F_DUPFD_CLOEXEC, 0);
    }
    // The drain in pump reads until nothing is left, and send relies on EAGAIN when the pipe is
    // full. With blocking descriptors both could hang past their deadlines.
    setNonBlocking(input_);
    setNonBlocking(output_);
    setNonBlocking(errorStream_);
}

Viewer::~Viewer() {
    // The feeder thread uses input_, so it has to be joined before the descriptors are closed.
    stopFeeding();
    // Once the status is known, the child has been reaped and its id may belong to another
    // process, so it must not be signalled.
    if (!status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    for (const int fd : {input_, output_, errorStream_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Waits up to timeoutMs for something to happen, then moves what has arrived into outputBuffer_
// and errors_. With wantWrite it also wakes up when the input has room, but leaves the writing to
// send.
void Viewer::pump(int timeoutMs, bool wantWrite) {
    // An output that is not read is left out: it would make poll return at once.
    pollfd streams[3] = {{readsOutput_ ? output_ : -1, POLLIN, 0}, {errorStream_, POLLIN, 0}, {input_, POLLOUT, 0}};
    // The input stands last in the array so that a count of 2 leaves it out. poll skips entries
    // whose descriptor is negative.
    const nfds_t count = wantWrite && input_ >= 0 ? 3 : 2;
    // Both streams have ended and there is no input to wait for, so a sleep keeps the caller's
    // loop from spinning.
    if (output_ < 0 && errorStream_ < 0 && count == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    if (poll(streams, count, timeoutMs) <= 0) {
        return;
    }
    const auto drain = [](int& fd, std::string& into) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                into.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            // A terminal whose other side has closed reads as an error, not an end.
            if (got == 0 || (got < 0 && errno == EIO)) {
                close(fd);
                fd = -1;
            }
            // Usually EAGAIN: the stream is empty for now but still open, so the descriptor stays
            // as it is.
            return;
        }
    };
    // POLLHUP counts as well, because a pipe whose writer has gone may report that alone, and the
    // read is what notices the end and sets the descriptor to -1.
    if (output_ >= 0 && readsOutput_ && (streams[0].revents & (POLLIN | POLLHUP)) != 0) {
        drain(output_, outputBuffer_);
    }
    if (errorStream_ >= 0 && (streams[1].revents & (POLLIN | POLLHUP)) != 0) {
        drain(errorStream_, errors_);
    }
}

// Returns when the kernel has taken all bytes, which does not mean that the viewer has read them.
// Throws if the input is closed, the viewer is gone or it stops reading for too long.
void Viewer::send(std::string_view bytes) {
    const auto deadline = Clock::now() + kPatience;
    while (!bytes.empty()) {
        if (input_ < 0) {
            throw std::runtime_error("input already ended");
        }
        const ssize_t written = write(input_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno != EAGAIN) {
            fail("writing to the viewer");
        }
        if (Clock::now() > deadline) {
            throw std::runtime_error("the viewer stopped reading its input");
        }
        // The viewer's output is drained during the wait. Otherwise a viewer blocked on a full
        // output pipe would not read its input, and both sides would wait for each other.
        pump(100, true);
    }
}

// The time limit applies to each block on its own, not to the whole series.
void Viewer::sendRepeated(std::string_view block, std::size_t repeats) {
    for (std::size_t k = 0; k < repeats; ++k) {
        send(block);
    }
}

// Writes the block over and over on a thread of its own until stopFeeding or until the viewer
// goes. It does not pump, so the output buffers stay with the calling thread. Do not call send
// meanwhile, as the bytes would mix.
void Viewer::keepFeeding(std::string block) {
    stopFeeding();
    feeding_ = true;
    feeder_ = std::thread([this, block = std::move(block)] {
        std::string_view left = block;
        while (feeding_) {
            const ssize_t written = write(input_, left.data(), left.size());
            if (written > 0) {
                // A partial write is resumed where it stopped, so the viewer sees whole blocks one
                // after another.
                left.remove_prefix(static_cast<std::size_t>(written));
                if (left.empty()) {
                    left = block;
                }
                continue;
            }
            if (errno != EAGAIN) {
                return;  // the viewer has gone
            }
            pollfd ready{input_, POLLOUT, 0};
            // The short timeout lets the loop notice a cleared feeding_ even while the pipe stays
            // full.
            poll(&ready, 1, 100);
        }
    });
}

// May be called when nothing is being fed. The join can take as long as the feeder's current poll.
void Viewer::stopFeeding() {
    feeding_ = false;
    if (feeder_.joinable()) {
        feeder_.join();
    }
}

// From here on pump passes over the output, so a viewer that keeps writing fills the pipe and
// blocks. The pipe's size is set so that this happens after a known amount. takeRestOfOutput would
// then run to its timeout, since the end of the output goes unnoticed.
void Viewer::stopReadingOutput() {
    readsOutput_ = false;
    if (output_ >= 0) {
        fcntl(output_, F_SETPIPE_SZ, static_cast<int>(kUnreadPipeBytes));
    }
}

// Counts what still waits in the kernel, not what pump has already moved to outputBuffer_. Returns
// 0 when the output is closed or cannot be asked.
std::size_t Viewer::unreadOutputBytes() const {
    int bytes = 0;
    if (output_ < 0 || ioctl(output_, FIONREAD, &bytes) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(bytes);
}

// Asked of the viewer's side, which holds what was sent until the viewer reads it.
std::size_t Viewer::unreadTerminalInputBytes() const {
    // Works for a viewer on a terminal, where input_ is the controller. With a pipe or a closed
    // input there is no such side to open, and the call throws.
    const int side = input_ < 0 ? -1 : open(ptsname(input_), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (side < 0) {
        fail("opening the viewer's side of the terminal");
    }
    int bytes = 0;
    const int asked = ioctl(side, FIONREAD, &bytes);
    close(side);
    if (asked != 0) {
        fail("asking the terminal for its unread input");
    }
    return static_cast<std::size_t>(bytes);
}

// Closing the pipe's write end is what the viewer reads as the end of input. The feeder is stopped
// first so that it cannot write to a closed descriptor, and a second call does nothing.
void Viewer::closeInput() {
    stopFeeding();
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void Viewer::endInput() { closeInput(); }

// Waits for count bytes but returns fewer if the output ends or time runs out. Bytes beyond count
// stay buffered for the next call.
std::string Viewer::takeOutput(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    pump(0, false);
    while (outputBuffer_.size() < count && output_ >= 0 && Clock::now() < deadline) {
        pump(std::min(remainingMs(deadline), 100), false);
    }
    std::string taken = outputBuffer_.substr(0, count);
    outputBuffer_.erase(0, taken.size());
    return taken;
}

// With "ab> cd" buffered and "> " as the text, returns "ab> " and keeps "cd". If the text does not
// come in time, returns whatever has arrived, so that a failed check can show it.
std::string Viewer::takeOutputThrough(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    pump(0, false);
    while (outputBuffer_.find(text) == std::string::npos && output_ >= 0 && Clock::now() < deadline) {
        pump(std::min(remainingMs(deadline), 100), false);
    }
    const std::size_t at = outputBuffer_.find(text);
    const std::size_t end = at == std::string::npos ? outputBuffer_.size() : at + text.size();
    std::string taken = outputBuffer_.substr(0, end);
    outputBuffer_.erase(0, end);
    return taken;
}

// Collects until the output has ended, which needs the viewer, and whoever inherited its output,
// to have closed it. Call it once the viewer is due to exit.
std::string Viewer::takeRestOfOutput(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_ >= 0 && Clock::now() < deadline) {
        pump(std::min(remainingMs(deadline), 100), false);
    }
    std::string taken;
    taken.swap(outputBuffer_);
    return taken;
}

// Does not wait: an empty result means that nothing has arrived since the last take, not that
// nothing will.
std::string Viewer::pendingOutput() {
    pump(0, false);
    std::string taken;
    taken.swap(outputBuffer_);
    return taken;
}

// Returns nothing if the viewer still runs at the deadline. The status is stored because a child
// can be reaped just once, so later calls return the same value.
std::optional<int> Viewer::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A signal is mapped as shells do it: SIGKILL, number 9, gives 128 + 9 = 137. As a
            // plain exit code could have that value too, endingSignal_ records the signal
            // separately.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (WIFSIGNALED(status)) {
                endingSignal_ = WTERMSIG(status);
            }
            break;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        // Pumping instead of sleeping lets a viewer with much left to write finish, where a full
        // pipe would keep it from exiting.
        pump(5, false);
    }
    return status_;
}

// A single look without waiting. If the viewer has just ended, this also reaps it and stores its
// status.
bool Viewer::running() { return !waitForExit(std::chrono::milliseconds(0)); }

// ---------------------------------------------------------------- /proc

double cpuSeconds(pid_t pid) {
    // The process must still have an entry in /proc, so take this before the viewer is reaped.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are plain numbers.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int k = 3; k <= 13; ++k) {
        fields >> field;
    }
    fields >> utime >> stime;
    // Both times are in clock ticks: 150 user and 50 system ticks at 100 per second give 2.0
    // seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Looks up a field of the status file by its name without the colon, such as VmRSS. Returns -1 if
// the process or the field does not exist.
long memoryKb(pid_t pid, std::string_view field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        // The colon must follow directly, so a name that is just the beginning of a longer one
        // does not match.
        if (startsWith(line, field) && line.size() > field.size() && line[field.size()] == ':') {
            // stol skips the blanks before the number and stops at the unit after it.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

}  // namespace e2e
