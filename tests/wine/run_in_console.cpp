// Runs a program in a console of its own that has no window, as a program
// started from a Windows desktop has one; wine gives none to a program started
// from a pipe, and a console's code page and Ctrl+C exist only in one.
//
//     run-in-console [--interrupt-after TEXT] PROGRAM [ARGUMENT...]
//
// The program gets our standard input and error; its standard output comes
// through ours unchanged. With --interrupt-after, Ctrl+C goes to the console
// once TEXT has come through that output, as a user's keys would send it. Ends
// with the program's exit code; one other than 0 it also names on standard
// error, whole, as wine hands a Linux parent only its low byte.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// What a program is given to run and when to interrupt it; empty `trigger`: never.
struct Request {
    std::string commandLine;
    std::string trigger;
};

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

bool parse(int argc, char* argv[], Request& request) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--interrupt-after") == 0) {
        request.trigger = argv[2];
        first = 3;
    }
    if (first >= argc) {
        return false;
    }
    for (int k = first; k < argc; ++k) {
        request.commandLine += (k == first ? "" : " ") + quoted(argv[k]);
    }
    return true;
}

// Joins the console the program was given, so that a Ctrl+C can be sent to it,
// and ignores Ctrl+C itself, so that it outlives the program to report its end.
// Only once the program runs: it would inherit the ignoring.
bool joinConsoleOf(DWORD processId) {
    FreeConsole();
    return AttachConsole(processId) != FALSE && SetConsoleCtrlHandler(nullptr, TRUE) != FALSE;
}

// Ctrl+C to every process of this console in this process group, the program among them.
bool sendCtrlC() { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE; }

// Copies the program's output through until it ends, sending Ctrl+C once
// `trigger` has come; false if that could not be sent.
bool copyOutput(HANDLE output, DWORD processId, const std::string& trigger) {
    const HANDLE ours = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string seen;  // the output's tail, as long as could hold the start of the trigger
    bool interrupted = trigger.empty();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
        DWORD written = 0;
        WriteFile(ours, buffer, got, &written, nullptr);
        if (interrupted) {
            continue;
        }
        seen.append(buffer, got);
        if (seen.find(trigger) != std::string::npos) {
            if (!joinConsoleOf(processId) || !sendCtrlC()) {
                std::fprintf(stderr, "run-in-console: Ctrl+C not sent: error %lu\n", GetLastError());
                return false;
            }
            interrupted = true;
        } else if (seen.size() >= trigger.size()) {
            seen.erase(0, seen.size() - trigger.size() + 1);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    Request request;
    if (!parse(argc, argv, request)) {
        std::fputs("usage: run-in-console [--interrupt-after TEXT] PROGRAM [ARGUMENT...]\n", stderr);
        return 64;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    if (CreatePipe(&outputRead, &outputWrite, &inherited, 0) == FALSE ||
        SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0) == FALSE) {
        std::fprintf(stderr, "run-in-console: no pipe: error %lu\n", GetLastError());
        return 1;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outputWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // A console without a window needs no display.
    if (CreateProcessA(nullptr, request.commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &process) == FALSE) {
        std::fprintf(stderr, "run-in-console: %s did not start: error %lu\n", request.commandLine.c_str(),
                     GetLastError());
        return 1;
    }
    // Ours closed, so that the pipe ends with the program.
    CloseHandle(outputWrite);
    const bool copied = copyOutput(outputRead, process.dwProcessId, request.trigger);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0) {
        std::fprintf(stderr, "run-in-console: exit code 0x%08lX\n", code);
    }
    return copied ? static_cast<int>(code) : 1;
}
