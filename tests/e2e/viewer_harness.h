#pragma once
// Runs the real viewer as a user meets it: on an X server of its own, with
// standard input and output on pipes, its window read back pixel by pixel.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct _XDisplay;

namespace e2e {

using Clock = std::chrono::steady_clock;

// Generous, for a loaded two-core machine and the sanitizer build; a passing
// test never waits this long, it waits for the event it expects.
inline constexpr std::chrono::milliseconds kPatience{30000};

inline constexpr std::string_view kPrompt = "New ax, ay, e (spaced): ";
inline constexpr std::string_view kRejectedLine =
    "Expected three integers from -2147483648 to 2147483647; the parameters are unchanged\n";

struct Entry {
    std::int32_t ax;
    std::int32_t ay;
    std::int32_t e;
};

std::string describe(const Entry& entry);

// The status line for `entry` followed by the prompt, as the viewer prints them.
std::string statusAndPrompt(const Entry& entry);

inline constexpr std::uint32_t kSide = 400;

// The grey level of every pixel, row by row, computed here from the noise.
std::vector<std::uint8_t> expectedGreys(const Entry& entry);

// Pixels read back from the screen as 0xRRGGBB, row by row: the top 8 bits of
// each channel, however many bits the screen gives it.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
    int channelBits = 0;          // the screen's bits per channel
    std::size_t unevenGreys = 0;  // pixels whose channels differ in their full bits, not grey

    std::uint32_t at(std::uint32_t column, std::uint32_t row) const { return pixels[row * width + column]; }
};

// Empty when `picture` is kSide by kSide and every pixel is grey (R = G = B)
// at the level given; otherwise the number of wrong pixels and the first few.
std::string greyMismatches(const Picture& picture, const std::vector<std::uint8_t>& greys);

inline std::uint32_t rgbOfGrey(std::uint32_t grey) { return grey * 0x010101u; }

using WindowId = unsigned long;

// An Xvfb of its own for each test: ctest runs tests side by side, and windows
// on a shared display would cover one another.
class XServer {
public:
    // `depth`: the screen's bits per pixel, as Xvfb's -screen option takes it.
    explicit XServer(int depth = 24);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

    // The viewable top-level window titled "Perlin" (or with any title or none,
    // if `titled` is false) that process `pid` owns.
    std::optional<WindowId> waitForViewerWindow(pid_t pid, std::chrono::milliseconds timeout = kPatience,
                                                bool titled = true);
    // The window's WM_NAME; none if it has none.
    std::optional<std::string> title(WindowId window);
    Picture read(WindowId window);
    // What a window manager sends when the user clicks the close button.
    void requestClose(WindowId window);

    // Maps a window of one colour exactly over `window` and waits until it shows.
    WindowId cover(WindowId window, std::uint32_t rgb);
    void uncover(WindowId cover);

private:
    pid_t pid_ = -1;
    std::string display_;
    _XDisplay* connection_ = nullptr;
};

// The program the harness starts: each test executable names its own, the
// build tree's viewer or the one a package installed.
const char* viewerProgram();

// Why no pseudo-terminal can be opened here, as the step that failed and the
// system's reason, or empty when one can: some build roots and containers
// have no /dev/pts.
std::string whyNoTerminal();

struct Launch {
    std::optional<std::string> display;      // none: DISPLAY and WAYLAND_DISPLAY unset
    std::string fault;                       // the SDL call the preloaded shim makes fail; empty: no shim
    int faultAfter = 0;                      // calls of it that succeed first
    bool checkLeaks = true;                  // in a sanitizer build
    std::optional<std::string> videoDriver;  // SDL_VIDEODRIVER; none: unset
    std::string inputFile;                   // opened as standard input instead of the pipe; empty: the pipe
    std::string outputFile;                  // likewise for standard output
    std::vector<int> closedStreams;          // of 0, 1 and 2: closed when the viewer starts
    bool nonBlockingInput = false;           // the input pipe left non-blocking, as a careless parent may
    std::vector<std::string> arguments;      // after the program's name
    // Standard input and output on a terminal (a pty), which echoes what is
    // sent and ends each output line with a carriage return; Ctrl+D ends input.
    // whyNoTerminal() says whether one can be opened.
    bool onTerminal = false;
    int descriptorLimit = 0;               // RLIMIT_NOFILE, soft and hard, as `ulimit -n` sets it; 0: as inherited
    std::size_t stackLimitKiB = 0;         // the stack limit, as `ulimit -s` sets it; 0: inherited
    std::size_t addressSpaceKiB = 0;       // the address space's limit, as `ulimit -v` sets it; 0: inherited
    std::vector<std::string> environment;  // "NAME=value", each set over what the tests run with
};

inline constexpr std::size_t kUnreadPipeBytes = 4096;

// The viewer executable running with pipes on its standard streams.
class Viewer {
public:
    explicit Viewer(const Launch& launch);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    pid_t pid() const { return pid_; }

    // Writes all of `bytes`, reading the viewer's output meanwhile so neither side blocks.
    void send(std::string_view bytes);
    // Writes `repeats` copies of `block`.
    void sendRepeated(std::string_view block, std::size_t repeats);
    void endInput();
    // Writes copies of `block` from a thread of its own until the viewer stops
    // reading for good or input is ended, so that it never waits for input.
    void keepFeeding(std::string block);

    // Takes the next `count` bytes of standard output, or fewer if they do not
    // come within `timeout` or the output ends.
    std::string takeOutput(std::size_t count, std::chrono::milliseconds timeout = kPatience);
    // Takes standard output up to and including `text`, or all there is when it
    // does not come within `timeout`.
    std::string takeOutputThrough(std::string_view text, std::chrono::milliseconds timeout = kPatience);
    // Takes whatever standard output remains until it closes.
    std::string takeRestOfOutput(std::chrono::milliseconds timeout = kPatience);
    // Output that has arrived and not been taken, without waiting for more.
    std::string pendingOutput();
    // From now on nothing reads standard output, and its pipe shrinks to
    // kUnreadPipeBytes: after a few pictures the viewer's writes block.
    void stopReadingOutput();
    // Bytes the viewer wrote that wait in the pipe, unread.
    std::size_t unreadOutputBytes() const;
    // On a terminal: bytes sent that the viewer has not read yet.
    std::size_t unreadTerminalInputBytes() const;

    // The exit code, 128 + the signal number if a signal ended it, or nothing
    // if it still runs after `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience);
    bool running();
    // The signal that ended the viewer, if one did.
    std::optional<int> endingSignal() const { return endingSignal_; }

    const std::string& errorOutput() const { return errors_; }

private:
    void pump(int timeoutMs, bool wantWrite);
    void closeInput();
    void stopFeeding();

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::optional<int> endingSignal_;
    bool readsOutput_ = true;
    std::thread feeder_;
    std::atomic<bool> feeding_{false};
    int input_ = -1;
    int output_ = -1;
    int errorStream_ = -1;
    std::string outputBuffer_;
    std::string errors_;
};

// CPU time the process has used, user plus system, in seconds.
double cpuSeconds(pid_t pid);
// A "Vm..." field of /proc/<pid>/status, in kB.
long memoryKb(pid_t pid, std::string_view field);

}  // namespace e2e
