#!/usr/bin/env bash
# End-to-end run through a real Linux USB and HID stack: for each device
# setup, starts the USB front(s) on this machine, boots Debian's kernel under
# QEMU (TCG) with an initramfs holding the command-line programs, lets the
# guest run that setup's scenarios, and checks the results and the device's
# own trace (check.py).
#
# Usage: run.sh --front PATH/usb_front [--work DIR] [--source DIR] [--bench]
#               [--refusing DIR] [--firmware DIR] [SETUP...]
#   --work    scratch folder: kernel, guest build, initramfs, logs
#             (default: build-e2e/e2e_usb under the source tree)
#   --bench   also puts guest_scan_bench and guest_hotplug_bench into the
#             guest, for the setups bench_scan_1, bench_scan_32,
#             bench_hotplug, bench_all_1 and bench_all_2; their results are
#             not checked
#   --refusing  folder of receiver_updater_cli and gamepad_updater_cli from
#             a build that carries sample firmware and refuses real devices
#             (the default configuration); they go into the guest as
#             /refusing/..., for the setup receiver_app_refused and a first
#             run in gamepad_boot: neither may change a device
#   --no-dialog  no Qt: the guest build leaves the dialog out, and so do
#             the default setups (receiver_dialog)
#   --firmware  the release files of the build whose usb_front this is
#             (UPDATER_FIRMWARE_DIR); the guest's programs carry them too
#             (default: the sample firmware)
#   SETUP     receiver_boot receiver_app gamepad_boot receiver_unplug receiver_silent
#             gamepad_two receiver_busy receiver_switch_claimed receiver_dialog
#             receiver_app_two receiver_app_refused (with --refusing)
#             (default: all)
# Needs the packages of scripts/packages.txt; the kernel is fetched on first use.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
work=""
front=""
setups=()
bench=0
refusing=""
firmware=""
dialog=1
while [ $# -gt 0 ]; do
    case $1 in
    --front) front=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --source) source_dir=$2; shift 2 ;;
    --bench) bench=1; shift ;;
    --refusing) refusing=$2; shift 2 ;;
    --firmware) firmware=$2; shift 2 ;;
    --no-dialog) dialog=0; shift ;;
    -h|--help) sed -n '2,30p' "$0"; exit 0 ;;
    *) setups+=("$1"); shift ;;
    esac
done
[ -n "$front" ] && [ -x "$front" ] || { echo "run.sh: --front PATH/usb_front is required" >&2; exit 2; }
work="${work:-$source_dir/build-e2e/e2e_usb}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
if [ -n "$refusing" ]; then
    for program in receiver_updater_cli gamepad_updater_cli; do
        [ -x "$refusing/$program" ] || { echo "run.sh: --refusing: $refusing/$program is missing" >&2; exit 2; }
    done
fi
if [ ${#setups[@]} -eq 0 ]; then
    setups=(receiver_app receiver_boot gamepad_boot receiver_unplug receiver_silent gamepad_two receiver_busy
        receiver_switch_claimed receiver_app_two)
    [ "$dialog" = 1 ] && setups+=(receiver_dialog)
    [ -n "$refusing" ] && setups+=(receiver_app_refused)
fi
for tool in qemu-system-x86_64 cpio python3; do
    command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done

# shellcheck source=tests/e2e_usb/rig.sh
source "$here/rig.sh"
t_all=$(us)

# The programs under test, built on their own with sample firmware allowed
# on any device that answers as the bootloader (this rig's only devices).
t=$(us)
extra_programs=()
[ "$bench" = 1 ] && extra_programs=(guest_scan_bench guest_hotplug_bench)
# The receiver's dialog goes into a guest of its own (setup receiver_dialog).
dialog_programs=()
gui=OFF
[ "$dialog" = 1 ] && dialog_programs=(receiver_updater) gui=ON
cmake -S "$source_dir" -B "$work/guest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DUPDATER_FIRMWARE_DIR="$firmware" -DUPDATER_SAMPLE_ON_DEVICES=ON -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_GUI=$gui \
    -DUPDATER_BUILD_E2E=OFF > "$work/guest-build.log" 2>&1 \
    && cmake --build "$work/guest-build" --target receiver_updater_cli gamepad_updater_cli "${dialog_programs[@]}" \
        "${extra_programs[@]}" >> "$work/guest-build.log" 2>&1 \
    || { tail -30 "$work/guest-build.log"; echo "run.sh: the guest programs did not build" >&2; exit 1; }
echo "e2e: guest programs built in $(seconds_since "$t") s"
"$here/fetch-kernel.sh" "$work"
refusing_programs=()
[ -n "$refusing" ] && refusing_programs=("refusing=$refusing/receiver_updater_cli" "refusing=$refusing/gamepad_updater_cli")
"$here/build-initramfs.sh" "$work" "$work/guest-build/bin" "${extra_programs[@]}" "${refusing_programs[@]}"
# The dialog with Qt's offscreen platform, at the path Qt looks for it.
if [ "$dialog" = 1 ]; then
    qt_offscreen=$(find /usr/lib -path '*/qt6/plugins/platforms/libqoffscreen.so' | head -1)
    [ -n "$qt_offscreen" ] || { echo "run.sh: Qt's offscreen platform plugin is missing" >&2; exit 1; }
    INITRAMFS=initramfs-dialog.cpio "$here/build-initramfs.sh" "$work" "$work/guest-build/bin" receiver_updater \
        "$qt_offscreen"
fi

# setup NAME: sets FRONTS (one usb_front command line each), DIALOG (1: the
# guest with the receiver's dialog), KEYBOARD (1: add
# QEMU's own USB keyboard), QEMU_HID (that many of QEMU's own HID devices
# behind hubs), HOTPLUG (that many arrivals of a device attached while the
# guest runs, with the usb_front options HOTPLUG_FRONT) and HIDRAW (HID
# interfaces the guest waits for at boot).
setup() {
    DIALOG=0
    KEYBOARD=0
    QEMU_HID=0
    HOTPLUG=0
    HOTPLUG_FRONT=""
    case $1 in
    # A foreign vendor-page device and QEMU's keyboard beside the receiver:
    # both must be left alone.
    receiver_boot)
        FRONTS=("--product receiver --device-release 0x0115" "--foreign 1209:0001")
        KEYBOARD=1 ;;
    receiver_app)
        FRONTS=("--product receiver --start application --device-release 0x0115" "--foreign 1209:0001")
        KEYBOARD=1 ;;
    gamepad_boot) FRONTS=("--product gamepad --device-release 0x0133") ;;
    receiver_unplug) FRONTS=("--product receiver --device-release 0x0115 --fault unplug:300") ;;
    receiver_silent) FRONTS=("--product receiver --device-release 0x0115 --fault silent:6") ;;
    # Two gamepads in their bootloaders, each behind its own front, told
    # apart by their releases, each plugged in again after its finish (for
    # the runs after the chosen one's update).
    gamepad_two)
        FRONTS=("--product gamepad --device-release 0x0133 --replug 500"
            "--product gamepad --device-release 0x0132 --replug 500") ;;
    # One receiver's bootloader for five runs, each an update with another
    # program beside it or after it: plugged in again a second after each
    # finish, each update slowed by stalls of 0.6 s (one in the first, two
    # in the second, five in the third, two in the fourth; an update sends
    # 591 reports), so the others start while it flashes.
    receiver_busy)
        FRONTS=("--product receiver --device-release 0x0115 --replug 1000 --fault stall:300:600
            --fault stall:800:600 --fault stall:1000:600 --fault stall:1300:600 --fault stall:1400:600
            --fault stall:1500:600 --fault stall:1600:600 --fault stall:1700:600
            --fault stall:1950:600 --fault stall:2150:600") ;;
    # The receiver running its firmware, back in its bootloader after the
    # finish; two stalls keep the first update going.
    receiver_switch_claimed)
        FRONTS=("--product receiver --start application --device-release 0x0115 --replug 300
            --fault stall:200:600 --fault stall:400:600") ;;
    # The receiver's bootloader, held by its dialog while the command line
    # tries to update it.
    receiver_dialog)
        [ "$dialog" = 1 ] || { echo "run.sh: setup $1 needs the dialog (no --no-dialog)" >&2; return 1; }
        FRONTS=("--product receiver --device-release 0x0115")
        DIALOG=1 ;;
    # Two receivers running their firmware, for update --all, told apart
    # by their releases.
    receiver_app_two)
        FRONTS=("--product receiver --start application --device-release 0x0115"
            "--product receiver --start application --device-release 0x0114") ;;
    # The receiver in application mode, first met by the build that refuses
    # sample firmware on real devices, then updated by the rig's build.
    receiver_app_refused)
        [ -n "$refusing" ] || { echo "run.sh: setup $1 needs --refusing" >&2; return 1; }
        FRONTS=("--product receiver --start application --device-release 0x0115") ;;
    # The scan's cost (--bench): the receiver's bootloader alone, and with 32
    # foreign HID interfaces beside it.
    bench_scan_1) FRONTS=("--product receiver --device-release 0x0115") ;;
    bench_scan_32)
        FRONTS=("--product receiver --device-release 0x0115")
        QEMU_HID=32 ;;
    # Arrival through the kernel's events (--bench): the receiver's
    # bootloader attached, five times, after the program started waiting.
    bench_hotplug)
        FRONTS=()
        HOTPLUG=5
        HOTPLUG_FRONT="--product receiver --device-release 0x0115" ;;
    # update --all's cost (--bench): one gamepad, then two on the same
    # host controller, each plugged in again after its finish.
    bench_all_1) FRONTS=("--product gamepad --device-release 0x0133 --replug 300") ;;
    bench_all_2)
        FRONTS=("--product gamepad --device-release 0x0133 --replug 300"
            "--product gamepad --device-release 0x0133 --replug 300") ;;
    *) echo "run.sh: unknown setup $1" >&2; return 1 ;;
    esac
    HIDRAW=$(( ${#FRONTS[@]} + KEYBOARD + QEMU_HID ))
}

boot() {
    local name=$1 dir="$work/runs/$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    setup "$name" || return 1
    start_fronts "$front" "$dir" "${FRONTS[@]}"
    local qemu_usb=(-device qemu-xhci,id=xhci "${REDIR_ARGS[@]}") i
    [ "$KEYBOARD" = 1 ] && qemu_usb+=(-device usb-kbd,bus=xhci.0)
    if [ "$QEMU_HID" -gt 0 ]; then
        # 8-port hubs on root ports 5 and up (the controller gets 8); the
        # fronts, attached first, take the lowest ones.
        qemu_usb[1]=qemu-xhci,id=xhci,p2=8,p3=8
        local kinds=(usb-kbd usb-mouse usb-tablet) hub
        for ((i = 0; i < QEMU_HID; i++)); do
            hub=$((5 + i / 8))
            [ $((i % 8)) = 0 ] && qemu_usb+=(-device "usb-hub,bus=xhci.0,port=$hub")
            qemu_usb+=(-device "${kinds[i % 3]},bus=xhci.0,port=$hub.$((i % 8 + 1))")
        done
    fi

    local start status=0 monitor=(-monitor none) driver=""
    if [ "$HOTPLUG" -gt 0 ]; then
        monitor=(-monitor "unix:$dir/monitor.sock,server=on,wait=off")
        python3 "$here/hotplug_driver.py" --front "$front" --dir "$dir" --monitor "$dir/monitor.sock" \
            --console "$dir/console.log" --arrivals "$HOTPLUG" --front-options "$HOTPLUG_FRONT" \
            2> "$dir/hotplug_driver.log" &
        driver=$!
    fi
    start=$(us)
    local initramfs=initramfs.cpio memory=512
    [ "$DIALOG" = 1 ] && initramfs=initramfs-dialog.cpio memory=1024
    timeout 300 qemu-system-x86_64 -m $memory -display none "${monitor[@]}" -no-reboot \
        -kernel "$work/vmlinux" -initrd "$work/$initramfs" \
        -serial stdio -serial "file:$dir/results.txt" "${qemu_usb[@]}" \
        -append "console=ttyS0 quiet panic=-1 e2e.setup=$name e2e.hidraw=$HIDRAW" \
        < /dev/null > "$dir/console.log" 2>&1 || status=$?
    if [ -n "$driver" ]; then
        wait "$driver" || { status=1; sed "s/^/  [$name] /" "$dir/hotplug_driver.log"; }
    fi
    echo "qemu_wall_ms $(( ($(us) - start) / 1000 ))" > "$dir/host_timings"
    end_boot "$name" "$dir" "$status" E2E
}

failed=0
for name in "${setups[@]}"; do
    t=$(us)
    boot "$name" || failed=1
    [ "$bench" = 1 ] && continue
    python3 "$here/check.py" --setup "$name" --dir "$work/runs/$name" --source "$source_dir" \
        ${refusing:+--refusing} ${firmware:+--firmware "$firmware"} || failed=1
    echo "e2e: setup $name took $(seconds_since "$t") s"
done
[ "$bench" = 1 ] || python3 "$here/check.py" --summary --dir "$work/runs" "${setups[@]}" || failed=1
echo "e2e: all setups took $(seconds_since "$t_all") s"
exit $failed
