#!/usr/bin/python3
"""The Qt dialog demo with its device held by another program (the demo's
--held-by FILE plays that program's lock): what a screen reader reads in the
Device field, Update disabled and nothing sent to the device; then, the
file removed (the other program ended), the device taken at the monitor's
next pass and Update usable.

Run it with Debian's /usr/bin/python3 (pyatspi is a Debian package), inside
a D-Bus session on an X display:
  on_own_display.py dbus-run-session -- /usr/bin/python3 in_use_test.py DEMO BLOCKS CASE
  in_use_test.py --list
"""
import os
import subprocess
import sys
import tempfile

import pyatspi
from gi.repository import GLib

from demo_process import Demo, expect

# What the other program's lock tells of it, and what the Device field then
# reads.
CASES = {
    "holder_named": ("receiver_updater_cli 4711", "In use by receiver_updater_cli, process 4711"),
    "holder_process_only": ("- 812", "In use by another program, process 812"),
    "holder_unknown": ("", "In use by another program"),
}


def poll(find, what, demo):
    """As the accessibility test polls, with longer to wait: a device held
    elsewhere is shown after the monitor's pass, and freed after another."""
    return shared_poll(find, what, demo, timeout=20)


def dialog_of(demo):
    name = os.path.basename(demo.program)
    app = poll(lambda: [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == name],
               "the demo on the accessibility bus", demo)[0]
    caption = subprocess.run(["xdotool", "getwindowname", demo.window], capture_output=True, text=True,
                             check=True).stdout.rstrip("\n")
    return window(app, "dialog", caption, demo, timeout=20)


class TextInserted:
    """The text-inserted events the accessibility bus delivers: what a
    screen reader is told as a field's text changes."""

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self._take, "object:text-changed:insert")

    def _take(self, event):
        self.events.append((event.source.name if event.source else None, event.any_data))

    def told(self, field, text):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return [event for event in self.events if event == (field, text)]


def sent_to_device(demo):
    """Output reports and string requests the device has taken."""
    return [line for line in demo.trace_lines() if line.startswith("> ") or line.startswith("S ")]


def held_then_freed(demo, lock_file, expected, inserted):
    # The monitor's pass that found it held told the Device field so, and
    # the field told the accessibility bus.
    demo.wait_for(lambda line: line == "device " + expected)
    poll(lambda: inserted.told("Device:", expected), "the Device field's new text announced", demo)
    dialog = dialog_of(demo)
    field = control(dialog, "text", "Device:")
    expect(field is not None, "the Device field on the accessibility bus", demo)
    read = field.queryText().getText(0, -1)
    expect(read == expected, "a screen reader reads %r in the Device field, not %r" % (expected, read), demo)
    update = control(dialog, "push button", "Update")
    expect(not update.getState().contains(pyatspi.STATE_SENSITIVE), "Update disabled while it is held", demo)
    expect("update enabled" not in demo.lines, "Update never enabled while it is held", demo)
    expect(sent_to_device(demo) == [], "nothing sent to a held device: %s" % sent_to_device(demo)[:3], demo)

    os.remove(lock_file)  # the other program ends
    demo.wait_for(lambda line: line == "update enabled")
    poll(lambda: update.getState().contains(pyatspi.STATE_SENSITIVE), "Update usable once it is free", demo)
    read = field.queryText().getText(0, -1)
    expect(read and "in use" not in read, "the device shown once taken, not %r" % read, demo)
    demo.press("Escape")
    status = demo.exit_status(timeout=20)
    expect(status == 0, "exit status %d" % status, demo)
    expect(demo.history() == [], "no update, no record", demo)


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    # Its module reads the demo from the arguments: only where a case runs.
    global control, shared_poll, window
    from accessibility_test import control, poll as shared_poll, window
    program, blocks, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    holder_line, expected = CASES[case]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as workdir:
        lock_file = os.path.join(workdir, "held")
        with open(lock_file, "w") as f:
            f.write(holder_line + "\n")
        inserted = TextInserted()  # listening before the demo starts: no event is missed
        demo = Demo(program, blocks, workdir, None, env, ["--held-by", lock_file])
        try:
            held_then_freed(demo, lock_file, expected, inserted)
            print("ok", case, flush=True)
            return 0
        except AssertionError as error:
            print("FAILED", case, error, flush=True)
            return 1
        finally:
            demo.kill()


if __name__ == "__main__":
    sys.exit(main())
