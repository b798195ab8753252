#pragma once
// The viewer's exit codes, each named by the step that failed; the README's
// table and the manual page give them to users.

enum ExitCode : int {
    kClosed = 0,
    kAnswered = 0,  // --help or --version
    kVideoInitFailed = 1,
    kWindowCreationFailed = 2,
    kRendererCreationFailed = 3,
    kTextureCreationFailed = 4,
    kPictureUploadFailed = 5,
    kStreamFailed = 6,
    kOutOfMemory = 7,
    // The usage error of sysexits.h (EX_USAGE): GNU's 2 is taken.
    kMisused = 64,
};
