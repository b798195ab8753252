"""A private X server for the scripts that run the real viewer."""
import os
import select
import subprocess
import time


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
                raise RuntimeError("Xvfb did not report its display")
            number += chunk
    finally:
        os.close(read_end)
    return server, ":" + number.decode().strip()
