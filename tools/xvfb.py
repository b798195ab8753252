"""The real viewer under a private X server, for the scripts that run it.

    with Server() as display, Viewer(executable, display) as viewer:
        viewer.read_through_prompt()
        viewer.send(b"10 10 1\\n")
        viewer.read_through_prompt()   # the picture is on screen by now
        viewer.process.memory_info()   # a psutil.Process: memory, threads, CPU time
        code = viewer.end()

Scripts beside this file import it as they are; others run with tools/ on
PYTHONPATH.
"""
import os
import select
import signal
import subprocess
import time

try:
    import psutil
except ImportError:
    raise SystemExit("psutil is missing: Debian's python3-psutil has it, for /usr/bin/python3 "
                     "(tools/setup-debian.sh installs it)") from None

PROMPT = b"New ax, ay, e (spaced): "


class ViewerError(Exception):
    """The viewer did not print what was waited for."""


def start_xvfb(timeout=30.0):
    """Starts Xvfb on a free display; returns the server process and ":N"."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                server.kill()
                server.wait()
                raise RuntimeError("Xvfb did not report its display")
            number += chunk
    finally:
        os.close(read_end)
    return server, ":" + number.decode().strip()


def stop_xvfb(server, timeout=10.0):
    server.terminate()
    try:
        server.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


class Server:
    """Xvfb for the length of a with block, which gets its display name."""

    def __enter__(self):
        self.process, display = start_xvfb()
        return display

    def __exit__(self, *exception):
        stop_xvfb(self.process)


class Viewer:
    """The viewer in `display`, with standard input and output on pipes.

    `wrapper` is a command to run it under (valgrind, say); `stderr` is where
    its standard error goes. Every wait is bounded by `timeout` seconds unless
    a call gives its own.
    """

    def __init__(self, executable, display, wrapper=(), stderr=subprocess.DEVNULL, timeout=10.0):
        env = dict(os.environ, DISPLAY=display)
        # The window must be a real X window on this display, whatever the user set.
        env.pop("SDL_VIDEODRIVER", None)
        self.popen = subprocess.Popen([*wrapper, executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=stderr, env=env)
        self.process = psutil.Process(self.popen.pid)
        self.timeout = timeout
        self._output = self.popen.stdout.fileno()
        self._pending = b""
        self._closed = False

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self.popen.poll() is None:
            self.popen.kill()
            self.popen.wait()
        self.popen.stdout.close()
        if not self.popen.stdin.closed:
            try:
                self.popen.stdin.close()
            except BrokenPipeError:
                pass

    def send(self, data):
        self.popen.stdin.write(data)
        self.popen.stdin.flush()

    def close_input(self):
        self.popen.stdin.close()

    def read_until(self, marker, timeout=None):
        """Output up to and including `marker`; None once output has ended without it."""
        deadline = time.monotonic() + self._seconds(timeout)
        while marker not in self._pending:
            if self._closed:
                return None
            if not self._wait_for_output(deadline - time.monotonic()):
                raise ViewerError("the viewer printed nothing more for too long; last output: %r" %
                                  self._pending[-200:])
        text, self._pending = self._pending.split(marker, 1)
        return text + marker

    def read_through_prompt(self, timeout=None):
        """Output up to and including the next prompt; the viewer prints it once the picture is up."""
        text = self.read_until(PROMPT, timeout)
        if text is None:
            raise ViewerError("output ended before a prompt (exit code %s); it printed: %r" %
                              (self.popen.poll(), self._pending[-200:]))
        return text

    def read_line(self, timeout=None):
        """The next line without its line end; None once output has ended."""
        line = self.read_until(b"\n", timeout)
        return None if line is None else line[:-1]

    def output_within(self, seconds):
        """Whatever is not read yet, with what arrives within `seconds`."""
        self._wait_for_output(seconds)
        return self._pending

    def end(self, timeout=None):
        """Asks the viewer to quit with SIGTERM, as Ctrl+C would; returns its exit code."""
        self.popen.send_signal(signal.SIGTERM)
        try:
            return self.popen.wait(timeout=self._seconds(timeout))
        except subprocess.TimeoutExpired:
            raise ViewerError("the viewer did not end within %.0f s of SIGTERM" % self._seconds(timeout)) from None

    def _seconds(self, timeout):
        return self.timeout if timeout is None else timeout

    def _wait_for_output(self, seconds):
        """Takes one chunk of output if some arrives within `seconds`; False if none did."""
        ready, _, _ = select.select([self._output], [], [], max(0.0, seconds))
        if not ready:
            return False
        chunk = os.read(self._output, 65536)
        if chunk:
            self._pending += chunk
        else:
            self._closed = True
        return True
