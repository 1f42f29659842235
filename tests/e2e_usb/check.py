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
KEEP_ALIVE = "> 00a5e25a1d"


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

    def device_lives(self, front):
        """The device's wire lines, one list per time it was plugged in
        (usb_front --replug starts a new one after each finish)."""
        path = self.dir / f"{front}.trace"
        lives = [[]]
        for line in path.read_text().splitlines() if path.exists() else []:
            if line == "# plugged in":
                lives.append([])
            elif line.startswith((">", "<", "S ")):
                lives[-1].append(line)
        return lives

    def program_lines(self, scenario):
        return wire_lines(self.files.get(f"{scenario}.trace", ""))

    def pid(self, scenario):
        text = self.files.get(f"{scenario}.pid", "").strip()
        return int(text) if text.isdigit() else None

    def expect_verified_any(self, scenario, product):
        """Verified, by its JSON object or, without --json, by its text."""
        if self.files.get(f"{scenario}.stdout", "").lstrip().startswith("{"):
            self.expect_verified(scenario, product)
            return
        want = success_text(sums(self.firmware, product), package_release(self.firmware, product))
        if want not in self.files.get(f"{scenario}.stdout", "").replace("\r", ""):
            self.fail(scenario, f"standard output lacks the success message {want!r}")

    def expect_busy(self, scenario, product, holder, holder_program=None):
        """Exit 7 with the busy line naming the program (by default this
        product's command line) and process of the scenario `holder`, and,
        with --json, the result "busy" with its holder."""
        if not self.expect_run(scenario, 7, max_ms=10000):
            return
        pid = self.pid(holder)
        program = holder_program or f"{product}_updater_cli"
        self.expect_stderr(scenario, rf"^The {product} at /dev/hidraw\d+ is in use by another program"
                           rf" \({program}, process {pid}\)\. Close it and run again\.$")
        if self.files.get(f"{scenario}.stdout", "").lstrip().startswith("{"):
            out = self.json_out(scenario)
            holders = [(u.get("holder") or {}).get("process") for u in out.get("in_use", [])]
            if out.get("result") != "busy" or out.get("exit_status") != 7 or holders != [pid]:
                self.fail(scenario, f"JSON result {out.get('result')!r}, exit_status {out.get('exit_status')!r},"
                          f" holders {holders}; expected 'busy', 7 and the process {pid}")

    def expect_sent_nothing(self, scenario):
        if f"{scenario}.trace" not in self.files:
            self.fail(scenario, "the guest sent no trace of it")
            return
        sent = [l for l in self.program_lines(scenario) if not l.startswith("<")]
        if sent:
            self.fail(scenario, f"sent {len(sent)} reports or requests, from '{sent[0][:40]}'")

    def expect_life(self, lives, index, scenarios, label, entry=False):
        """The device's `index`-th time plugged in saw exactly what
        `scenarios` sent and got, in that order: nothing of any other."""
        self.check(label)
        if index >= len(lives):
            self.fail(label, f"the device was plugged in {len(lives)} times; no time {index + 1} to compare")
            return
        program = [l for s in scenarios for l in self.program_lines(s)]
        for problem in compare_traces(lives[index], program, False):
            self.fail(label, "device and program traces differ: " + problem)
        entries = entry_lines(lives[index])
        if entry and (len(entries) != 5 or len({l.split()[1] for l in entries}) != 1):
            self.fail(label, f"the device saw the string requests {entries}, expected the five of one entry request")
        elif not entry and entries:
            self.fail(label, f"unexpected string requests {entries}")
        if not program:
            self.fail(label, "the programs traced no report at all")

    def expect_devices_verified(self, scenario, product, count):
        """An update --all object: `count` devices, each verified and named
        by a USB location of its own. Returns the devices' objects."""
        out = self.json_out(scenario)
        devices = out.get("devices", [])
        names = [d.get("device") for d in devices]
        if out.get("result") != "verified" or len(devices) != count:
            self.fail(scenario, f"JSON result {out.get('result')!r} with {len(devices)} devices;"
                      f" expected 'verified' with {count}: {out.get('summary')!r}")
        if len(set(names)) != len(names) or not all(re.fullmatch(r"usb:\d+-\d+(\.\d+)*", n or "") for n in names):
            self.fail(scenario, f"devices named {names}; expected a USB location of its own each")
        checksum = sums(self.firmware, product)
        release = package_release(self.firmware, product)
        for d in devices:
            want = {"result": "verified", "release_after": f"0x{release:04X}", "checksum": f"0x{checksum:08X}",
                    "message": success_text(checksum, release)}
            for key, value in want.items():
                if d.get(key) != value:
                    self.fail(scenario, f"{d.get('device')}: JSON {key} is {d.get(key)!r}, expected {value!r}")
        return devices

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
    # The one not chosen saw the refusal's query, then nothing until update
    # --all (below).
    label = "trace:chosen_alone"
    s.check(label)
    lives = [s.device_lives(f"front{i}") for i in (0, 1)]
    unchosen = s.program_lines("gamepad_unchosen")
    chosen = s.program_lines("gamepad_chosen")
    everything = s.program_lines("reference_0133")
    seen = [lives[0][0][:2], lives[1][0]]
    for i in (0, 1):
        if len(seen[i]) < 2 or not seen[i][0].startswith(IDENTITY_QUERY) or not seen[i][1].startswith("< "):
            s.fail(label, f"front{i} did not begin with the refusal's identity query and its reply: {seen[i][:2]}")
    if sorted(seen[0][:2] + seen[1][:2]) != sorted(unchosen):
        s.fail(label, "the refusal's trace is not the two identity queries the gamepads saw")
    if not chosen or seen[1][2:] != chosen:
        s.fail(label, f"the chosen gamepad saw {len(seen[1]) - 2} lines after its query; the update sent"
               f" {len(chosen)}")

    # update --all: each gamepad saw one whole update from its release, as
    # the emulated gamepad does from that release.
    s.expect_run("reference_0133", 0)
    s.expect_run("reference_installed", 0)
    if s.expect_run("gamepads_all", 0, max_ms=30000):
        devices = s.expect_devices_verified("gamepads_all", "gamepad", 2)
        installed = f"0x{package_release(s.firmware, 'gamepad'):04X}"
        expect_devices_at_ports(s, "gamepads_all", devices, ["0x0133", installed])
    label = "trace:all_one_update_each"
    s.check(label)
    if lives[0][0][2:] != everything or not everything:
        s.fail(label, f"the gamepad not chosen saw {len(lives[0][0]) - 2} lines after the refusal's query;"
               f" the emulated update from 0x0133 sees {len(everything)}")
    s.expect_life(lives[1], 1, ["reference_installed"], "trace:all_one_update_each")

    # Two --all runs together: each gamepad verified by exactly one of them;
    # where the other met it, it was in use and sent it nothing.
    label = "two_all_runs_share_nothing"
    s.check(label)
    verified, refused = [], []
    for run in ("all_a", "all_b"):
        if run not in s.results:
            s.fail(run, "did not run (no result from the guest)")
            continue
        devices = s.json_out(run).get("devices", [])
        status = s.results[run][0]
        if not devices or (status == 0) != all(d.get("result") == "verified" for d in devices):
            s.fail(run, f"exit status {status} with the devices' results {[d.get('result') for d in devices]}")
        for d in devices:
            if d.get("result") == "verified":
                verified.append(d.get("device"))
            elif "is in use by another program" in (d.get("error") or ""):
                refused.append(d.get("device"))
            else:
                s.fail(label, f"{run}: {d.get('device')} ended {d.get('result')!r}: {d.get('error')!r}")
    if sorted(verified) != ["usb:1-1", "usb:1-2"] or not set(refused) <= set(verified):
        s.fail(label, f"verified {sorted(verified)}, in use {sorted(refused)}; expected each gamepad verified once")
    s.expect_life(lives[0], 1, ["reference_installed"], "trace:two_runs_front0_one_update")
    s.expect_life(lives[1], 2, ["reference_installed"], "trace:two_runs_front1_one_update")

    # --device usb:1-2: the gamepad at that port (front1), and nothing to
    # the other.
    if s.expect_run("gamepad_at_port", 0, max_ms=30000):
        s.expect_verified("gamepad_at_port", "gamepad")
    s.expect_life(lives[1], 3, ["gamepad_at_port"], "trace:at_port_alone")
    label = "trace:other_port_untouched"
    s.check(label)
    if len(lives[0]) < 3:
        s.fail(label, "not compared: the gamepad at usb:1-1 was not plugged in again after the two --all runs")
    elif lives[0][2]:
        s.fail(label, f"the gamepad at usb:1-1 saw {len(lives[0][2])} lines after the two --all runs")


def check_one_at_a_time(s, pair, lives, index, label):
    """Of `pair` started together, one verified and the device saw its
    update alone; the other was refused as busy, naming it, and sent nothing."""
    statuses = {n: s.results.get(n, (None, 0))[0] for n in pair}
    winners = [n for n in pair if statuses[n] == 0]
    if len(winners) != 1 or sorted(statuses.values(), key=str) != [0, 7]:
        for n in pair:
            s.fail(n, f"exit statuses {statuses}, expected one 0 and one 7; stderr: "
                   + s.files.get(f"{n}.stderr", "").strip()[:300])
        s.fail(label, "not compared: no one update to compare with")
        return
    winner = winners[0]
    loser = next(n for n in pair if n != winner)
    s.expect_verified_any(winner, "receiver")
    s.expect_busy(loser, "receiver", winner)
    s.expect_sent_nothing(loser)
    s.expect_life(lives, index, [winner], label)


def check_receiver_busy(s):
    lives = s.device_lives("front0")
    check_one_at_a_time(s, ["together_a", "together_b"], lives, 0, "trace:together_one_update")

    if s.expect_run("midflash_first", 0, max_ms=30000):
        s.expect_verified_any("midflash_first", "receiver")
    s.expect_busy("midflash_second", "receiver", "midflash_first")
    s.expect_sent_nothing("midflash_second")
    s.expect_life(lives, 1, ["midflash_first"], "trace:midflash_one_update")

    # Every list that ran while the update held the device names it in use
    # by that update, and no list sent it anything.
    if s.expect_run("listed_update", 0, max_ms=30000):
        s.expect_verified_any("listed_update", "receiver")
    lists = sorted((n for n in s.results if n.startswith("list_during_")), key=lambda n: int(n.rsplit("_", 1)[1]))
    s.check("lists_during_update")
    pid = s.pid("listed_update")
    def shown(name):
        out = s.json_out(name) if s.results[name][0] == 0 else {}
        return [(b.get("in_use"), b.get("release"), (b.get("holder") or {}).get("process"))
                for b in out.get("bootloaders", [])]
    # Lists that began after the finish command went out find no device, or
    # the device plugged in again and free: only after the last one that
    # found it in use, each of which must have.
    held = [i for i, name in enumerate(lists) if shown(name) == [(True, None, pid)]]
    tail = held[-1] + 1 if held else 0
    if tail < 2:
        s.fail("lists_during_update", f"{tail} lists ran while the update held the device; expected several")
    for i, name in enumerate(lists):
        s.expect_sent_nothing(name)
        if i >= tail:
            continue
        if not s.expect_run(name, 0, max_ms=10000):
            continue
        if shown(name) != [(True, None, pid)]:
            s.fail(name, f"bootloaders listed as (in use, release, holder) {shown(name)};"
                   f" expected the one in use by process {pid}, its release unknown")
        if s.json_out(name).get("other_bootloaders"):
            s.fail(name, f"the device in use was counted as another bootloader: {s.json_out(name)['other_bootloaders']}")
    s.expect_life(lives, 2, ["listed_update"], "trace:listed_one_update")

    # Another user's program is kept off as well, and told whose it is.
    if s.expect_run("user_first", 0, max_ms=30000):
        s.expect_verified_any("user_first", "receiver")
    s.expect_busy("user_second", "receiver", "user_first")
    s.expect_sent_nothing("user_second")
    s.expect_life(lives, 3, ["user_first"], "trace:users_one_update")

    # Killed mid-flash, it left no lock: the next update is not refused but
    # reaches the device. Killed inside a block, the device still takes the
    # next reports as that block's data and does not answer the identity
    # query (exit 3, as a real bootloader would until replugged); killed
    # between blocks, the next update verifies. The device saw what the
    # killed one traced, perhaps the report in flight when it was killed and
    # its reply, then the next one's.
    s.expect_run("killed", 137)
    status = s.results.get("after_kill", (None, 0))[0]
    if status == 0:
        s.expect_verified("after_kill", "receiver")
    elif s.expect_run("after_kill", 3, max_ms=10000):
        s.expect_stderr("after_kill", r"^  /dev/hidraw\d+: a bootloader that did not answer \(report 1: ")
    if not any(l.startswith(IDENTITY_QUERY) for l in s.program_lines("after_kill")):
        s.fail("after_kill", "it sent no identity query")
    label = "trace:killed_then_next"
    s.check(label)
    seen = lives[4] if len(lives) > 4 else []
    # A read that got nothing ("<!") is the program's alone.
    killed, after = s.program_lines("killed"), [l for l in s.program_lines("after_kill") if l != "<!"]
    in_flight = len(seen) - len(killed) - len(after)
    if (not killed or not after or seen[:len(killed)] != killed or seen[len(seen) - len(after):] != after
            or not 0 <= in_flight <= 2):
        s.fail(label, f"the device saw {len(seen)} lines; expected the killed update's {len(killed)}, at most"
               f" 2 in flight, then the next update's {len(after)}")


def check_receiver_switch_claimed(s):
    # The first switched the receiver and updated the bootloader that
    # appeared; the second, waiting meanwhile, took the device only once it
    # came back after the first's finish (it was then already up to date).
    if s.expect_run("switch_first", 0, max_ms=30000):
        s.expect_verified_any("switch_first", "receiver")
    if s.expect_run("switch_second", 0, max_ms=40000):
        s.expect_verified("switch_second", "receiver")
        out = s.json_out("switch_second")
        release = f"0x{package_release(s.firmware, 'receiver'):04X}"
        if out.get("release_before") != release or out.get("entered_bootloader"):
            s.fail("switch_second", f"release_before {out.get('release_before')!r}, entered_bootloader"
                   f" {out.get('entered_bootloader')!r}; expected the first's {release}, found in its bootloader")
    lives = s.device_lives("front0")
    s.expect_life(lives, 0, ["switch_first"], "trace:switch_first_alone", entry=True)
    s.expect_life(lives, 1, ["switch_second"], "trace:second_after_finish")


def check_receiver_dialog(s):
    # The dialog's monitor asks for the identity and keeps the bootloader
    # awake; then the command line's update, and nothing else.
    s.expect_run("dialog", 0)
    s.expect_busy("cli_refused", "receiver", "dialog", holder_program="receiver_updater")
    s.expect_sent_nothing("cli_refused")
    if s.expect_run("cli_after_close", 0, max_ms=30000):
        s.expect_verified("cli_after_close", "receiver")
    label = "trace:dialog_then_update"
    s.check(label)
    seen = s.device_lives("front0")[0]
    update = s.program_lines("cli_after_close")
    dialog = seen[:len(seen) - len(update)]
    if not update or seen[len(dialog):] != update:
        s.fail(label, f"the device's last {len(update)} lines are not the command line's update")
    if not any(l.startswith(IDENTITY_QUERY) for l in dialog):
        s.fail(label, "the dialog never asked the device for its identity")
    strays = [l for l in dialog if not l.startswith((IDENTITY_QUERY, KEEP_ALIVE, "< "))]
    if strays:
        s.fail(label, f"before the update the device saw {len(strays)} lines that are neither the dialog's identity"
               f" query nor its keep-alive, from '{strays[0][:40]}'")


def expect_devices_at_ports(s, scenario, devices, releases):
    """Each device named by the port of the front that played it, known by
    the release it started from: the fronts take the controller's root
    ports in the order QEMU is given them (front0 at usb:1-1, ...)."""
    named = {d.get("release_before"): d.get("device") for d in devices}
    want = {release: f"usb:1-{i + 1}" for i, release in enumerate(releases)}
    if named != want:
        s.fail(scenario, f"devices by their release before: {named}, expected {want}")


def check_receiver_app_two(s):
    s.expect_run("reference_0x0115", 0)
    s.expect_run("reference_0x0114", 0)
    if s.expect_run("receivers_all", 0, max_ms=40000):
        devices = s.expect_devices_verified("receivers_all", "receiver", 2)
        for d in devices:
            if d.get("entered_bootloader") is not True:
                s.fail("receivers_all", f"{d.get('device')}: entered_bootloader {d.get('entered_bootloader')!r}")
        expect_devices_at_ports(s, "receivers_all", devices, ["0x0115", "0x0114"])
    # Each receiver saw one entry request and one whole update, byte for
    # byte as the emulated receiver from the same release does: after the
    # switch, the reports carry what the entry request's string replies left
    # in the one output buffer, as a single update's do.
    for front, release in (("front0", "0x0115"), ("front1", "0x0114")):
        s.expect_life(s.device_lives(front), 0, [f"reference_{release}"], f"trace:{front}_one_switch_one_update",
                      entry=True)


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
    "receiver_busy": check_receiver_busy,
    "receiver_switch_claimed": check_receiver_switch_claimed,
    "receiver_app_two": check_receiver_app_two,
    "receiver_dialog": check_receiver_dialog,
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
