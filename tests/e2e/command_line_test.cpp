// The command line: --help and --version answer on standard output without a
// display, anything else is a usage error of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

struct ArgumentsCase {
    std::string name;
    std::vector<std::string> arguments;
    int code;
    std::string outputStart;  // how standard output begins; it is empty when this is
    std::string error;        // all of standard error
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

const std::string kUsage = "usage: perlin [--help | --version]\n";

class CommandLine : public testing::TestWithParam<ArgumentsCase> {};

// No display at all: an answer to an option must not need one.
TEST_P(CommandLine, IsAnsweredWithoutOpeningAWindow) {
    const ArgumentsCase& c = GetParam();
    Launch launch;
    launch.arguments = c.arguments;
    Viewer viewer(launch);
    viewer.endInput();
    EXPECT_EQ(viewer.waitForExit(), c.code) << "stderr: " << viewer.errorOutput();
    const std::string output = viewer.takeRestOfOutput();
    EXPECT_EQ(output.substr(0, c.outputStart.size()), c.outputStart) << output;
    if (c.outputStart.empty()) {
        EXPECT_EQ(output, "");
    }
    EXPECT_EQ(viewer.errorOutput(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        ArgumentsCase{"Version", {"--version"}, 0, "perlin " PERLIN_PROJECT_VERSION "\n", ""},
        ArgumentsCase{"Help", {"--help"}, 0, "Usage: perlin [--help | --version]\n", ""},
        ArgumentsCase{"UnknownOption", {"--verbose"}, 64, "", "perlin: unexpected argument '--verbose'; " + kUsage},
        ArgumentsCase{"ShortOption", {"-h"}, 64, "", "perlin: unexpected argument '-h'; " + kUsage},
        ArgumentsCase{"Operand", {"10"}, 64, "", "perlin: unexpected argument '10'; " + kUsage},
        ArgumentsCase{"EmptyArgument", {""}, 64, "", "perlin: unexpected argument ''; " + kUsage},
        ArgumentsCase{"OptionThenMore", {"--help", "x"}, 64, "", "perlin: unexpected argument 'x'; " + kUsage},
        ArgumentsCase{
            "BothOptions", {"--version", "--help"}, 64, "", "perlin: unexpected argument '--help'; " + kUsage}),
    RowName());

// The help text gives the whole dialog in brief: every exit code, the options
// and where the manual is.
TEST(CommandLine, HelpNamesEveryExitCodeAndTheManualPage) {
    Launch launch;
    launch.arguments = {"--help"};
    Viewer viewer(launch);
    EXPECT_EQ(viewer.waitForExit(), 0);
    const std::string help = viewer.takeRestOfOutput();
    for (const char* code :
         {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  7 ", "\n  64 ", "\n  130, 143 "}) {
        EXPECT_NE(help.find(code), std::string::npos) << "no exit code line" << code << "in:\n" << help;
    }
    for (const char* text : {"--help", "--version", "man perlin", "standard input", "ax ay e"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text << " not in:\n" << help;
    }
}

}  // namespace
}  // namespace e2e
