#!/usr/bin/python3
"""An emulated command-line update against a mock logind on a private system
bus: while it flashes it holds a block inhibitor on sleep, shutdown and idle,
and none before or after, however the flash ends; with no system bus at all
the update still verifies, and says nothing of it.

Usage: inhibitor_test.py PROGRAM PRODUCT CASE   (--list: the cases)
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import dbusmock

# The output report the device stalls before: well inside the flash. The
# stall is the window in which the test looks, within the time a write may
# take (a longer one fails the write).
STALL_AT = 60
STALL_MS = 700


def inhibitors(bus):
    manager = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
    return [tuple(str(f) for f in entry[:4])
            for entry in manager.ListInhibitors(dbus_interface="org.freedesktop.login1.Manager")]


def trace_lines(trace, lead):
    try:
        with open(trace, encoding="ascii", errors="replace") as f:
            return sum(1 for line in f if line.startswith(lead))
    except FileNotFoundError:
        return 0


def output_reports(trace):
    return trace_lines(trace, ">")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for(condition, process, what, limit=30.0):
    """Polls until `condition` holds; fails if the program ends first."""
    end = time.monotonic() + limit
    while not condition():
        if process.poll() is not None:
            sys.exit(f"the program ended ({process.returncode}) before {what}")
        if time.monotonic() > end:
            process.kill()
            sys.exit(f"no sign of {what}")
        time.sleep(0.01)


def run_case(program, product, case, workdir):
    trace = os.path.join(workdir, "trace")
    faults = {
        # Stalled before flashing (the release query), and mid-flash.
        "verified": ["--fault", f"stall:2:{STALL_MS}", "--fault", f"stall:{STALL_AT}:{STALL_MS}"],
        "failed": ["--fault", f"stall:{STALL_AT}:{STALL_MS}", "--fault", f"write:{STALL_AT + 1}"],
        "interrupted": ["--fault", f"stall:{STALL_AT}:{STALL_MS}"],
        # The receiver switched from its firmware: stalled at the bootloader's
        # identity query, after the entry request and before any erase.
        "from_application_mode": ["--fault", f"stall:1:{STALL_MS}", "--fault", f"stall:{STALL_AT}:{STALL_MS}"],
    }[case]
    bus = dbus.SystemBus()
    if inhibitors(bus):
        sys.exit("inhibitors held before the program started")
    errors = os.path.join(workdir, "stderr")
    emulate = "--emulate-app" if case == "from_application_mode" else "--emulate"
    with open(errors, "w") as err_file:
        process = subprocess.Popen([program, "update", emulate, "--json", "--trace", trace] + faults,
                                   stdout=subprocess.PIPE, stderr=err_file, text=True)
    if case == "verified":
        # Within the first stall nothing is flashed yet: nothing is held. The
        # release query not yet taken after the look: the look came before the erase.
        wait_for(lambda: output_reports(trace) >= 1, process, "the identity query")
        held_before = inhibitors(bus)
        if output_reports(trace) >= 2:
            sys.exit("the look before flashing came too late")
        if held_before:
            process.kill()
            sys.exit(f"an inhibitor before flashing: {held_before}")
    expected = ("sleep:shutdown:idle", os.path.basename(program),
                f"Installing new firmware into the {product}", "block")
    if case == "from_application_mode":
        # The entry request (its string requests, "S") is out, the identity
        # query not yet taken: held already.
        wait_for(lambda: trace_lines(trace, "S ") >= 1, process, "the entry request")
        held = inhibitors(bus)
        if output_reports(trace) >= 1:
            sys.exit("the look during the switch came too late")
        if expected not in held:
            process.kill()
            sys.exit(f"after the entry request, held {held}, not {expected}")
    wait_for(lambda: output_reports(trace) >= STALL_AT - 1, process, "the mid-flash stall")
    held = inhibitors(bus)
    if expected not in held:
        process.kill()
        sys.exit(f"mid-flash, held {held}, not {expected}")
    if case == "interrupted":
        # The first lets the update finish, the second (once the first is
        # told) stops it before its next report.
        process.send_signal(signal.SIGINT)
        wait_for(lambda: "Interrupted:" in read(errors), process, "the first interruption taken")
        process.send_signal(signal.SIGINT)
    out, _ = process.communicate(timeout=60)
    err = read(errors)
    status = {"verified": 0, "failed": 1, "interrupted": 130, "from_application_mode": 0}[case]
    if process.returncode != status:
        sys.exit(f"exit status {process.returncode}, not {status}\n{err}")
    result = {"verified": "verified", "failed": "failed", "interrupted": "interrupted",
              "from_application_mode": "verified"}[case]
    if f'"result":"{result}"' not in out.replace(" ", ""):
        sys.exit(f"no {result} result in {out}")
    # The mock drops an inhibitor when its descriptor closes: let it see the hang-up.
    end = time.monotonic() + 10
    while inhibitors(bus):
        if time.monotonic() > end:
            sys.exit(f"inhibitors left after the run: {inhibitors(bus)}")
        time.sleep(0.01)


def run_without_bus(program):
    env = dict(os.environ)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/system_bus_socket"
    done = subprocess.run([program, "update", "--emulate", "--json"], env=env, capture_output=True, text=True,
                          timeout=60)
    if done.returncode != 0 or '"result":"verified"' not in done.stdout.replace(" ", ""):
        sys.exit(f"without a bus: {done.returncode}\n{done.stdout}\n{done.stderr}")
    if done.stderr.strip():
        sys.exit(f"without a bus, said: {done.stderr}")
    if "inhibit" in done.stdout.lower() or "logind" in done.stdout.lower():
        sys.exit(f"without a bus, the JSON tells of it: {done.stdout}")


CASES = ["verified", "failed", "interrupted", "no_bus"]
# Only a product that switches from its application mode.
SWITCH_CASES = ["from_application_mode"]


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return
    if sys.argv[1:] == ["--list-switch"]:
        print("\n".join(SWITCH_CASES))
        return
    program, product, case = sys.argv[1:4]
    if case == "no_bus":
        run_without_bus(program)
        return
    with tempfile.TemporaryDirectory() as workdir:
        dbusmock.DBusTestCase.start_system_bus()
        server, _ = dbusmock.DBusTestCase.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL)
        try:
            run_case(program, product, case, workdir)
        finally:
            server.terminate()
            server.wait()
            dbusmock.DBusTestCase.tearDownClass()


if __name__ == "__main__":
    main()
