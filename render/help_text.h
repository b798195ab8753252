#pragma once

// The answer to --help: the manual page in brief.
inline constexpr const char* kRenderHelp =
    "Usage: perlin-render AX AY E [options]\n"
    "Writes the noise picture the viewer shows for AX AY E (seed 0) to a file.\n"
    "\n"
    "Pixel (j, i) of a W x H picture is the noise at (AX * (j / W), AY * (i / H), E).\n"
    "AX, AY and E are integers from -2147483648 to 2147483647.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  write to FILE (- or none: standard output)\n"
    "  --format FORMAT    png, pgm or npy (default: from FILE's extension;\n"
    "                     png on standard output)\n"
    "  --depth 8|16       bits a sample in PNG and PGM (default 8)\n"
    "  --size WxH         picture size, each side 1 to 65535 (default 400x400)\n"
    "  --threads N        sample on N threads (default: one per processor it may run on,\n"
    "                     fewer for a picture too small to share among them all)\n"
    "  --stats            print minimum, maximum, mean and a histogram\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Exit status: 0 done, 64 bad command line, 73 the file cannot be created,\n"
    "74 a write failed, 70 an internal failure.\n"
    "\n"
    "The manual page: man perlin-render\n";
