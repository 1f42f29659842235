#!/usr/bin/env python3
"""Runs a command on an X display of its own: Xvfb picks a free display
number itself (-displayfd) and tells it once it takes connections, so that
any number of these started at once never race for one. The command also
gets a runtime folder of its own (XDG_RUNTIME_DIR), where a D-Bus session
started in it keeps its accessibility bus's socket: two at once would
otherwise share one in the home folder.

Usage: on_own_display.py COMMAND [ARG...]
The command's exit status is this one's.
"""
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    # Not a pipe: a server that talks much would fill it and stop.
    log = tempfile.TemporaryFile()
    read_end, write_end = os.pipe()
    # The size xvfb-run gives, which the dialogs were laid out on.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=log)
    os.close(write_end)
    with os.fdopen(read_end) as told:
        display = told.readline().strip()
    try:
        if not display.isdigit():
            log.seek(0)
            print("Xvfb gave no display: " + log.read().decode(errors="replace"), file=sys.stderr)
            return 1
        with tempfile.TemporaryDirectory(prefix="runtime-") as runtime:
            env = dict(os.environ, DISPLAY=":" + display, XDG_RUNTIME_DIR=runtime)
            env.pop("WAYLAND_DISPLAY", None)
            return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
