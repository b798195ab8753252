#pragma once
// What the command line asks for, read in full before anything is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/parameters.h"
#include "render/picture_writer.h"

inline constexpr std::uint32_t kLargestSide = 65535;
inline constexpr unsigned kMostThreads = 1024;

struct RenderOptions {
    enum class Action { Render, Help, Version };
    Action action = Action::Render;
    Parameters parameters;
    std::uint32_t width = 400;
    std::uint32_t height = 400;
    std::optional<PictureFormat> format;  // from --format, else from the output's name
    int depth = 8;
    bool depthGiven = false;
    std::string output = "-";  // "-": standard output
    unsigned threads = 0;      // 0: one per processor it may run on
    bool statistics = false;
};

struct CommandLine {
    std::optional<RenderOptions> options;
    std::string error;  // why not, when there are no options
};

// One number as the viewer reads its entries: optional sign, decimal digits,
// signed 32 bits; the whole argument must be that number.
std::optional<std::int32_t> readInteger(std::string_view text);

CommandLine readCommandLine(const std::vector<std::string>& arguments);

// The format the output will have: --format, else the name's extension, else
// PNG on standard output; none for a name whose extension says nothing.
std::optional<PictureFormat> formatFor(const RenderOptions& options);
