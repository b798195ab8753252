#pragma once
// The operating system's side of standard input and output: file descriptors
// and their waits on POSIX systems, plain stdio elsewhere; and whether a file
// descriptor is left for anything else.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace streams {

// Makes the console carry the same bytes as elsewhere: on Windows standard
// output and error in binary mode, so that lines end in \n alone, and the
// console's output code page UTF-8, so that the Cyrillic messages show; and
// Ctrl+C and Ctrl+Break end it with STATUS_CONTROL_C_EXIT. Nothing on other
// systems.
void prepareConsole();

// Opens the null device on each of standard input, output and error that is
// closed, so that no file the program opens later (the display connection)
// takes its place and receives the dialog.
void openClosedStandardStreams();

struct ReadResult {
    std::size_t bytes;  // 0 with no error: the end of input
    int error;          // an errno value; 0: none
};

// Reads what standard input has, up to `size` bytes, waiting until there is
// something; an interruption or a stream left non-blocking only makes it wait.
ReadResult readInput(char* buffer, std::size_t size);

// True once a read of standard input would not wait (something to read, its
// end or an error), or false after `patience`. True at once where the system
// cannot tell: the read then waits.
bool inputReady(std::chrono::milliseconds patience);

// True when standard input is a terminal, which echoes what is typed.
bool inputIsTerminal();

// 0 when the program can open `count` more files (1 or 2) at once, else the
// errno value that says why not (too many open files).
int fileOpeningError(int count = 1);

// Writes what standard output takes of `bytes` within `patience`, removing
// it from their front; returns 0 or the errno value of the write that failed.
// Where the system cannot wait with a bound, writes them all.
int writeSomeOutput(std::string_view& bytes, std::chrono::milliseconds patience);

// Writes all of `bytes` to standard output, waiting while it is full; returns
// 0 or the errno value of the write that failed.
int writeOutput(std::string_view bytes);

// One line on standard error naming the stream and the system's reason.
void reportError(const char* stream, int error);

}  // namespace streams
