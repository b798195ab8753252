/*
 * Keeps the complete help answer as a single compile-time string, ready to be written out in one
 * piece.
 */
#pragma once

// The answer to --help: the manual page in brief, which does not quote it.
namespace messages {

// The adjacent literals join into one string, so each line carries its own line end, the last
// included, and a caller need not add one. The option list, the number range and the exit statuses
// are plain text here, tied to no constant: a change to any of them in the program has to be
// repeated by hand.
inline constexpr const char* kHelp =
    "Usage: perlin [--help | --version]\n"
    "Shows slices of three-dimensional gradient noise in a 400 x 400 window.\n"
    "\n"
    "It draws the slice z = e over ax by ay noise cells as grey levels, prints\n"
    "the parameters it drew and asks for three new integers on standard input\n"
    "(ax ay e, from -2147483648 to 2147483647, separated by white space), then\n"
    "draws again, until the window is closed. A bad entry is answered and\n"
    "leaves the parameters as they were; at the end of input the last picture\n"
    "stays on screen until the window is closed.\n"
    "\n"
    "Options:\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0         the window was closed\n"
    "  1         video could not be initialised, or the display was lost\n"
    "  2         the window could not be created\n"
    "  3         the renderer could not be created\n"
    "  4         the picture's texture could not be created\n"
    "  5         a picture could not be drawn into its texture\n"
    "  6         standard input could not be read or standard output written\n"
    "  7         the program ran out of memory\n"
    "  64        the command line was not understood\n"
    "  130, 143  ended by Ctrl+C (SIGINT) or SIGTERM\n"
    "\n"
    "The manual page: man perlin\n";
}  // namespace messages
