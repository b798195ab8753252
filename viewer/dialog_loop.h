#pragma once
// The dialog: each picture drawn and shown, its status line and the prompt,
// an entry read while the window is served, until the window is closed or
// the dialog cannot go on. Its parts are given, so that a test can script
// them: a picture with bool draw(const Parameters&), false when it cannot be
// drawn; a wait like ConsoleWait; and bool print(std::string_view), false
// once standard output has failed.

#include <string>
#include <string_view>

#include "dialog/messages.h"
#include "dialog/parameter_reader.h"
#include "picture/parameters.h"
#include "viewer/exit_code.h"

// What answers a read besides the next picture.
enum class Reply {
    Picture,    // an entry: its picture and status line
    Rejection,  // a bad entry: the rejection's line
    LineEnd,    // the end of input: the line end the prompt was left without
};

inline Reply replyTo(ReadStatus status) {
    switch (status) {
        case ReadStatus::Entry:
            return Reply::Picture;
        case ReadStatus::Rejected:
            return Reply::Rejection;
        case ReadStatus::EndOfInput:
            return Reply::LineEnd;
    }
    return Reply::LineEnd;
}

// Prints the lines of a reply that come before the next picture; false once
// standard output has failed.
template <class Print>
bool printLinesOf(Reply reply, Print& print) {
    switch (reply) {
        case Reply::Picture:
            return true;
        case Reply::Rejection:
            return print(messages::kRejected) && print("\n");
        case Reply::LineEnd:
            return print("\n");
    }
    return true;
}

// The dialog's turns, until one ends it.
template <class Picture, class Wait, class Print>
ExitCode converse(Picture& picture, Wait& wait, Print& print) {
    Parameters parameters;
    ParameterReader reader;
    for (;;) {
        if (!picture.draw(parameters)) {
            return kPictureUploadFailed;
        }
        wait.show();
        if (!print(messages::statusLine(parameters) + '\n' + messages::kPrompt)) {
            return kStreamFailed;
        }

        const ReadStatus status = reader.read(wait, parameters);
        if (wait.closedInsideEndlessLine()) {
            return kClosed;
        }
        const Reply reply = replyTo(status);
        // What answers an entry or a rejection begins its own line; the end of
        // input's answer is that line end.
        if (wait.takeOpenEchoLine() && reply != Reply::LineEnd && !print("\n")) {
            return kStreamFailed;
        }
        if (!printLinesOf(reply, print)) {
            return kStreamFailed;
        }
        wait.takeWaitingEvents();
        if (reply == Reply::LineEnd && !wait.closeRequested()) {
            wait.waitForClose();
        }
        if (reply == Reply::LineEnd || wait.closeRequested()) {
            return wait.failed() ? kStreamFailed : kClosed;
        }
    }
}

// The dialog, and the window let go once it is over.
template <class Picture, class Wait, class Print>
ExitCode runDialog(Picture& picture, Wait& wait, Print& print) {
    const ExitCode code = converse(picture, wait, print);
    wait.letWindowGo();
    return code;
}
