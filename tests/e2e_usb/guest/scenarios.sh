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
# release 0x0132 (V1.32), whose path the refusal listed; then update --all
# updates both, two update --all runs started together share neither, and
# --device usb:1-2 updates the one plugged in there.
setup_gamepad_two() {
    run gamepad_unchosen gamepad_updater_cli update --json --trace /out/gamepad_unchosen.trace
    # The listed path is the line's first word (a location may follow it).
    chosen=$(sed -n 's/^  \([^ ]*\)  .*V1\.32$/\1/p' /out/gamepad_unchosen.stderr)
    run gamepad_absent gamepad_updater_cli update --device /dev/hidraw99 --json
    run gamepad_chosen gamepad_updater_cli update --device "$chosen" --json --trace /out/gamepad_chosen.trace
    # Both at once, after the chosen one is back (usb_front --replug): each
    # must see what the emulated gamepad's own update from its release sees.
    replugged
    UPDATER_HISTORY=off run reference_0133 gamepad_updater_cli update --emulate --device-release 0x0133 \
        --trace /out/reference_0133.trace
    installed=$(sed -n 's/^  "release_after": "\(0x[0-9A-F]*\)",$/\1/p' /out/gamepad_chosen.stdout)
    UPDATER_HISTORY=off run reference_installed gamepad_updater_cli update --emulate --device-release "$installed" \
        --trace /out/reference_installed.trace
    run gamepads_all gamepad_updater_cli update --all --json
    # Two update --all runs at once: they share no device.
    replugged
    run all_a gamepad_updater_cli update --all --json &
    a=$!
    run all_b gamepad_updater_cli update --all --json &
    b=$!
    wait $a $b
    # Chosen by where it is plugged in, after its replug.
    replugged
    run gamepad_at_port gamepad_updater_cli update --device usb:1-2 --json --trace /out/gamepad_at_port.trace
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

# has_line FILE PATTERN [N]: FILE holds at least N (default 1) lines
# matching PATTERN.
has_line() { [ "$(grep -c "$2" "$1" 2> /dev/null)" -ge "${3:-1}" ]; }

# One receiver's bootloader, plugged in again after each update's finish
# and slowed by a few stalls in each: one program at a time. Two updates
# started together; a second started once the first shows its progress;
# list, over and over, while an update runs; two users' updates; an update
# after one that was killed.
setup_receiver_busy() {
    run together_a receiver_updater_cli update --json --trace /out/together_a.trace &
    a=$!
    run together_b receiver_updater_cli update --trace /out/together_b.trace &
    b=$!
    wait $a $b
    replugged

    run midflash_first receiver_updater_cli update --trace /out/midflash_first.trace &
    first=$!
    wait_until $first has_line /out/midflash_first.stderr 'block [0-9]* of 30 verified'
    run midflash_second receiver_updater_cli update --json --trace /out/midflash_second.trace
    wait $first
    replugged

    run listed_update receiver_updater_cli update --trace /out/listed_update.trace &
    update=$!
    wait_until $update has_line /out/listed_update.stderr 'block [0-9]* of 30 verified'
    n=0
    while kill -0 $update 2> /dev/null && [ $n -lt 50 ]; do
        n=$((n + 1))
        run list_during_$n receiver_updater_cli list --json --trace /out/list_during_$n.trace
    done
    wait $update
    replugged

    # Two users, each allowed to open the device (as the udev rule lets the
    # seat's user): the second user's update is refused as well.
    add_users player guest
    chmod 666 /dev/hidraw*
    # su runs the user's shell in its own process, which runs the program in
    # it; after --, the program's options are not su's.
    # shellcheck disable=SC2016  # expanded by the user's shell
    as_user='exec "$0" "$@"'
    run user_first su -s /bin/sh -c "$as_user" -- player receiver_updater_cli update --trace /out/user_first.trace &
    first=$!
    wait_until $first has_line /out/user_first.stderr 'block [0-9]* of 30 verified'
    run user_second su -s /bin/sh -c "$as_user" -- guest receiver_updater_cli update --json \
        --trace /out/user_second.trace
    wait $first
    replugged

    # An update killed mid-flash leaves no lock behind: the next one
    # reaches the device it left in its bootloader.
    run killed receiver_updater_cli update --trace /out/killed.trace &
    first=$!
    wait_until $first has_line /out/killed.stderr 'block [0-9]* of 30 verified'
    kill -KILL "$(cat /out/killed.pid)"
    wait $first
    run after_kill receiver_updater_cli update --json --trace /out/after_kill.trace
}

# add_users NAME...: users of their own (uid 1000 and up), each with a home
# in /tmp; the results folder is open to them.
add_users() {
    mkdir -p /etc
    [ -f /etc/passwd ] || { echo "root:x:0:0::/tmp:/bin/sh" > /etc/passwd; echo "root:x:0:" > /etc/group; }
    uid=1000
    for user in "$@"; do
        echo "$user:x:$uid:$uid::/tmp/$user:/bin/sh" >> /etc/passwd
        echo "$user:x:$uid:" >> /etc/group
        mkdir -p "/tmp/$user" && chown "$uid:$uid" "/tmp/$user"
        uid=$((uid + 1))
    done
    chmod 1777 /out
}


# The receiver running its firmware, plugged in again in its bootloader
# after the finish: a second update started once the first has sent the
# entry request waits for the bootloader that appears, and may take it only
# after the first's finish.
setup_receiver_switch_claimed() {
    run switch_first receiver_updater_cli update --wait 10 --trace /out/switch_first.trace &
    first=$!
    wait_until $first has_line /out/switch_first.trace '^S ' 5
    run switch_second receiver_updater_cli update --wait 30 --json --trace /out/switch_second.trace
    wait $first
}

# holds_node_lock NAME: the program run as NAME holds a flock on a HID
# node (/proc/locks names the file by MAJOR:MINOR:INODE).
holds_node_lock() {
    pid=$(cat "/out/$1.pid" 2> /dev/null) || return 1
    inodes=" $(stat -c %i /dev/hidraw* 2> /dev/null | tr '\n' ' ')"
    awk -v p="$pid" -v inodes="$inodes" '$2 == "FLOCK" && $5 == p {
            n = split($6, file, ":"); if (index(inodes, " " file[n] " ")) found = 1 }
        END { exit !found }' /proc/locks
}

# The receiver's dialog, on Qt's offscreen platform, holds the bootloader
# it found: the command line is refused and sends nothing. Once the dialog
# is closed (the signal is its close request), the command line updates it.
setup_receiver_dialog() {
    export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime
    mkdir -p /tmp/runtime && chmod 700 /tmp/runtime
    run dialog receiver_updater &
    dialog=$!
    wait_until $dialog holds_node_lock dialog || say "the dialog holds no lock on the device"
    run cli_refused receiver_updater_cli update --json --trace /out/cli_refused.trace
    kill -TERM "$(cat /out/dialog.pid)"
    wait $dialog
    run cli_after_close receiver_updater_cli update --json --trace /out/cli_after_close.trace
}

# Two receivers running their firmware: update --all asks each into its
# bootloader once and follows each by its port. The emulated receiver's own
# update from the same release is the wire trace each must have seen.
setup_receiver_app_two() {
    for release in 0x0115 0x0114; do
        UPDATER_HISTORY=off run reference_$release receiver_updater_cli update --emulate-app \
            --device-release $release --trace /out/reference_$release.trace
    done
    run receivers_all receiver_updater_cli update --all --json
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

# update --all's cost (run.sh --bench): five updates of one gamepad, then,
# in the other boot, five of two at once and five of two one after another
# (--jobs 1), each device back in its bootloader after its finish
# (usb_front --replug).
setup_bench_all_1() {
    for i in 1 2 3 4 5; do
        run one_$i gamepad_updater_cli update
        replugged
    done
}
setup_bench_all_2() {
    for i in 1 2 3 4 5; do
        run all_$i gamepad_updater_cli update --all
        replugged
    done
    for i in 1 2 3 4 5; do
        run serial_$i gamepad_updater_cli update --all --jobs 1
        replugged
    done
}
