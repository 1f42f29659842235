#!/usr/bin/python3
"""What a screen reader sees of the Qt dialog demo, and the keyboard alone
running an update: the demo runs on an X display with an accessibility bus,
and the tree the bus shows is walked with pyatspi while xdotool presses the
keys. One demo run: the controls' names and roles, the Tab order, Update
taking the focus, F1 and the Menu key opening About, the progress value
during the update, the result box announced as an alert, Escape closing.

Run it with Debian's /usr/bin/python3 (pyatspi is a Debian package), inside
a D-Bus session on an X display:
  on_own_display.py dbus-run-session -- /usr/bin/python3 accessibility_test.py DEMO BLOCKS
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from demo_process import Demo, expect, expect_finished_update

DEMO = sys.argv[1]
BLOCKS = int(sys.argv[2])
# Slow enough per report for the progress to be read mid-update.
STALL_MS = 5

# What each control is to a screen reader: its role and its name. The
# fields are named by their labels, the bar by its group.
DIALOG_CONTROLS = [
    ("push button", "Update"),
    ("panel", "Device Information:"),
    ("label", "Device:"),
    ("text", "Device:"),
    ("label", "Device Version:"),
    ("text", "Device Version:"),
    ("panel", "File Information:"),
    ("label", "File Version:"),
    ("text", "File Version:"),
    ("panel", "Update Progress"),
    ("progress bar", "Update Progress"),
]
TAB_ORDER = ["Device:", "Device Version:", "File Version:", "Update"]


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)


def poll(find, what, demo, timeout=10):
    """The first non-empty answer of find(), asked again until timeout."""
    end = time.monotonic() + timeout
    while True:
        found = find()
        if found:
            return found
        expect(time.monotonic() < end, "timed out waiting for " + what, demo)
        time.sleep(0.05)


def application(demo):
    name = os.path.basename(DEMO)

    def find():
        return [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == name]

    return poll(find, "the demo on the accessibility bus", demo)[0]


def window(app, role, name, demo, timeout=10):
    """The application's top-level window of that role and name."""
    return poll(lambda: [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
                         if w is not None and w.getRoleName() == role and w.name == name],
                "a %s named %r" % (role, name), demo, timeout)[0]


def gone(app, role, name, demo):
    poll(lambda: not any(w is not None and w.getRoleName() == role and w.name == name and
                         w.getState().contains(pyatspi.STATE_SHOWING)
                         for w in (app.getChildAtIndex(i) for i in range(app.childCount))),
         "the %s %r to go" % (role, name), demo)


def control(root, role, name):
    found = [node for node in descendants(root) if node.getRoleName() == role and node.name == name]
    return found[0] if len(found) == 1 else None


def focused(root):
    """The name of the control that has the keyboard focus."""
    return [node.name for node in descendants(root) if node.getState().contains(pyatspi.STATE_FOCUSED)]


def x_window(name):
    """The X window of that title, for xdotool: another window than the
    dialog gets the focus as a window manager would give it."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], capture_output=True,
                           text=True)
    return found.stdout.split()[0] if found.stdout.split() else None


def expect_named_controls(dialog, demo):
    for role, name in DIALOG_CONTROLS:
        expect(control(dialog, role, name) is not None, "one %s named %r" % (role, name), demo)
    # Nothing a user can reach or read goes unnamed.
    for node in descendants(dialog):
        state = node.getState()
        if state.contains(pyatspi.STATE_FOCUSABLE) or node.getRoleName() in ("push button", "progress bar", "text"):
            expect(bool(node.name), "a name for every control, not for this %s" % node.getRoleName(), demo)
    for field in ("Device:", "Device Version:", "File Version:"):
        labels = [target.name for relation in control(dialog, "text", field).getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        expect(labels == [field], "the %r field labelled by its label, not %s" % (field, labels), demo)


def expect_about_box(app, demo, caption):
    """The About box: its line and OK, which has the focus; Enter closes it."""
    about = window(app, "dialog", "About", demo)
    lines = [node.name for node in descendants(about) if node.getRoleName() == "label" and node.name]
    expect(len(lines) == 1 and caption in lines[0], "the About line names the updater: %s" % lines, demo)
    expect(control(about, "push button", "OK") is not None, "OK in the About box", demo)
    box = poll(lambda: x_window("About"), "the About box's window", demo)
    poll(lambda: focused(about) == ["OK"], "OK to have the focus in About", demo)
    demo.press("Return", box)
    gone(app, "dialog", "About", demo)


def keyboard_update(demo):
    app = application(demo)
    caption = subprocess.run(["xdotool", "getwindowname", demo.window], capture_output=True, text=True,
                             check=True).stdout.rstrip("\n")
    dialog = window(app, "dialog", caption, demo)
    expect_named_controls(dialog, demo)
    bar = control(dialog, "progress bar", "Update Progress").queryValue()
    expect(bar.currentValue == 0, "the bar empty before an update, not %s" % bar.currentValue, demo)
    version = control(dialog, "text", "File Version:").queryText()
    expect(version.getText(0, -1).startswith("V"), "the file's release readable", demo)

    # Update takes the focus when it becomes usable; Tab then walks the
    # controls top to bottom and comes back to it.
    demo.wait_for(lambda line: line == "update enabled")
    demo.focus()
    poll(lambda: focused(dialog) == ["Update"], "Update to have the focus", demo)
    walked = []
    for _ in TAB_ORDER:
        before = focused(dialog)
        demo.press("Tab")
        walked.append(poll(lambda: focused(dialog) != before and focused(dialog), "the focus to move", demo)[0])
    expect(walked == TAB_ORDER, "Tab order %s" % walked, demo)

    demo.press("F1")
    expect_about_box(app, demo, caption)
    # The Menu key opens the dialog's menu with About on it, taken by Enter.
    # (Qt keeps popups out of the tree, a screen reader learns of them from
    # focus events: the demo tells that it is shown.)
    demo.press("Menu")
    demo.wait_for(lambda line: line == "menu &About.")
    demo.xdotool("key", "Return")  # the menu holds the keyboard
    expect_about_box(app, demo, caption)
    expect(demo.proc.poll() is None and not any("title" in line for line in demo.lines),
           "the dialog neither closed nor closing", demo)

    # Enter on the focused Update runs the update; the bar tells its value.
    demo.focus()  # back to the dialog, as a window manager does when a box closes
    poll(lambda: focused(dialog) == ["Update"], "Update to have the focus back", demo)
    demo.press("Return")
    painted = int(demo.wait_for(lambda line: line.startswith("paint ") and int(line.split()[1]) >= 2).split()[1])
    expect(painted <= bar.currentValue < bar.maximumValue,
           "mid-update the bar tells %s of %s, painted %d" % (bar.currentValue, bar.maximumValue, painted), demo)
    update = control(dialog, "push button", "Update")
    expect(not update.getState().contains(pyatspi.STATE_SENSITIVE), "Update disabled during the update", demo)

    # The result box is an alert, read out as it appears; Enter closes it.
    demo.wait_for(lambda line: line == "box OK")
    alert = window(app, "alert", "OK", demo)
    texts = [node.name for node in descendants(alert) if node.getRoleName() == "label"]
    expect(any(text.startswith("Update and Verify OK!") for text in texts), "the result read out: %s" % texts, demo)
    expect(bar.currentValue == bar.maximumValue, "the bar full at the end", demo)
    demo.press("Return", poll(lambda: x_window("OK"), "the box's window", demo))
    gone(app, "alert", "OK", demo)

    demo.press("Escape")
    expect_finished_update(demo, demo.exit_status())


def main():
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    # The accessibility bus is up before the program starts: asking for its
    # address starts it within this D-Bus session.
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"], check=True, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as workdir:
        demo = Demo(DEMO, BLOCKS, workdir, STALL_MS, env)
        try:
            keyboard_update(demo)
            print("ok", flush=True)
            return 0
        except AssertionError as error:
            print("FAILED", error, flush=True)
            return 1
        finally:
            demo.kill()


if __name__ == "__main__":
    sys.exit(main())
