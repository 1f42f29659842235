#!/usr/bin/env python3
"""Checks what one device setup of the end-to-end run did.

The guest sent its result files over its second serial port (results.txt);
the USB front(s) wrote the device's own wire trace (front0.trace, ...). For
each scenario this checks the program's exit status, its messages and its
time, and for the setup as a whole that the device's trace and the
programs' own --trace files agree one for one on the reports exchanged and
the entry request's string requests. The device's '#' lines (the kernel's
enumeration requests, the front's notes) are not compared.

  check.py --setup NAME --dir RUN_DIR --source SOURCE_DIR [--refusing] [--firmware DIR]
    --refusing: the guest also held the build that refuses sample firmware
    on real devices (run.sh --refusing)
  check.py --summary --dir RUNS_DIR SETUP...
"""
import argparse
import json
import pathlib
import re
import sys

FOREIGN_IDS = ["1209:0001", "0627:0001"]  # the foreign stand-in and QEMU's USB keyboard
IDENTITY_QUERY = "> 00a5e15a1e"  # the one command a refusing build may send to a bootloader


def read_sent_files(path):
    """The files the guest sent: '=== FILE name', content, '', '=== END'."""
    files, name, lines = {}, None, []
    if not path.exists():
        return files
    for raw in path.read_text(errors="replace").split("\n"):
        line = raw.rstrip("\r")
        if name is None:
            if line.startswith("=== FILE "):
                name, lines = line[len("=== FILE "):], []
        elif line == "=== END":
            files[name] = "\n".join(lines[:-1]) if lines else ""
            name = None
        else:
            lines.append(line)
    return files


def wire_lines(text):
    """Reports and string requests of a trace, without comments."""
    return [l for l in text.splitlines() if l.startswith((">", "<", "S "))]


def compare_traces(device, program, device_left):
    """Problems found comparing the device's view with the program's.

    The host accepts an interrupt OUT transfer before the device sees it, so a
    report the device refused because it had just been unplugged (">! X")
    reached the program as written ("> X"). Once the device is gone the
    program's remaining attempts fail without reaching it."""
    problems = []
    for i, (d, p) in enumerate(zip(device, program)):
        if d == p or (d.startswith(">! ") and p == "> " + d[3:]):
            continue
        at = next((k for k, (a, b) in enumerate(zip(d, p)) if a != b), min(len(d), len(p)))
        start = max(0, at - 12)
        problems.append(f"wire line {i + 1}, from character {at}: device '...{d[start:at + 12]}',"
                        f" program '...{p[start:at + 12]}'")
        return problems
    if len(device) > len(program):
        problems.append(f"the device saw {len(device) - len(program)} more lines, from '{device[len(program)][:40]}'")
    elif len(program) > len(device):
        rest = program[len(device):]
        if not device_left:
            problems.append(f"the program has {len(rest)} more lines, from '{rest[0][:40]}'")
        elif any(not (l.startswith(">! ") or l == "<!") for l in rest):
            problems.append("after the device left, the program still exchanged reports")
    return problems


def entry_lines(lines):
    return [l for l in lines if l.startswith("S ")]


def sums(firmware, product):
    return sum(int(x, 16) for x in (firmware / f"{product}.sums").read_text().split()) & 0xFFFFFFFF


def package_release(firmware, product):
    """The release the guest's programs carry, from their release files."""
    return int((firmware / f"{product}.release").read_text().split()[0], 16)


def success_text(checksum, release):
    return f"Update and Verify OK!\nCheckSum:0x{checksum:08X}\nRelease:0x{release:04X}"


class Setup:
    def __init__(self, run_dir, source, refusing=False, firmware=None):
        self.dir = run_dir
        self.source = source
        # The release files the guest's programs were built with.
        self.firmware = firmware or source / "firmware/sample"
        self.refusing = refusing
        self.files = read_sent_files(run_dir / "results.txt")
        self.results = {}
        for line in self.files.get("results", "").splitlines():
            name, status, ms = line.split()
            self.results[name] = (int(status), int(ms))
        self.problems = {}
        self.checks = list(self.results)  # every program run, then the setup's own checks

    def check(self, name):
        if name not in self.checks:
            self.checks.append(name)

    def fail(self, scenario, text):
        self.check(scenario)
        self.problems.setdefault(scenario, []).append(text)

    def json_out(self, scenario):
        try:
            return json.loads(self.files.get(f"{scenario}.stdout", ""))
        except json.JSONDecodeError:
            self.fail(scenario, "standard output is not one JSON object")
            return {}

    def expect_run(self, scenario, status, max_ms=None, min_ms=None):
        if scenario not in self.results:
            self.fail(scenario, "did not run (no result from the guest)")
            return False
        got, ms = self.results[scenario]
        if got != status:
            self.fail(scenario, f"exit status {got}, expected {status}; stderr: "
                      + self.files.get(f"{scenario}.stderr", "").strip()[:300])
        if max_ms is not None and ms > max_ms:
            self.fail(scenario, f"took {ms} ms, limit {max_ms} ms")
        if min_ms is not None and ms < min_ms:
            self.fail(scenario, f"took {ms} ms, expected at least {min_ms} ms")
        return True

    def expect_stderr(self, scenario, pattern):
        err = self.files.get(f"{scenario}.stderr", "")
        if not re.search(pattern, err, re.MULTILINE):
            self.fail(scenario, f"standard error lacks /{pattern}/: {err.strip()[:300]}")

    def expect_verified(self, scenario, product):
        out = self.json_out(scenario)
        checksum = sums(self.firmware, product)
        release = package_release(self.firmware, product)
        want = {"result": "verified", "release_after": f"0x{release:04X}", "checksum": f"0x{checksum:08X}",
                "message": success_text(checksum, release)}
        for key, value in want.items():
            if out.get(key) != value:
                self.fail(scenario, f"JSON {key} is {out.get(key)!r}, expected {value!r}")

    def expect_trace_agrees(self, scenarios, front="front0", device_left=False, entry=False):
        device_path = self.dir / f"{front}.trace"
        label = "trace:" + "+".join(scenarios)
        self.check(label)
        if not device_path.exists():
            self.fail(label, f"no device trace {device_path.name}")
            return
        device = wire_lines(device_path.read_text())
        program = []
        for s in scenarios:
            if f"{s}.trace" not in self.files:
                self.fail(label, f"the guest sent no trace of {s}")
                return
            program += wire_lines(self.files[f"{s}.trace"])
        for problem in compare_traces(device, program, device_left):
            self.fail(label, "device and program traces differ: " + problem)
        if entry:
            # The entry request: five string requests with one index (the
            # device recognised them if it came back as the bootloader).
            seen = entry_lines(device)
            if len(seen) != 5 or len({l.split()[1] for l in seen}) != 1:
                self.fail(label, f"the device saw the string requests {seen}, expected the five of the entry request")
        elif entry_lines(device):
            self.fail(label, f"unexpected string requests {entry_lines(device)}")
        if not any(l.startswith("> ") for l in device):
            self.fail(label, "the device received no report at all")

    def expect_sample_refused(self, scenario, allowed_reports):
        """The refusing build stopped with exit 5 and sent nothing but the
        reports allowed_reports accepts: no entry request, no erase."""
        if not self.expect_run(scenario, 5, max_ms=5000):
            return
        out = self.json_out(scenario)
        if out.get("result") != "sample-refused" or not out.get("error"):
            self.fail(scenario, f"JSON result {out.get('result')!r}, error {out.get('error')!r};"
                      " expected 'sample-refused' with its reason")
        sent = [l for l in wire_lines(self.files.get(f"{scenario}.trace", "")) if not l.startswith("<")]
        changing = [l for l in sent if not allowed_reports(l)]
        if changing:
            self.fail(scenario, f"sent {len(changing)} requests that may change the device, from '{changing[0][:40]}'")

    def expect_untouched(self, front, scenario):
        self.check(scenario)
        path = self.dir / f"{front}.trace"
        text = path.read_text() if path.exists() else None
        if text is None:
            self.fail(scenario, f"no trace of the foreign device ({front})")
        elif "interrupt IN started" in text or wire_lines(text):
            self.fail(scenario, "the foreign device was opened or written to")


def check_receiver_boot(s):
    if s.expect_run("list_all", 0):
        out = s.json_out("list_all")
        found = [b.get("shown") for b in out.get("bootloaders", [])]
        if found != ["V1.15"]:
            s.fail("list_all", f"bootloaders listed: {found}, expected the receiver's at V1.15")
        examined = {e.get("ids"): e for e in out.get("examined", [])}
        for ids in FOREIGN_IDS:
            if ids not in examined:
                s.fail("list_all", f"{ids} was not among the HID interfaces examined: {sorted(examined)}")
            elif examined[ids].get("opened"):
                s.fail("list_all", f"{ids} was opened")
    if s.expect_run("receiver_update", 0, max_ms=30000):
        s.expect_verified("receiver_update", "receiver")
    s.expect_trace_agrees(["list_all", "receiver_update"])
    s.expect_untouched("front1", "foreign_left_alone")


def check_receiver_app(s):
    if s.expect_run("receiver_update", 0, max_ms=30000):
        s.expect_verified("receiver_update", "receiver")
    s.expect_trace_agrees(["receiver_update"], entry=True)
    s.expect_untouched("front1", "foreign_left_alone")


def check_gamepad_boot(s):
    runs = ["receiver_refuses", "gamepad_update"]
    if s.refusing:
        s.expect_sample_refused("refused_gamepad", lambda l: l.startswith(IDENTITY_QUERY))
        runs.insert(0, "refused_gamepad")
    if s.expect_run("receiver_refuses", 3, max_ms=5000):
        s.expect_stderr("receiver_refuses", r"No receiver\b.* found")
    if s.expect_run("gamepad_update", 0, max_ms=30000):
        s.expect_verified("gamepad_update", "gamepad")
    s.expect_trace_agrees(runs)


def check_receiver_unplug(s):
    if s.expect_run("receiver_unplugged", 1, max_ms=10000):
        err = s.files.get("receiver_unplugged.stderr", "")
        if not re.search(r"Device Rom (Erase|Update|Write) error!|Device Checksum Read error!|Checksum error!", err):
            s.fail("receiver_unplugged", f"no update error message on standard error: {err.strip()[:300]}")
        # The device leaves before output report 300, block 14's 14th data
        # report. QEMU completes an OUT transfer to the guest before the
        # device sees it, so the program may see that write succeed and the
        # next one fail; the kernel's reason comes with it.
        s.expect_stderr("receiver_unplugged",
                        r"^report (300|301) of 591 \(block 14, data report (14|15)\): the device was removed"
                        r" \(.+ \(code \d+\)\)$")
    s.expect_trace_agrees(["receiver_unplugged"], device_left=True)


def check_receiver_silent(s):
    # The unanswered read is block 0's checksum reply: it waits its whole
    # time limit (1 s), then the update stops.
    if s.expect_run("receiver_silent", 1, min_ms=900, max_ms=5000):
        s.expect_stderr("receiver_silent", r"^Device Checksum Read error!$")
        s.expect_stderr("receiver_silent",
                        r"^report 38 of 591 \(block 0, checksum query\): the device's reply did not come in time$")
    s.expect_trace_agrees(["receiver_silent"])


def check_gamepad_two(s):
    if s.expect_run("gamepad_unchosen", 2, max_ms=5000):
        out = s.json_out("gamepad_unchosen")
        releases = sorted(c.get("release") for c in out.get("candidates", []))
        if out.get("result") != "device-not-chosen" or releases != ["0x0132", "0x0133"]:
            s.fail("gamepad_unchosen", f"JSON result {out.get('result')!r}, candidates {out.get('candidates')!r};"
                   " expected 'device-not-chosen' with both gamepads' releases")
        s.expect_stderr("gamepad_unchosen",
                        r"^Several gamepad bootloaders are present; choose the one to update with --device PATH\.$")
    if s.expect_run("gamepad_absent", 3, max_ms=5000):
        s.expect_stderr("gamepad_absent", r"^No gamepad bootloader was found at /dev/hidraw99\.$")
    if s.expect_run("gamepad_chosen", 0, max_ms=30000):
        s.expect_verified("gamepad_chosen", "gamepad")
        if s.json_out("gamepad_chosen").get("release_before") != "0x0132":
            s.fail("gamepad_chosen", "the update did not start from the chosen gamepad's release 0x0132")
    # The device's own view: the one not chosen saw the refusal's identity
    # query alone; the chosen one saw its query, then all the update sent.
    label = "trace:chosen_alone"
    s.check(label)
    seen = [wire_lines((s.dir / f"front{i}.trace").read_text()) if (s.dir / f"front{i}.trace").exists() else []
            for i in (0, 1)]
    unchosen = wire_lines(s.files.get("gamepad_unchosen.trace", ""))
    chosen = wire_lines(s.files.get("gamepad_chosen.trace", ""))
    for i in (0, 1):
        if len(seen[i]) < 2 or not seen[i][0].startswith(IDENTITY_QUERY) or not seen[i][1].startswith("< "):
            s.fail(label, f"front{i} did not begin with the refusal's identity query and its reply: {seen[i][:2]}")
    if len(seen[0]) != 2:
        s.fail(label, f"the gamepad not chosen saw {len(seen[0]) - 2} lines after its identity query")
    if sorted(seen[0][:2] + seen[1][:2]) != sorted(unchosen):
        s.fail(label, "the refusal's trace is not the two identity queries the gamepads saw")
    if not chosen or seen[1][2:] != chosen:
        s.fail(label, f"the chosen gamepad saw {len(seen[1]) - 2} lines after its query; the update sent"
               f" {len(chosen)}")


def check_receiver_app_refused(s):
    # Nothing at all goes to a receiver running its firmware; the rig's
    # build after it sends the only entry request the device sees.
    s.expect_sample_refused("refused_receiver", lambda l: False)
    if s.expect_run("receiver_update", 0, max_ms=30000):
        s.expect_verified("receiver_update", "receiver")
    s.expect_trace_agrees(["refused_receiver", "receiver_update"], entry=True)


CHECKS = {
    "receiver_boot": check_receiver_boot,
    "receiver_app": check_receiver_app,
    "gamepad_boot": check_gamepad_boot,
    "receiver_unplug": check_receiver_unplug,
    "receiver_silent": check_receiver_silent,
    "gamepad_two": check_gamepad_two,
    "receiver_app_refused": check_receiver_app_refused,
}


def report(name, s, check):
    """Runs one setup's check on what its guest sent, prints each check's
    PASS or FAIL and writes check.json for the summary; true when all passed."""
    if "timings" not in s.files:
        s.fail(name, "the guest sent no results (see console.log)")
    else:
        check(s)
    for scenario in s.checks:
        for problem in s.problems.get(scenario, []):
            print(f"FAIL {name}/{scenario}: {problem}")
        if scenario not in s.problems:
            took = f" ({s.results[scenario][1]} ms)" if scenario in s.results else ""
            print(f"PASS {name}/{scenario}{took}")
    timings = dict(l.split() for l in s.files.get("timings", "").splitlines() if l.strip())
    summary = {"passed": len([n for n in s.checks if n not in s.problems]),
               "failed": len([n for n in s.checks if n in s.problems]), "timings": timings,
               "results": {k: list(v) for k, v in s.results.items()}}
    (s.dir / "check.json").write_text(json.dumps(summary, indent=1))
    return not s.problems


def tally(rig, runs_dir, setups, describe):
    """Adds up the setups' check.json files, printing describe(name, the
    guest's timings, the host's timings, the programs' times) for each."""
    passed = failed = 0
    for name in setups:
        path = runs_dir / name / "check.json"
        if not path.exists():
            print(f"{rig}: setup {name}: not checked")
            failed += 1
            continue
        c = json.loads(path.read_text())
        passed += c["passed"]
        failed += c["failed"]
        host = dict(l.split() for l in (runs_dir / name / "host_timings").read_text().splitlines())
        runs = ", ".join(f"{k} {v[1]} ms" for k, v in c["results"].items())
        for line in describe(name, c["timings"], host, runs):
            print(f"{rig}: {name}: {line}")
    print(f"{rig}: {passed} passed, {failed} failed")
    return failed == 0


def check_setup(name, run_dir, source, refusing, firmware):
    return report(name, Setup(run_dir, source, refusing, firmware), CHECKS[name])


def summary(runs_dir, setups):
    def describe(name, t, host, runs):
        yield (f"kernel to /init {t.get('boot_ms', '?')} ms, devices ready {t.get('devices_ms', '?')} ms,"
               f" QEMU wall {host.get('qemu_wall_ms', '?')} ms; {runs}")
        front = (runs_dir / name / "front0.log").read_text().strip().splitlines()
        if front:
            yield front[-1]
    return tally("e2e", runs_dir, setups, describe)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup")
    parser.add_argument("--dir", required=True, type=pathlib.Path)
    parser.add_argument("--source", type=pathlib.Path)
    parser.add_argument("--summary", action="store_true")
    parser.add_argument("--refusing", action="store_true")
    parser.add_argument("--firmware", type=pathlib.Path, help="the guest programs' release files (default: the sample)")
    parser.add_argument("setups", nargs="*")
    args = parser.parse_args()
    if args.summary:
        return 0 if summary(args.dir, args.setups) else 1
    return 0 if check_setup(args.setup, args.dir, args.source, args.refusing, args.firmware) else 1


if __name__ == "__main__":
    sys.exit(main())
