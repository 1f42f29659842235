#!/usr/bin/python3
"""The Qt dialog demo with several emulated devices, as a screen reader and
the keyboard meet it: on an X display with an accessibility bus, the tree
walked with pyatspi while xdotool presses the keys. The devices are listed
and named, Tab reaches the list, one press of Update updates them all (or,
with a line chosen by the arrows, that device alone), the result box names
each one, and the history holds one verified record per device updated.

Usage (Debian's python3, for pyatspi; in a D-Bus session on an X display):
  on_own_display.py dbus-run-session -- /usr/bin/python3 several_devices_test.py DEMO BLOCKS CASE
  several_devices_test.py --list
"""
import os
import re
import subprocess
import sys
import tempfile

from demo_process import FINISH, VERIFY, Demo, expect

# CASE: (devices present, the list's line chosen: 0 for the first, all of them)
CASES = {
    "all_of_two": (2, 0),
    "all_of_three": (3, 0),
    "second_of_two": (2, 2),
    "first_of_three": (3, 1),
    "third_of_three": (3, 3),
}
LIST_NAME = "Devices present:"
LINE = re.compile(r"^(\S+), release V[0-9A-F]+\.[0-9A-F]{2}$")


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    import pyatspi  # only where the case runs: --list runs at configure time
    from accessibility_test import application, control, descendants, focused, poll, window, x_window, gone

    demo_path, blocks, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    count, chosen_line = CASES[case]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               UPDATER_TEST_EMULATED_DEVICES=str(count))
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as workdir:
        demo = Demo(demo_path, blocks, workdir, None, env)
        try:
            run_case(demo, count, chosen_line, pyatspi, application, control, descendants, focused, poll, window,
                     x_window, gone)
            print("ok", case, flush=True)
            return 0
        except AssertionError as error:
            print("FAILED", case, error, flush=True)
            return 1
        finally:
            demo.kill()


def run_case(demo, count, chosen_line, pyatspi, application, control, descendants, focused_nodes, poll, window,
             x_window, gone):
    def focused(root):
        """The control with the keyboard focus: the list's current line
        says it has the focus too, and is left out."""
        names = [node.name for node in descendants(root) if node.getState().contains(pyatspi.STATE_FOCUSED)
                 and node.getRoleName() != "list item"]
        return names

    product = os.path.basename(demo.program).split("_")[0]
    painted = demo.wait_for(lambda line: line.startswith("list ") and line.count("|") == count)
    app = application(demo)
    caption = subprocess.run(["xdotool", "getwindowname", demo.window], capture_output=True, text=True,
                             check=True).stdout.rstrip("\n")
    dialog = window(app, "dialog", caption, demo)

    # How many, and each one whole: the list is named, its lines are its items.
    device_field = control(dialog, "text", "Device:").queryText()
    poll(lambda: device_field.getText(0, -1) == "%d %ss" % (count, product), "the Device field to count them",
         demo)
    devices = poll(lambda: control(dialog, "list", LIST_NAME), "the list named %r" % LIST_NAME, demo)
    items = [node.name for node in descendants(devices) if node.getRoleName() == "list item"]
    expect(items == painted[len("list "):].split("|"), "the list's items as painted: %s" % items, demo)
    expect(items[0] == "All %d %ss" % (count, product), "the first line stands for all: %s" % items, demo)
    names = [LINE.match(item).group(1) if LINE.match(item) else None for item in items[1:]]
    # Each by where it is plugged in: the emulated bus's i-th at usb:0-<i+1>.
    expect(names == ["usb:0-%d" % (i + 1) for i in range(count)], "each device by its own name: %s" % items, demo)

    # Tab reaches the list between the device's fields and the file's.
    demo.wait_for(lambda line: line == "update enabled")
    demo.focus()
    poll(lambda: focused(dialog) == ["Update"], "Update to have the focus", demo)
    walked = []
    for _ in range(5):
        before = focused(dialog)
        demo.press("Tab")
        walked.append(poll(lambda: focused(dialog) != before and focused(dialog), "the focus to move", demo)[0])
    expect(walked == ["Device:", "Device Version:", LIST_NAME, "File Version:", "Update"], "Tab order %s" % walked,
           demo)

    # Into the list, the arrows choose a line; Enter presses Update.
    demo.press("shift+Tab")
    demo.press("shift+Tab")
    poll(lambda: focused(dialog) == [LIST_NAME], "the list to have the focus", demo)
    for _ in range(chosen_line):
        demo.press("Down")
    selected = lambda: [node.name for node in descendants(devices)
                        if node.getRoleName() == "list item" and node.getState().contains(pyatspi.STATE_SELECTED)]
    poll(lambda: selected() == [items[chosen_line]], "line %d chosen" % chosen_line, demo)
    demo.press("Return")

    chosen = list(range(count)) if chosen_line == 0 else [chosen_line - 1]
    demo.wait_for(lambda line: line == "box OK", timeout=120)
    alert = window(app, "alert", "OK", demo)
    texts = [node.name for node in descendants(alert) if node.getRoleName() == "label"]
    expected = ["%d of %d %s%s updated." % (len(chosen), len(chosen), product, "" if len(chosen) == 1 else "s")]
    expected += ["%s: updated and verified, release" % names[i] for i in chosen]
    expect(any(all(line in text for line in expected) for text in texts), "the result box names each: %s" % texts,
           demo)
    demo.press("Return", poll(lambda: x_window("OK"), "the box's window", demo))
    gone(app, "alert", "OK", demo)
    demo.press("Escape")
    expect(demo.exit_status() == 0, "exit status 0", demo)

    # Only the chosen were flashed, each to its end, and each left one record.
    for i in range(count):
        trace = trace_of(demo, i)
        finishes = sum(line.startswith(FINISH) for line in trace)
        verified = sum(line.startswith(VERIFY) for line in trace)
        if i in chosen:
            expect(finishes == 1 and verified == demo.blocks, "device %d updated once, whole" % i, demo)
        else:
            expect(finishes == 0 and verified == 0, "device %d left alone" % i, demo)
    records = demo.history()
    expect(len(records) == len(chosen) and all(record["result"] == "verified" for record in records),
           "one verified record per device updated: %s" % records, demo)
    recorded = [record["device"] for record in records]
    expect(recorded == [names[i] for i in chosen], "each record names its device: %s" % recorded, demo)


def trace_of(demo, i):
    """Device i's wire trace: the first at --trace, the others beside it."""
    path = demo.trace if i == 0 else "%s.%d" % (demo.trace, i + 1)
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


if __name__ == "__main__":
    sys.exit(main())
