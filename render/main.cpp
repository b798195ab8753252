// perlin-render: the viewer's picture, at any size and depth, to a PNG, PGM or
// .npy file or to standard output.
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "render/band_renderer.h"
#include "render/command_line.h"
#include "render/help_text.h"
#include "render/interrupt.h"
#include "render/messages.h"
#include "render/output_file.h"
#include "render/picture_writer.h"
#include "render/processors.h"

namespace {

// sysexits.h's codes, as netpbm's and mail tools' users expect.
enum ExitCode : int {
    kDone = 0,
    kUsage = 64,         // EX_USAGE
    kSoftware = 70,      // EX_SOFTWARE: out of memory
    kCannotCreate = 73,  // EX_CANTCREAT
    kWriteFailed = 74,   // EX_IOERR
};

constexpr const char* kProgram = "perlin-render";
constexpr std::chrono::seconds kProgressDelay{1};
constexpr std::chrono::milliseconds kProgressInterval{200};

// Hands back the code it was given, so that a caller reports and leaves in one statement.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return code;
}

// "on a terminal, a render longer than a second": the percentage of rows
// written, redrawn in place on standard error.
class Progress {
public:
    // The height divides in rowsDone, so it must not be 0.
    explicit Progress(std::uint32_t height)
        : height_(height),
          shown_(isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()),
          last_(start_) {}

    // Takes the total of rows written from the top, not the rows added since the last call.
    void rowsDone(std::uint32_t rows) {
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // With bands done at 0.9, 1.1, 1.2 and 1.35 s, the line is drawn at 1.1 and 1.35: the
        // first is under a second, the third only 0.1 s after a drawing.
        if (now - start_ < kProgressDelay || (drawn_ && now - last_ < kProgressInterval)) {
            return;
        }
        last_ = now;
        drawn_ = true;
        // The share is rounded down: 399 of 400 rows show 99%, and 100% appears only with the last
        // row.
        std::fprintf(stderr, "\r%s: %3u%% of %" PRIu32 " rows", kProgram,
                     static_cast<unsigned>(std::uint64_t{rows} * 100 / height_), height_);
        std::fflush(stderr);
    }

    // The line ends once the picture is done, so that what follows starts afresh.
    void end() {
        if (drawn_) {
            std::fprintf(stderr, "\n");
        }
    }

private:
    std::uint32_t height_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    // Read only once drawn_ is set; until then kProgressDelay alone decides.
    std::chrono::steady_clock::time_point last_;
};

void printStatistics(std::FILE* to, const Statistics& s) {
    // 17 significant digits are enough to read back the very same double.
    std::fprintf(to, "min %.17g\nmax %.17g\nmean %.17g\n", s.minimum, s.maximum, s.sum / static_cast<double>(s.count));
    std::fprintf(to, "histogram of grey levels (16 buckets of 16):");
    for (std::size_t b = 0; b < s.histogram.size(); ++b) {
        std::fprintf(to, " %" PRIu64, s.histogram[b]);
    }
    std::fprintf(to, "\n");
}

int render(const RenderOptions& options) {
    const bool toStandardOutput = options.output == "-";
    if (toStandardOutput && isatty(STDOUT_FILENO) == 1) {
        return fail(kUsage, render_messages::kTerminal);
    }
    PictureHeader header;
    // Taken without a check: options for which formatFor gives none must not get this far.
    header.format = *formatFor(options);
    header.depth = options.depth;
    header.parameters = options.parameters;
    header.width = options.width;
    header.height = options.height;
    header.software = std::string(kProgram) + " " PERLIN_VERSION;

    // Before the output is opened, so that a signal cannot end the program with a temporary file
    // left behind.
    interrupt::watch();
    OutputFile out;
    const int opened = toStandardOutput ? out.openStandardOutput() : out.open(options.output);
    if (opened != 0) {
        return fail(kCannotCreate, "cannot create '" + out.name() + "': " + std::strerror(opened));
    }
    // Failed writes are not checked one by one: out keeps the first error, drops what is written
    // after it, and commit returns it.
    PictureWriter writer(out);
    writer.begin(header);

    RenderJob job;
    job.parameters = options.parameters;
    job.width = options.width;
    job.height = options.height;
    job.layout = layoutOf(header);
    job.threads =
        options.threads != 0 ? options.threads : defaultThreads(options.width, options.height, processorsAvailable());
    job.statistics = options.statistics;
    job.makeEncoder = writer.encoderMaker();
    job.rowLead = writer.rowLead();

    Progress progress(options.height);
    Statistics statistics;
    const bool complete = renderBands(
        job,
        [&](const Band& band) {
            writer.writeBand(band);
            // The band's end is the count of rows so far: first row 128 and 64 rows give 192.
            progress.rowsDone(band.firstRow + band.rowCount);
            return out.error() == 0 && !interrupt::requested();
        },
        statistics);
    progress.end();
    // Must come before commit, which could otherwise put an unfinished picture in the target's
    // place. The discard is explicit because a program ended by a signal runs no destructors.
    if (interrupt::requested()) {
        out.discard();
        interrupt::endAsRequested();
    }
    if (complete) {
        writer.finish();
    }
    // Called after a failed write too: it then returns the kept error without renaming, and out's
    // destructor removes the temporary file.
    const int committed = out.commit();
    // A signal during commit's last writes stops them with EINTR and leaves the temporary file to
    // discard. If the rename was already done, discard finds nothing to remove and the finished
    // picture stays.
    if (interrupt::requested()) {
        out.discard();
        interrupt::endAsRequested();
    }
    if (committed != 0) {
        const int code = out.renameFailed() ? kCannotCreate : kWriteFailed;
        const char* what = out.renameFailed() ? "cannot create '" : "cannot write '";
        return fail(code, what + out.name() + "': " + std::strerror(committed));
    }
    if (options.statistics) {
        // When the picture itself goes to standard output, the figures must not mix with its
        // bytes.
        printStatistics(toStandardOutput ? stderr : stdout, statistics);
        // Buffered text may fail only when flushed, while ferror remembers a failure in an earlier
        // print. The picture is already in place by then, whatever the exit code.
        if (!toStandardOutput && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
            return fail(kWriteFailed, "cannot write the statistics to standard output");
        }
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine line = readCommandLine(arguments);
    if (!line.options.has_value()) {
        return fail(kUsage, line.error + " (see perlin-render --help)");
    }
    const RenderOptions& options = *line.options;
    if (options.action != RenderOptions::Action::Render) {
        const char* text =
            options.action == RenderOptions::Action::Help ? kRenderHelp : "perlin-render " PERLIN_VERSION "\n";
        // The flush brings out a full disk or closed pipe here, while it can still change the exit
        // code.
        if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
            return fail(kWriteFailed, std::string("cannot write to standard output: ") + std::strerror(errno));
        }
        return kDone;
    }
    try {
        return render(options);
    } catch (const std::bad_alloc&) {
        // By now unwinding has destroyed render's OutputFile, and with it any temporary file.
        return fail(kSoftware, render_messages::kOutOfMemory);
    }
}
