// Runs a program in a console of its own that has no window, as a program
// started from a Windows desktop has one; wine gives none to a program started
// from a pipe, and a console's code page exists only in one.
//
//     run-in-console PROGRAM [ARGUMENT...]
//
// The program gets our standard input, output and error. Ends with the
// program's exit code; one other than 0 it also names on standard error,
// whole, as wine hands a Linux parent only its low byte.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// One argument as the C run time splits a command line again: in quotes,
// with the backslashes before a quote, and the quote itself, escaped.
std::string quoted(std::string_view argument) {
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + '"';
}

std::string commandLineOf(int argc, char* argv[]) {
    std::string line = quoted(argv[1]);
    for (int k = 2; k < argc; ++k) {
        line += ' ' + quoted(argv[k]);
    }
    return line;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("usage: run-in-console PROGRAM [ARGUMENT...]\n", stderr);
        return 64;
    }
    std::string commandLine = commandLineOf(argc, argv);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // A console without a window needs no display.
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &process) == FALSE) {
        std::fprintf(stderr, "run-in-console: %s did not start: error %lu\n", commandLine.c_str(), GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0) {
        std::fprintf(stderr, "run-in-console: exit code 0x%08lX\n", code);
    }
    return static_cast<int>(code);
}
