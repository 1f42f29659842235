"""A Qt dialog demo as a process on an X display, for tests that drive it
from outside: its --events lines as they come, keys pressed with xdotool,
and its wire trace and update history read afterwards."""
import json
import os
import queue
import subprocess
import tempfile
import threading
import time

# Whole command headers (report id, lead, opcode, trail, complement): a data
# report of a release image may well begin with a lead and an opcode.
FINISH = "> 00a5e65a19"
ERASE = "> 00a5e35a1c"
VERIFY = "> 00a5e55a1a"  # a block's checksum query
CLOSING_TITLE = "closes when the update ends"


class Demo:
    """One demo process; its --events lines are collected as they come."""

    def __init__(self, program, blocks, workdir, stall, env=None, args=()):
        """stall: the demo's --stall, MS or FIRST-LAST:MS; None for none.
        args: more of the demo's options."""
        self.program = program
        self.blocks = blocks
        # The command-line program of the demo's product, beside it: it reads
        # the history the demo writes.
        self.cli = os.path.join(os.path.dirname(program),
                                os.path.basename(program).replace("_updater_demo", "_updater_cli"))
        self.trace = os.path.join(workdir, "wire.trace")
        # The update history in the case's own folder, never the user's.
        self.env = dict(env or os.environ, XDG_STATE_HOME=workdir)
        self.env.pop("UPDATER_HISTORY", None)
        stall_args = [] if stall is None else ["--stall", str(stall)]
        self.proc = subprocess.Popen(
            [program, *stall_args, *args, "--trace", self.trace, "--events"],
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

    def focus(self, window=None):
        """Gives `window` (the dialog's by default) the keyboard focus, as a
        window manager would."""
        # "shown" comes before the server has mapped the window; focusing an
        # unmapped window is an X error, so it is asked again until mapped.
        end = time.monotonic() + 10
        while subprocess.run(["xdotool", "windowfocus", window or self.window],
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > end:
                raise AssertionError("the window never took the focus; the demo said:\n  " + "\n  ".join(self.lines))
            time.sleep(0.1)

    def press(self, key, window=None):
        """Presses `key` in `window` (the dialog's by default)."""
        self.focus(window)
        self.xdotool("key", key)

    def start_update(self):
        """Enter once Update is enabled presses it."""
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

    def output_reports(self):
        """How many output reports the device has taken so far."""
        return sum(line.startswith("> ") for line in self.trace_lines())

    def wait_for_output_reports(self, count, timeout=30):
        """Until the device has taken `count` output reports: the trace is
        written a line at a time, as the device takes them."""
        end = time.monotonic() + timeout
        while self.output_reports() < count:
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError("the device took %d output reports, not %d; the demo said:\n  "
                                     % (self.output_reports(), count) + "\n  ".join(self.lines))
            time.sleep(0.01)

    def history(self):
        """The records the command-line program shows, oldest first."""
        shown = subprocess.run([self.cli, "history", "--json"], env=self.env, capture_output=True, text=True,
                               check=True)
        return json.loads(shown.stdout)["entries"]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def expect(condition, what, demo):
    if not condition:
        raise AssertionError(what + "; the demo said:\n  " + "\n  ".join(demo.lines))


def expect_finished_update(demo, status):
    """The update ran to its end: one finish, all blocks, and one record of
    it that says so."""
    trace = demo.trace_lines()
    expect(status == 0, "exit status %d" % status, demo)
    expect(sum(line.startswith(FINISH) for line in trace) == 1, "one finish in the trace", demo)
    expect(sum(line.startswith(VERIFY) for line in trace) == demo.blocks, "every block verified", demo)
    expect(demo.lines[-1] == "ended", "the dialog ended", demo)
    expect_one_record(demo, "verified", finish_sent=True)


def expect_one_record(demo, result, finish_sent):
    records = demo.history()
    expect(len(records) == 1, "one record in the history, not %s" % records, demo)
    record = records[0]
    expect(record["program"] == os.path.basename(demo.program) and record["emulated"],
           "the demo's record: %s" % record, demo)
    expect(record["result"] == result and record["finish_sent"] == finish_sent, "recorded as %s" % record, demo)


def run_cases(cases, names, make_demo):
    """Runs the named cases, each on its own demo (made by make_demo(workdir,
    case)); prints ok or FAILED for each and returns the exit status."""
    failed = []
    for name in names:
        with tempfile.TemporaryDirectory() as workdir:
            demo = make_demo(workdir, name)
            try:
                cases[name][0](demo)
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
