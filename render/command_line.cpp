/*
 * Turns a program's arguments into render options, or into no options and a message for the user.
 * Arguments are sorted in one pass: options take effect as they are met, and the rest are kept as
 * text until the pass ends. Only then are they counted and read as three integers, and the output
 * format settled from the options as a whole. The first error found ends the reading, and a
 * repeated option overwrites its earlier value.
 */
#include "render/command_line.h"

#include <cstddef>

#include "dialog/parameter_reader.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 1 to `largest`, plain decimal digits.
std::optional<std::uint32_t> readCount(std::string_view text, std::uint32_t largest) {
    // Ten digits hold the largest 32-bit value, and keep the sum below far from overflowing 64
    // bits. Leading zeros count towards the ten, so 00000000001 is refused.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value < 1 || value > largest) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<PictureFormat> formatNamed(std::string_view name) {
    if (name == "png") {
        return PictureFormat::Png;
    }
    if (name == "pgm") {
        return PictureFormat::Pgm;
    }
    if (name == "npy") {
        return PictureFormat::Npy;
    }
    return std::nullopt;
}

// Changes A to Z alone, whatever the locale. It serves file name endings: a.PNG is a PNG, while
// --format PNG is refused, as that value is compared as typed.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// A negative number is a parameter, not an option.
bool isOption(const std::string& argument) {
    // A lone "-" is not an option either, so it counts as a parameter unless it is taken as an
    // option's value.
    return argument.size() > 1 && argument[0] == '-' && !isDigit(argument[1]);
}

// In the order of the targets in readCommandLine, which share its index.
const char* const kParameterNames[] = {"AX", "AY", "E"};

}  // namespace

std::optional<std::int32_t> readInteger(std::string_view text) {
    // The reader skips blanks between numbers; an argument is one number alone.
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            return std::nullopt;
        }
    }
    // The reader takes entries of three: two zeros complete the entry, and the
    // text must have been read to its end, so that "5-6" is not two numbers.
    const std::string entry = std::string(text) + " 0 0";
    std::size_t next = 0;
    bool ended = false;
    auto source = [&]() -> int {
        if (next < entry.size()) {
            // Through unsigned char, so that a byte above 127 does not reach the reader as a
            // negative number.
            return static_cast<unsigned char>(entry[next++]);
        }
        ended = true;
        return kEndOfInput;
    };
    ParameterReader reader;
    Parameters read;
    // The order matters: `ended` is set only while the reader runs, so it is tested after the
    // read.
    if (text.empty() || reader.read(source, read) != ReadStatus::Entry || !ended) {
        return std::nullopt;
    }
    return read.ax;
}

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
    RenderOptions options;
    std::vector<std::string> parameters;
    bool optionsEnded = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (optionsEnded || !isOption(argument)) {
            parameters.push_back(argument);
            continue;
        }
        // Tested after optionsEnded above, so a second "--" is a parameter.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once: later arguments go unread and no parameters are needed, but an error in
        // an earlier argument has already won.
        if (argument == "--help") {
            options.action = RenderOptions::Action::Help;
            return {options, ""};
        }
        if (argument == "--version") {
            options.action = RenderOptions::Action::Version;
            return {options, ""};
        }
        if (argument == "--stats") {
            options.statistics = true;
            continue;
        }
        // The options with a value take it after '=' or as the next argument.
        std::string name = argument;
        std::optional<std::string> value;
        const std::size_t equals = argument.find('=');
        // Split at the first '=' only: --output=a=b names the file a=b. The short -o has no such
        // form, so -o=a is an unknown option.
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name != "-o" && name != "--output" && name != "--size" && name != "--format" && name != "--depth" &&
            name != "--threads") {
            return {std::nullopt, "unknown option '" + argument + "'"};
        }
        if (!value.has_value()) {
            if (k + 1 == arguments.size()) {
                return {std::nullopt, "option '" + name + "' needs a value"};
            }
            // Taken whatever it looks like, so "-o --stats" names the output --stats; the
            // increment keeps the loop from reading it again.
            value = arguments[++k];
        }
        if (name == "-o" || name == "--output") {
            if (value->empty()) {
                return {std::nullopt, "the output's name is empty"};
            }
            options.output = *value;
        } else if (name == "--size") {
            // 640x480 splits at index 3 into 640 and 480. Without an x both sides must be empty,
            // as npos + 1 wraps to 0 and the height would be the whole text. In 1x2x3 the height
            // is 2x3, which readCount refuses.
            const std::size_t x = value->find('x');
            const std::optional<std::uint32_t> width =
                x == std::string::npos ? std::nullopt : readCount(std::string_view(*value).substr(0, x), kLargestSide);
            const std::optional<std::uint32_t> height =
                x == std::string::npos ? std::nullopt : readCount(std::string_view(*value).substr(x + 1), kLargestSide);
            if (!width.has_value() || !height.has_value()) {
                return {std::nullopt, "size '" + *value + "' is not WxH with each side from 1 to 65535"};
            }
            options.width = *width;
            options.height = *height;
        } else if (name == "--format") {
            options.format = formatNamed(*value);
            if (!options.format.has_value()) {
                return {std::nullopt, "unknown format '" + *value + "' (png, pgm or npy)"};
            }
        } else if (name == "--depth") {
            if (*value != "8" && *value != "16") {
                return {std::nullopt, "depth '" + *value + "' is neither 8 nor 16"};
            }
            options.depth = *value == "8" ? 8 : 16;
            // Tells a depth the user asked for from the default, for the .npy check at the end.
            options.depthGiven = true;
        } else {
            const std::optional<std::uint32_t> threads = readCount(*value, kMostThreads);
            if (!threads.has_value()) {
                return {std::nullopt, "threads '" + *value + "' is not a count from 1 to 1024"};
            }
            options.threads = *threads;
        }
    }
    if (parameters.size() != 3) {
        return {std::nullopt, "expected three parameters AX AY E, got " + std::to_string(parameters.size())};
    }
    std::int32_t* const targets[] = {&options.parameters.ax, &options.parameters.ay, &options.parameters.e};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::optional<std::int32_t> number = readInteger(parameters[k]);
        if (!number.has_value()) {
            return {std::nullopt, std::string(kParameterNames[k]) + " '" + parameters[k] +
                                      "' is not an integer from -2147483648 to 2147483647"};
        }
        *targets[k] = *number;
    }
    // Checked here so that an unknown format is reported with the other errors; a format told from
    // the name is not stored in the options.
    const std::optional<PictureFormat> format = formatFor(options);
    if (!format.has_value()) {
        return {std::nullopt,
                "cannot tell the format of '" + options.output + "': name it .png, .pgm or .npy, or give --format"};
    }
    if (*format == PictureFormat::Npy && options.depthGiven) {
        return {std::nullopt, "--depth is for PNG and PGM; .npy holds the samples as doubles"};
    }
    return {options, ""};
}

// An explicit format wins over the name, and "-" without one means PNG.
std::optional<PictureFormat> formatFor(const RenderOptions& options) {
    if (options.format.has_value()) {
        return options.format;
    }
    if (options.output == "-") {
        return PictureFormat::Png;
    }
    const std::size_t dot = options.output.rfind('.');
    const std::size_t slash = options.output.rfind('/');
    // A dot before the last slash belongs to a directory: out.d/picture has its dot at 3 and its
    // slash at 5, so no ending.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    return formatNamed(lowerCase(std::string_view(options.output).substr(dot + 1)));
}
