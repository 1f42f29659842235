#!/usr/bin/env python3
"""Attaches the emulated device to a running guest each time the guest asks.

Watches the guest's console for "E2E hotplug waiting I"; then starts a USB
front on a new socket and plugs it in through QEMU's monitor (chardev-add,
device_add usb-redir). On "E2E hotplug found I" it unplugs it again
(device_del, chardev-remove). Used by run.sh for the setup bench_hotplug.
"""
import argparse
import os
import socket
import subprocess
import sys
import time


def wait_for_line(console, text, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(console, "rb") as f:
                if text.encode() in f.read():
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    return False


def hmp(monitor, command):
    """Runs one human-monitor command; returns what the monitor answered."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(monitor)
        s.settimeout(10)

        def until_prompt():
            data = b""
            while not data.endswith(b"(qemu) "):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            return data

        until_prompt()
        s.sendall(command.encode() + b"\n")
        return until_prompt().decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--front", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--console", required=True)
    parser.add_argument("--arrivals", type=int, default=5)
    parser.add_argument("--front-options", default="")
    args = parser.parse_args()

    for i in range(1, args.arrivals + 1):
        if not wait_for_line(args.console, f"E2E hotplug waiting {i}", 240):
            print(f"hotplug_driver: the guest never waited for arrival {i}", file=sys.stderr)
            return 1
        sock = os.path.join(args.dir, f"hotplug{i}.sock")
        with open(os.path.join(args.dir, f"hotplug{i}.log"), "w") as log:
            front = subprocess.Popen([args.front, "--socket", sock] + args.front_options.split(), stderr=log)
        for _ in range(250):
            if os.path.exists(sock):
                break
            time.sleep(0.02)
        hmp(args.monitor, f"chardev-add socket,id=hp{i},path={sock}")
        hmp(args.monitor, f"device_add usb-redir,chardev=hp{i},bus=xhci.0,id=hpdev{i}")
        found = wait_for_line(args.console, f"E2E hotplug found {i}", 120)
        hmp(args.monitor, f"device_del hpdev{i}")
        time.sleep(0.3)
        hmp(args.monitor, f"chardev-remove hp{i}")
        try:
            front.wait(timeout=10)
        except subprocess.TimeoutExpired:
            front.kill()
            front.wait()
        if not found:
            print(f"hotplug_driver: the guest did not find arrival {i}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
