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
import ctypes
import ctypes.util
import os
import re
import select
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


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33


def close_window(display_name, pid):
    """Sends WM_DELETE_WINDOW, as a window manager does on a click of the close
    button, to the top-level window titled "Perlin" of process `pid`; False if
    there is none."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x.XOpenDisplay(display_name.encode())
    if not connection:
        return False
    try:
        pid_atom = x.XInternAtom(connection, b"_NET_WM_PID", 0)

        def owner(window):
            kind, form, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                              ctypes.c_void_p())
            # XA_CARDINAL is 6; Xlib hands 32-bit items back as longs.
            if x.XGetWindowProperty(connection, window, pid_atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(form),
                                    ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
                return None
            found = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if data and count.value == 1 else None
            return found

        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), \
            ctypes.c_uint()
        x.XQueryTree(connection, x.XDefaultRootWindow(connection), ctypes.byref(root), ctypes.byref(parent),
                     ctypes.byref(children), ctypes.byref(count))
        for k in range(count.value):
            window = children[k]
            name = ctypes.c_char_p()
            if x.XFetchName(connection, window, ctypes.byref(name)) and name.value == b"Perlin" \
                    and owner(window) == pid:
                event = XEvent()
                event.xclient.type = CLIENT_MESSAGE
                event.xclient.window = window
                event.xclient.message_type = x.XInternAtom(connection, b"WM_PROTOCOLS", 0)
                event.xclient.format = 32
                event.xclient.data[0] = x.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
                # With no event mask the event goes to the client that created the window.
                x.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
                x.XSync(connection, 0)
                return True
        return False
    finally:
        x.XCloseDisplay(connection)


GEOMETRY = re.compile(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)$", re.MULTILINE)


def window_box(display, title):
    """Left, top, right and bottom of the window named `title`, on the screen."""
    info = subprocess.run(["xwininfo", "-display", display, "-name", title],
                          check=True, capture_output=True, text=True).stdout
    fields = {name: int(value) for name, value in GEOMETRY.findall(info)}
    left, top = fields["Absolute upper-left X"], fields["Absolute upper-left Y"]
    return left, top, left + fields["Width"], top + fields["Height"]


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
        self.display = display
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

    def wait_for_exit_code(self, timeout=None):
        """The exit code once the viewer has ended on its own; None if it has not within the wait."""
        try:
            return self.popen.wait(timeout=self._seconds(timeout))
        except subprocess.TimeoutExpired:
            return None

    def end(self, timeout=None):
        """Closes the viewer's window, so that its teardown runs (a signal would
        end it without one); returns its exit code."""
        if not close_window(self.display, self.popen.pid):
            raise ViewerError("no window titled \"Perlin\" of the viewer's process")
        try:
            return self.popen.wait(timeout=self._seconds(timeout))
        except subprocess.TimeoutExpired:
            raise ViewerError("the viewer did not end within %.0f s of its window's close" % self._seconds(timeout)) from None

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
