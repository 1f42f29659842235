#!/usr/bin/env python3
"""The Qt dialog demo as a process on an X display (run under xvfb-run):
signals, closes, Enter and a window destroyed from outside, with the
emulated device slowed by --stall so that each step lands during the
update, and its wire trace and update history read afterwards.

Usage: dialog_process_test.py DEMO BLOCKS WM_CLOSE [CASE...]
WM_CLOSE sends a window the window manager's close request.
"""
import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

DEMO = sys.argv[1]
# The command-line program of the demo's product, beside it: it reads the
# history the demo writes.
CLI = os.path.join(os.path.dirname(DEMO), os.path.basename(DEMO).replace("_updater_demo", "_updater_cli"))
BLOCKS = int(sys.argv[2])
WM_CLOSE = sys.argv[3]
# Per report. A close sent from another X client is a second process and
# the X server's work, both slowed by a loaded machine, while the device's
# pace is the clock's: such a close gets an update long enough to land in.
STALL_MS = 5
SLOW_STALL_MS = 30
# Whole command headers (report id, lead, opcode, trail, complement): a data
# report of a release image may well begin with a lead and an opcode.
FINISH = "> 00a5e65a19"
ERASE = "> 00a5e35a1c"
VERIFY = "> 00a5e55a1a"  # a block's checksum query
CLOSING_TITLE = "closes when the update ends"


class Demo:
    """One demo process; its --events lines are collected as they come."""

    def __init__(self, workdir, stall_ms):
        self.trace = os.path.join(workdir, "wire.trace")
        # The update history in the case's own folder, never the user's.
        self.env = dict(os.environ, XDG_STATE_HOME=workdir)
        self.env.pop("UPDATER_HISTORY", None)
        self.proc = subprocess.Popen(
            [DEMO, "--stall", str(stall_ms), "--trace", self.trace, "--events"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=self.env)
        self.lines = []
        self._new = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.window = self.wait_for(lambda line: line.startswith("shown ")).split()[1]

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
            self._new.put(None)
        self._new.put(None)

    def wait_for(self, matches, timeout=30):
        """The first line (seen so far or to come) that matches."""
        end = time.monotonic() + timeout
        seen = 0
        while True:
            for line in self.lines[seen:]:
                if matches(line):
                    return line
            seen = len(self.lines)
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out; the demo said:\n  " + "\n  ".join(self.lines))
            try:
                self._new.get(timeout=min(left, 0.5))
            except queue.Empty:
                pass

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True)

    def press(self, key):
        # "shown" comes before the server has mapped the window; focusing an
        # unmapped window is an X error, so it is asked again until mapped.
        end = time.monotonic() + 10
        while subprocess.run(["xdotool", "windowfocus", self.window], stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > end:
                raise AssertionError("the window never took the focus; the demo said:\n  " + "\n  ".join(self.lines))
            time.sleep(0.1)
        self.xdotool("key", key)

    def start_update(self):
        """Enter with the first focus on the Device field presses Update."""
        self.wait_for(lambda line: line == "update enabled")
        self.press("Return")
        self.wait_for(lambda line: line.startswith("paint ") and int(line.split()[1]) >= 2)

    def exit_status(self, timeout=60):
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("still running after %d s; the demo said:\n  " % timeout + "\n  ".join(self.lines))
        # The process may end before the reader has taken its last lines.
        self._reader.join(timeout=10)
        return status

    def trace_lines(self):
        with open(self.trace) as f:
            return [line.rstrip("\n") for line in f]

    def history(self):
        """The records the command-line program shows, oldest first."""
        shown = subprocess.run([CLI, "history", "--json"], env=self.env, capture_output=True, text=True, check=True)
        return json.loads(shown.stdout)["entries"]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def expect(condition, what, demo):
    if not condition:
        raise AssertionError(what + "; the demo said:\n  " + "\n  ".join(demo.lines))


def expect_finished_update(demo, status):
    """The update ran to its end after the request: one finish, all blocks,
    and one record of it that says so."""
    trace = demo.trace_lines()
    expect(status == 0, "exit status %d" % status, demo)
    expect(sum(line.startswith(FINISH) for line in trace) == 1, "one finish in the trace", demo)
    expect(sum(line.startswith(VERIFY) for line in trace) == BLOCKS, "every block verified", demo)
    expect(demo.lines[-1] == "ended", "the dialog ended", demo)
    expect_one_record(demo, "verified", finish_sent=True)


def expect_one_record(demo, result, finish_sent):
    records = demo.history()
    expect(len(records) == 1, "one record in the history, not %s" % records, demo)
    record = records[0]
    expect(record["program"] == os.path.basename(DEMO) and record["emulated"], "the demo's record: %s" % record,
           demo)
    expect(record["result"] == result and record["finish_sent"] == finish_sent, "recorded as %s" % record, demo)


def signal_once(demo, signum):
    demo.start_update()
    demo.proc.send_signal(signum)
    expect_finished_update(demo, demo.exit_status())


def signal_twice(demo, signum):
    demo.start_update()
    demo.proc.send_signal(signum)
    demo.wait_for(lambda line: CLOSING_TITLE in line)
    demo.proc.send_signal(signum)
    status = demo.exit_status()
    trace = demo.trace_lines()
    expect(status == 0, "exit status %d" % status, demo)
    expect(not any(line.startswith(FINISH) for line in trace), "no finish: the device stays in its bootloader", demo)
    expect(sum(line.startswith(VERIFY) for line in trace) < BLOCKS, "stopped before the last block", demo)
    expect_one_record(demo, "interrupted", finish_sent=False)


def close(demo, way):
    if way == "escape":
        demo.press("Escape")
    else:
        subprocess.run([WM_CLOSE, demo.window], check=True)


def close_keeps_painting(demo, way):
    demo.start_update()
    close(demo, way)
    title = demo.wait_for(lambda line: CLOSING_TITLE in line)
    before_close = demo.lines[:demo.lines.index(title)]
    at_close = max([int(line.split()[1]) for line in before_close if line.startswith("paint ")] or [0])
    # Progress only grows: a larger value was painted after the close.
    demo.wait_for(lambda line: line.startswith("paint ") and int(line.split()[1]) > at_close)
    expect_finished_update(demo, demo.exit_status())


def close_with_result_box_open(demo):
    """The box closes, the finish goes out, the program ends."""
    demo.start_update()
    demo.wait_for(lambda line: line == "box OK")
    time.sleep(0.3)
    expect(not any(line.startswith(FINISH) for line in demo.trace_lines()), "the finish waits for the box", demo)
    close(demo, "wm")
    expect_finished_update(demo, demo.exit_status(timeout=10))


def enter_on_first_focus(demo):
    # Before the device is there, Update is disabled and Enter does nothing.
    demo.press("Return")
    demo.press("KP_Enter")
    time.sleep(0.5)
    expect(demo.proc.poll() is None, "the dialog is still open", demo)
    # Once enabled, Enter on the same field presses Update.
    demo.start_update()
    demo.proc.send_signal(signal.SIGTERM)
    expect_finished_update(demo, demo.exit_status())


def window_destroyed(demo):
    demo.start_update()
    demo.xdotool("windowclose", demo.window)
    expect_finished_update(demo, demo.exit_status())


def signal_while_idle(demo):
    demo.wait_for(lambda line: line == "update enabled")
    demo.proc.send_signal(signal.SIGHUP)
    status = demo.exit_status(timeout=10)
    expect(status == 0, "exit status %d" % status, demo)
    expect(not any(line.startswith(ERASE) for line in demo.trace_lines()), "nothing erased", demo)
    expect(demo.history() == [], "no update, no record", demo)


# Each case with the stall its demo runs with.
CASES = {
    "sigint_once": (lambda demo: signal_once(demo, signal.SIGINT), STALL_MS),
    "sigterm_once": (lambda demo: signal_once(demo, signal.SIGTERM), STALL_MS),
    "sighup_once": (lambda demo: signal_once(demo, signal.SIGHUP), STALL_MS),
    "sigquit_once": (lambda demo: signal_once(demo, signal.SIGQUIT), STALL_MS),
    "sigint_twice": (lambda demo: signal_twice(demo, signal.SIGINT), STALL_MS),
    "sigterm_twice": (lambda demo: signal_twice(demo, signal.SIGTERM), STALL_MS),
    "signal_while_idle": (signal_while_idle, STALL_MS),
    "escape_keeps_painting": (lambda demo: close_keeps_painting(demo, "escape"), SLOW_STALL_MS),
    "wm_close_keeps_painting": (lambda demo: close_keeps_painting(demo, "wm"), SLOW_STALL_MS),
    "wm_close_with_result_box_open": (close_with_result_box_open, STALL_MS),
    "enter_on_first_focus": (enter_on_first_focus, STALL_MS),
    "window_destroyed": (window_destroyed, SLOW_STALL_MS),
}


def main():
    names = sys.argv[4:] or list(CASES)
    failed = []
    for name in names:
        with tempfile.TemporaryDirectory() as workdir:
            run, stall_ms = CASES[name]
            demo = Demo(workdir, stall_ms)
            try:
                run(demo)
                print("ok", name, flush=True)
            except (AssertionError, subprocess.TimeoutExpired) as error:
                print("FAILED", name, error, flush=True)
                failed.append(name)
            finally:
                demo.kill()
    if failed:
        print("failed:", " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
