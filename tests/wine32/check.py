#!/usr/bin/env python3
"""Checks what one setup of the 32-bit Wine run did.

The guest sent its result files over its second serial port (results.txt);
the USB front(s) wrote the device's own wire trace (front0.trace, ...); for
the setup `programs` the host wrote the Linux build's traces and version
lines (linux_*). The helpers that read and compare them are the end-to-end
rig's (tests/e2e_usb/check.py).

  check.py --setup NAME --dir RUN_DIR --source SOURCE_DIR
  check.py --summary --dir RUNS_DIR SETUP...
"""
import argparse
import base64
import json
import pathlib
import re
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e_usb"))
import check as e2e  # noqa: E402  (the end-to-end rig's checks)

WINE_HID_VENDOR = "845e"  # Wine's own virtual keyboard and mouse HID interfaces
BOOTLOADER_IDS = "0079:1836"


def text(s, name):
    """A file the guest sent, without the carriage returns of Windows text."""
    return s.files.get(name, "").replace("\r", "")


def expect_examined(s, scenario, out, ours):
    """The HID interfaces the scan examined: Wine's two, skipped without
    being opened (their ids come from the interface path), and `ours` (ids ->
    matched) besides, where only a match is opened; no interface left
    unopened for want of access."""
    examined = out.get("examined", [])
    wine = [e for e in examined if e.get("ids", "").startswith(WINE_HID_VENDOR + ":")]
    if len(wine) != 2 or any(e.get("opened") or e.get("matched") for e in wine):
        s.fail(scenario, f"Wine's two HID interfaces are not both examined unopened and skipped: {wine}")
    others = {e.get("ids"): e for e in examined if e not in wine}
    if sorted(others) != sorted(ours):
        s.fail(scenario, f"examined besides Wine's own: {sorted(others)}, expected {sorted(ours)}")
    for ids, matched in ours.items():
        if ids in others and (others[ids].get("matched") != matched or others[ids].get("opened") != matched):
            s.fail(scenario, f"{ids}: {others[ids]}, expected {'opened and matched' if matched else 'left unopened'}")
    if out.get("unopened"):
        s.fail(scenario, f"interfaces not opened: {out['unopened']}")


def expect_same_output(s, scenario, host_file):
    want = (s.dir / host_file).read_text().strip() if (s.dir / host_file).exists() else None
    got = text(s, f"{scenario}.stdout").strip()
    if want is None:
        s.fail(scenario, f"no {host_file} from the Linux build")
    elif got != want:
        s.fail(scenario, f"standard output {got!r}, the Linux build's {want!r}")


def expect_summary_line(s, scenario, name):
    out = text(s, f"{scenario}.stdout")
    m = re.search(rf"^{re.escape(name)}: (\d+) passed, (\d+) failed$", out, re.MULTILINE)
    if not m or m.group(2) != "0" or m.group(1) == "0":
        s.fail(scenario, "checks failed: " + "; ".join(l for l in out.splitlines() if l.startswith("FAILED"))[:600]
               or out.strip()[-300:])


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def expect_screenshots(s, scenario, prefix):
    """The dialog's, its system menu's and its About box's screenshots,
    written into the run folder."""
    for suffix in ("", "-system-menu", "-about"):
        name = f"{prefix}{suffix}.png"
        encoded = s.files.get(name + ".base64")
        if encoded is None:
            s.fail(scenario, f"no screenshot {name}")
            continue
        data = base64.b64decode(encoded)
        size = png_size(data)
        if size is None or size[0] < 100 or size[1] < 100:
            s.fail(scenario, f"{name} is not a screenshot (size {size})")
        (s.dir / name).write_bytes(data)


def check_programs(s):
    for product in ("receiver", "gamepad"):
        if s.expect_run(f"{product}_version", 0):
            expect_same_output(s, f"{product}_version", f"linux_{product}_version.txt")
        if s.expect_run(f"{product}_list", 3):
            out = s.json_out(f"{product}_list")
            if out.get("bootloaders") != []:
                s.fail(f"{product}_list", f"bootloaders listed: {out.get('bootloaders')}")
            expect_examined(s, f"{product}_list", out, {})
    # The emulated updates: verified, and every line of the wire trace the
    # same as the Linux build's.
    for scenario, product in (("receiver_emulated", "receiver"), ("receiver_emulated_app", "receiver"),
                              ("gamepad_emulated", "gamepad")):
        if s.expect_run(scenario, 0):
            s.expect_verified(scenario, product)
        label = f"trace:{scenario}=linux"
        s.check(label)
        linux = s.dir / f"linux_{scenario}.trace"
        ours = text(s, f"{scenario}.trace").splitlines()
        theirs = linux.read_text().splitlines() if linux.exists() else []
        if not ours or not theirs:
            s.fail(label, f"missing trace: i686 {len(ours)} lines, Linux {len(theirs)} lines")
        elif ours != theirs:
            at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
            s.fail(label, f"traces differ from line {at + 1} (i686 {len(ours)} lines, Linux {len(theirs)}):"
                   f" i686 {ours[at:at + 1]}, Linux {theirs[at:at + 1]}")
    if s.expect_run("adapters", 0):
        expect_summary_line(s, "adapters", "win32_adapter_checks")
    for product in ("receiver", "gamepad"):
        if s.expect_run(f"resources_{product}", 0):
            expect_summary_line(s, f"resources_{product}", f"dialog_probe resources {product}")
        if s.expect_run(f"window_{product}", 0):
            expect_summary_line(s, f"window_{product}", f"dialog_probe window {product}")
        expect_screenshots(s, f"window_{product}", f"{product}_updater")


def check_gamepad_boot(s):
    if s.expect_run("list_all", 0):
        out = s.json_out("list_all")
        shown = [b.get("shown") for b in out.get("bootloaders", [])]
        if shown != ["V1.33"]:
            s.fail("list_all", f"bootloaders listed: {shown}, expected the gamepad's at V1.33")
        expect_examined(s, "list_all", out, {BOOTLOADER_IDS: True})
    if s.expect_run("receiver_refuses", 3, max_ms=20000):
        s.expect_stderr("receiver_refuses", r"No receiver\b.* found")
    if s.expect_run("gamepad_update", 0, max_ms=60000):
        s.expect_verified("gamepad_update", "gamepad")
    s.expect_trace_agrees(["wait_hid", "list_all", "receiver_refuses", "gamepad_update"])


def check_receiver_boot(s):
    if s.expect_run("list_all", 0):
        out = s.json_out("list_all")
        shown = [b.get("shown") for b in out.get("bootloaders", [])]
        if shown != ["V1.15"]:
            s.fail("list_all", f"bootloaders listed: {shown}, expected the receiver's at V1.15")
        # Windows gives the ids only through an open handle: the foreign
        # device is opened, read for its ids and left alone.
        expect_examined(s, "list_all", out, {BOOTLOADER_IDS: True, "1209:0001": False})
    if s.expect_run("receiver_update", 0, max_ms=60000):
        s.expect_verified("receiver_update", "receiver")
    s.expect_trace_agrees(["wait_hid", "list_all", "receiver_update"])
    s.check("foreign_left_alone")
    path = s.dir / "front1.trace"
    if not path.exists():
        s.fail("foreign_left_alone", "no trace of the foreign device (front1)")
    elif e2e.wire_lines(path.read_text()):
        s.fail("foreign_left_alone", "the foreign device was written to or read from")


def check_receiver_app(s):
    """The receiver running its firmware. Its bootloader entry is a series of
    indexed string requests, which Wine's HID bus does not pass on: the
    program must find the receiver by its ids, try the entry with the
    request's five lengths and give up cleanly. Should a Wine ever pass them
    on, the whole update through the entry must hold instead."""
    if s.expect_run("list_all", 0):
        running = s.json_out("list_all").get("application_mode", [])
        if len(running) != 1:
            s.fail("list_all", f"receivers running their firmware: {running}, expected one")
    status = s.results.get("receiver_update", (None, 0))[0]
    if status == 0:
        s.expect_verified("receiver_update", "receiver")
        s.expect_trace_agrees(["wait_hid", "list_all", "receiver_update"], entry=True)
        return
    if s.expect_run("receiver_update", 6, max_ms=60000):
        s.expect_stderr("receiver_update", r"asked to restart into its bootloader, but the bootloader did not appear")
    s.check("entry_request_through_wine")
    program = e2e.entry_lines(e2e.wire_lines(text(s, "receiver_update.trace")))
    device_path = s.dir / "front0.trace"
    device = e2e.wire_lines(device_path.read_text()) if device_path.exists() else None
    if len(program) != 5 or len({line.split()[1] for line in program}) != 1:
        s.fail("entry_request_through_wine", f"the program's string requests {program}, expected the entry's five")
    if device is None:
        s.fail("entry_request_through_wine", "no device trace")
    elif e2e.entry_lines(device):
        s.fail("entry_request_through_wine", f"the device saw {e2e.entry_lines(device)} but did not restart")
    else:
        # Wine's own word on it, from its HID class driver's messages.
        unsupported = text(s, "wineboot.log").count("Unsupported ioctl 0xb01e2")
        print(f"KNOWN receiver_app: Wine did not pass the entry's string requests on (the program sent {len(program)},"
              f" the device saw none; Wine's HID class driver logged 'Unsupported ioctl 0xb01e2'"
              f" (IOCTL_HID_GET_INDEXED_STRING) {unsupported} times)")


def uninstall_entries(query):
    """The subkeys of the user's Uninstall key in `reg query /s` output."""
    return {l.strip() for l in query.splitlines() if re.match(r"HKEY_CURRENT_USER\\.*\\Uninstall\\.", l.strip())}


def check_installer(s):
    s.expect_run("install", 0)
    s.expect_run("install_again", 0)
    s.check("installed_in_place")
    copies = [l.split(" ", 1) for l in text(s, "installed_copies.txt").splitlines() if " " in l]
    for product in ("receiver", "gamepad"):
        paths = [p for name, p in copies if name == product]
        if paths != [f"Tools/CU/{product}_updater_cli.exe"]:
            s.fail("installed_in_place", f"{product}: copies {paths}, not the one in C:\\Tools\\CU the user picked")
    s.expect_run("install_older", 2)
    s.check("older_refused")
    left = sorted(text(s, "copies_after_older.txt").split())
    want = sorted(f"/wp/drive_c/Tools/CU/{product}_updater_cli.exe" for product in ("receiver", "gamepad"))
    if left != want:
        s.fail("older_refused", f"after the older installer, the programs are {left}, not {want}")
    if not re.search(r"InstallLocation\s+REG_SZ\s+C:\\Tools\\CU\s*$", text(s, "uninstall_installed.txt"), re.M):
        s.fail("installed_in_place", "the uninstall entry's InstallLocation is not C:\\Tools\\CU")
    installed = dict(l.split(" ", 1) for l in text(s, "installed_programs.txt").splitlines() if " " in l)
    for product in ("receiver", "gamepad"):
        if not installed.get(product, "").strip():
            s.fail("install", f"no {product}_updater_cli.exe was installed")
            continue
        if s.expect_run(f"installed_{product}_version", 0):
            want = f"{product}_updater_cli "
            if not text(s, f"installed_{product}_version.stdout").startswith(want):
                s.fail(f"installed_{product}_version", f"standard output lacks {want!r}")
        if s.expect_run(f"installed_{product}_emulated", 0):
            s.expect_verified(f"installed_{product}_emulated", product)
    s.check("shortcuts")
    shortcuts = text(s, "shortcuts.txt").split("\n")
    shortcuts = [l for l in shortcuts if l.strip()]
    if not shortcuts:
        s.fail("shortcuts", "no Start-menu shortcut was made")
    s.check("uninstall_entry")
    before, after_install = text(s, "uninstall_before.txt"), text(s, "uninstall_installed.txt")
    if after_install == before or "UninstallString" not in after_install or "DisplayName" not in after_install:
        s.fail("uninstall_entry", "no uninstall entry with DisplayName and UninstallString was made")
    s.expect_run("uninstall", 0)
    s.check("nothing_left")
    # The temporary folder is the uninstaller's own working space; the
    # user's program folder (a Windows known folder) may stay, empty; the
    # update history the installed programs wrote is the user's record, and
    # an uninstall keeps it.
    temp = re.compile(r"/(Temp|temp)(/|$)|^\./users/[^/]+/AppData/Local/Programs$"
                      r"|^\./users/[^/]+/AppData/Local/Controller Updater(/history\.jsonl(\.lock)?)?$")
    files_before = {l for l in text(s, "files_before.txt").splitlines() if not temp.search(l)}
    files_after = {l for l in text(s, "files_after.txt").splitlines() if not temp.search(l)}
    left = sorted(files_after - files_before)
    if left:
        s.fail("nothing_left", f"{len(left)} files or folders left: {left[:10]}")
    entries_before, entries_after = uninstall_entries(before), uninstall_entries(text(s, "uninstall_after.txt"))
    if entries_after - entries_before:
        s.fail("nothing_left", f"uninstall entries left in the registry: {sorted(entries_after - entries_before)}")


CHECKS = {
    "programs": check_programs,
    "gamepad_boot": check_gamepad_boot,
    "receiver_boot": check_receiver_boot,
    "receiver_app": check_receiver_app,
    "installer": check_installer,
}


def check_setup(name, run_dir, source):
    s = e2e.Setup(run_dir, source)
    # JSON and message texts arrive with Windows line ends.
    s.files = {k: v.replace("\r", "") for k, v in s.files.items()}
    return e2e.report(name, s, CHECKS[name])


def summary(runs_dir, setups):
    def describe(name, t, host, runs):
        yield (f"kernel to start {t.get('boot_ms', '?')} ms, Wine ready {t.get('wine_ready_ms', '?')} ms,"
               f" QEMU wall {host.get('qemu_wall_ms', '?')} ms; {runs}")
    return e2e.tally("wine32", runs_dir, setups, describe)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup")
    parser.add_argument("--dir", required=True, type=pathlib.Path)
    parser.add_argument("--source", type=pathlib.Path)
    parser.add_argument("--summary", action="store_true")
    parser.add_argument("setups", nargs="*")
    args = parser.parse_args()
    if args.summary:
        return 0 if summary(args.dir, args.setups) else 1
    return 0 if check_setup(args.setup, args.dir, args.source) else 1


if __name__ == "__main__":
    sys.exit(main())
