#!/usr/bin/env python3
"""Ctrl+C ends the Windows viewer under wine as it ends console programs there.

    wine_interrupt_test.py WINESERVER RUN_IN_CONSOLE VIEWER_EXE WINE...

The viewer runs in a console of its own (RUN_IN_CONSOLE), its window on a
private Xvfb. Once it has shown an entry's picture and waits for the next in
the window's event loop, it gets Ctrl+C as wine hands it a terminal's: SIGINT
to its process, which wine turns into the console's CTRL_C_EVENT for the
program's handlers. It must end at once with STATUS_CONTROL_C_EXIT, so that a
loop of commands stops, not with 0 as wine's default handler ends a program,
and print nothing more.

Wine 8 delivers nothing else: its server answers Ctrl+Break "not
implemented", and a CTRL_C_EVENT sent through the console
(GenerateConsoleCtrlEvent) reached the viewer's handler, but the process
then hung in its own termination until the sender ended.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import psutil

from xvfb import PROMPT, Server, Viewer, ViewerError  # noqa: E402

# wine's first start in a prefix sets it up, which takes long on a loaded machine.
PATIENCE_SECONDS = 120
STATUS_CONTROL_C_EXIT = 0xC000013A
ENTRY_ANSWER = b" ax: 10 ay: 10 e: 1\n" + PROMPT
# Past the console wait's quick answer, after which only the window's event loop waits.
QUICK_ANSWER_SECONDS = 0.3
EXIT_CODE = re.compile(rb"run-in-console: exit code 0x([0-9A-F]{8})")


def viewer_process(viewer, executable):
    """The viewer's own process: wine starts it from its server, not under
    run-in-console, so it is told by its program and by starting after that."""
    found = [process for process in psutil.process_iter(["cmdline", "create_time"])
             if process.info["cmdline"] and process.info["cmdline"][0] == executable
             and process.info["create_time"] >= viewer.process.create_time()]
    if len(found) != 1:
        raise ViewerError("%d processes of %s started since run-in-console" % (len(found), executable))
    return found[0]


def run(wineserver, run_in_console, executable, wine, errors):
    # Its own wine server, whose desktop starts on this test's display (see wine_smoke_test.py).
    subprocess.run([wineserver, "--wait"], check=True)
    wrapper = [*wine, run_in_console]
    with Server() as display, Viewer(executable, display, wrapper=wrapper, stderr=errors,
                                     timeout=PATIENCE_SECONDS) as viewer:
        first = viewer.read_through_prompt()
        if first != b" ax: 0 ay: 0 e: 0\n" + PROMPT:
            raise ViewerError("printed %r at start" % first)
        viewer.send(b"10 10 1\n")
        answer = viewer.read_through_prompt()
        if answer != ENTRY_ANSWER:
            raise ViewerError("printed %r after the entry" % answer)
        time.sleep(QUICK_ANSWER_SECONDS)
        os.kill(viewer_process(viewer, executable).pid, signal.SIGINT)
        if viewer.wait_for_exit_code(PATIENCE_SECONDS) is None:
            raise ViewerError("still running %d s after Ctrl+C" % PATIENCE_SECONDS)
        rest = viewer.output_within(0)
        if rest:
            raise ViewerError("printed %r after Ctrl+C" % rest)
    errors.seek(0)
    said = EXIT_CODE.findall(errors.read())
    if said != [b"%08X" % STATUS_CONTROL_C_EXIT]:
        raise ViewerError("Ctrl+C ended it with exit code(s) %s, not 0x%08X" %
                          ([code.decode() for code in said] or ["0"], STATUS_CONTROL_C_EXIT))


def main():
    with tempfile.TemporaryFile() as errors:
        try:
            run(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:], errors)
        except ViewerError as error:
            errors.seek(0)
            print("%s\nstandard error: %r" % (error, errors.read()[-2000:]))
            return 1
    print("Ctrl+C after an entry ended the viewer with exit code 0x%08X" % STATUS_CONTROL_C_EXIT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
