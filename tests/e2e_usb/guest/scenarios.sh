# The guest's part of each device setup: which programs run, in order. The
# host (check.py) knows what each must have done. Sourced by init, which
# provides run().

# The receiver's bootloader, with two foreign HID devices beside it.
setup_receiver_boot() {
    run list_all receiver_updater_cli list --all --json --trace /out/list_all.trace
    run receiver_update receiver_updater_cli update --json --trace /out/receiver_update.trace
}

# The receiver in application mode, with the same foreign devices: the
# program asks it into its bootloader, waits for it and updates it.
setup_receiver_app() {
    run receiver_update receiver_updater_cli update --wait 10 --json --trace /out/receiver_update.trace
}

# The gamepad's bootloader: the receiver's program must leave it alone,
# the gamepad's program updates it. With the refusing build present, its
# gamepad program goes first and may only read the identity.
setup_gamepad_boot() {
    if [ -d /refusing ]; then
        run refused_gamepad /refusing/gamepad_updater_cli update --json --trace /out/refused_gamepad.trace
    fi
    run receiver_refuses receiver_updater_cli update --trace /out/receiver_refuses.trace
    run gamepad_update gamepad_updater_cli update --json --trace /out/gamepad_update.trace
}

# The receiver's bootloader removed in the middle of the update.
setup_receiver_unplug() {
    run receiver_unplugged receiver_updater_cli update --trace /out/receiver_unplugged.trace
}

# Two gamepads in their bootloaders: with none chosen the program must not
# guess; a path not present is no device; --device then updates the one at
# release 0x0132 (V1.32), whose path the refusal listed.
setup_gamepad_two() {
    run gamepad_unchosen gamepad_updater_cli update --json --trace /out/gamepad_unchosen.trace
    chosen=$(sed -n 's/^  \(.*\)  V1\.32$/\1/p' /out/gamepad_unchosen.stderr)
    run gamepad_absent gamepad_updater_cli update --device /dev/hidraw99 --json
    run gamepad_chosen gamepad_updater_cli update --device "$chosen" --json --trace /out/gamepad_chosen.trace
}

# The receiver's bootloader never answers one read.
setup_receiver_silent() {
    run receiver_silent receiver_updater_cli update --trace /out/receiver_silent.trace
}

# The receiver in application mode: the build that refuses sample firmware
# on real devices must not ask it into its bootloader; the rig's build then
# finds it still running its firmware and updates it.
setup_receiver_app_refused() {
    run refused_receiver /refusing/receiver_updater_cli update --json --trace /out/refused_receiver.trace
    run receiver_update receiver_updater_cli update --wait 10 --json --trace /out/receiver_update.trace
}

# The scan's cost, with only the receiver's bootloader present or with 32
# of QEMU's own HID devices beside it (run.sh --bench).
setup_bench_scan_1() {
    run scan_bench guest_scan_bench --seconds 20
}
setup_bench_scan_32() {
    setup_bench_scan_1
}

# Arrival through the kernel's events: the program waits, and the host
# attaches the receiver's bootloader when told on the console (run.sh --bench).
setup_bench_hotplug() {
    run hotplug_bench guest_hotplug_bench --arrivals 5 --announce /dev/console
}
