#!/usr/bin/env python3
"""The Qt dialog demo as a process on an X display (run on one of its own:
on_own_display.py): signals, closes, Enter and a window destroyed from
outside, with the emulated device slowed by --stall around the moment the
case acts, so that the act lands during the update, and its wire trace and
update history read afterwards.

Usage: dialog_process_test.py DEMO BLOCKS WM_CLOSE [CASE...]
       dialog_process_test.py --list
WM_CLOSE sends a window the window manager's close request. Without CASE,
every case runs, one after another; --list names them, one a line.
"""
import signal
import subprocess
import sys

from demo_process import CLOSING_TITLE, ERASE, FINISH, VERIFY, Demo, expect, expect_finished_update, \
    expect_one_record, run_cases

# From the command line.
DEMO = None
BLOCKS = None
WM_CLOSE = None


class Slowed:
    """Output reports FIRST to LAST each wait MS first: a case acts once the
    device has taken FIRST of them, and the update is sure to run on for
    (LAST - FIRST) * MS ms more. Only those: the rest of the update goes at
    the device's own pace."""

    def __init__(self, first, count, ms):
        self.first, self.last, self.ms = first, first + count - 1, ms

    def stall(self):
        return "%d-%d:%d" % (self.first, self.last, self.ms)

    def enter(self, demo):
        demo.wait_for_output_reports(self.first)

    def expect_within(self, demo, what):
        """What the case did was seen while the reports were still slowed."""
        taken = demo.output_reports()
        expect(taken < self.last, "%s only after %d output reports, past the slowed ones (to %d)"
               % (what, taken, self.last), demo)


# Past the erase and into the blocks in either product. A signal is the
# demo's own work: two seconds to take it in. A close sent from another X
# client is a second process and the X server's work, both slowed by a
# loaded machine, while the device's pace is the clock's: such a close gets
# longer to land in.
SIGNALLED = Slowed(100, 100, 20)
CLOSED_FROM_OUTSIDE = Slowed(100, 150, 30)


def signal_once(demo, signum):
    demo.start_update()
    SIGNALLED.enter(demo)
    demo.proc.send_signal(signum)
    demo.wait_for(lambda line: CLOSING_TITLE in line)
    SIGNALLED.expect_within(demo, "the signal was taken")
    expect_finished_update(demo, demo.exit_status())


def signal_twice(demo, signum):
    demo.start_update()
    SIGNALLED.enter(demo)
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
    CLOSED_FROM_OUTSIDE.enter(demo)
    close(demo, way)
    title = demo.wait_for(lambda line: CLOSING_TITLE in line)
    CLOSED_FROM_OUTSIDE.expect_within(demo, "the close was taken")
    before_close = demo.lines[:demo.lines.index(title)]
    at_close = max([int(line.split()[1]) for line in before_close if line.startswith("paint ")] or [0])
    # Progress only grows: a larger value was painted after the close.
    demo.wait_for(lambda line: line.startswith("paint ") and int(line.split()[1]) > at_close)
    expect_finished_update(demo, demo.exit_status())


def close_with_result_box_open(demo):
    """The box closes, the finish goes out, the program ends."""
    demo.start_update()
    demo.wait_for(lambda line: line == "box OK")
    expect(not any(line.startswith(FINISH) for line in demo.trace_lines()), "the finish waits for the box", demo)
    close(demo, "wm")
    expect_finished_update(demo, demo.exit_status(timeout=10))
    # The box's closing is marked in the trace as it happens: a finish sent
    # without waiting for the box would come before the mark.
    trace = demo.trace_lines()
    closed = trace.index("# box closed OK")
    expect(not any(line.startswith(FINISH) for line in trace[:closed]), "the finish waited for the box", demo)


def enter_on_first_focus(demo):
    # Before the device is there, Update is disabled and Enter does nothing.
    # The release of the last key is taken after both presses were handled.
    demo.press("Return")
    demo.press("KP_Enter")
    released = demo.wait_for(lambda line: line == "released Enter")
    handled = demo.lines[:demo.lines.index(released)]
    expect("hidden" not in handled and demo.proc.poll() is None, "the dialog is still open", demo)
    # Once enabled, Update takes the focus and Enter presses it.
    demo.start_update()
    SIGNALLED.enter(demo)
    demo.proc.send_signal(signal.SIGTERM)
    demo.wait_for(lambda line: CLOSING_TITLE in line)
    SIGNALLED.expect_within(demo, "the signal was taken")
    expect_finished_update(demo, demo.exit_status())


def window_destroyed(demo):
    demo.start_update()
    CLOSED_FROM_OUTSIDE.enter(demo)
    demo.xdotool("windowclose", demo.window)
    # xdotool returns once its request has gone to the server.
    CLOSED_FROM_OUTSIDE.expect_within(demo, "the window was destroyed")
    expect_finished_update(demo, demo.exit_status())

def signal_while_idle(demo):
    demo.wait_for(lambda line: line == "update enabled")
    demo.proc.send_signal(signal.SIGHUP)
    status = demo.exit_status(timeout=10)
    expect(status == 0, "exit status %d" % status, demo)
    expect(not any(line.startswith(ERASE) for line in demo.trace_lines()), "nothing erased", demo)
    expect(demo.history() == [], "no update, no record", demo)


# Each case with the stall its demo runs with (None: the device's own pace).
CASES = {
    "sigint_once": (lambda demo: signal_once(demo, signal.SIGINT), SIGNALLED.stall()),
    "sigterm_once": (lambda demo: signal_once(demo, signal.SIGTERM), SIGNALLED.stall()),
    "sighup_once": (lambda demo: signal_once(demo, signal.SIGHUP), SIGNALLED.stall()),
    "sigquit_once": (lambda demo: signal_once(demo, signal.SIGQUIT), SIGNALLED.stall()),
    "sigint_twice": (lambda demo: signal_twice(demo, signal.SIGINT), SIGNALLED.stall()),
    "sigterm_twice": (lambda demo: signal_twice(demo, signal.SIGTERM), SIGNALLED.stall()),
    "signal_while_idle": (signal_while_idle, None),
    "escape_keeps_painting": (lambda demo: close_keeps_painting(demo, "escape"), CLOSED_FROM_OUTSIDE.stall()),
    "wm_close_keeps_painting": (lambda demo: close_keeps_painting(demo, "wm"), CLOSED_FROM_OUTSIDE.stall()),
    "wm_close_with_result_box_open": (close_with_result_box_open, None),
    "enter_on_first_focus": (enter_on_first_focus, SIGNALLED.stall()),
    "window_destroyed": (window_destroyed, CLOSED_FROM_OUTSIDE.stall()),
}


def main():
    global DEMO, BLOCKS, WM_CLOSE
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    DEMO, BLOCKS, WM_CLOSE = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    names = sys.argv[4:] or list(CASES)
    return run_cases(CASES, names, lambda workdir, name: Demo(DEMO, BLOCKS, workdir, CASES[name][1]))


if __name__ == "__main__":
    sys.exit(main())
