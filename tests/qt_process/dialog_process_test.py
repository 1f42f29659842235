#!/usr/bin/env python3
"""The Qt dialog demo as a process on an X display (run under xvfb-run):
signals, closes, Enter and a window destroyed from outside, with the
emulated device slowed by --stall so that each step lands during the
update, and its wire trace and update history read afterwards.

Usage: dialog_process_test.py DEMO BLOCKS WM_CLOSE [CASE...]
WM_CLOSE sends a window the window manager's close request.
"""
import signal
import subprocess
import sys
import time

from demo_process import CLOSING_TITLE, ERASE, FINISH, VERIFY, Demo, expect, expect_finished_update, \
    expect_one_record, run_cases

DEMO = sys.argv[1]
BLOCKS = int(sys.argv[2])
WM_CLOSE = sys.argv[3]
# Per report. A close sent from another X client is a second process and
# the X server's work, both slowed by a loaded machine, while the device's
# pace is the clock's: such a close gets an update long enough to land in.
STALL_MS = 5
SLOW_STALL_MS = 30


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
    # Once enabled, Update takes the focus and Enter presses it.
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
    return run_cases(CASES, names, lambda workdir, name: Demo(DEMO, BLOCKS, workdir, CASES[name][1]))


if __name__ == "__main__":
    sys.exit(main())
