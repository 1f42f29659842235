#!/usr/bin/env bash
# The 32-bit Windows programs under 32-bit Wine, in a QEMU guest running
# Debian's amd64 kernel (this machine's kernel refuses 32-bit code). For
# each setup: boots the cached Wine image (build-image.sh) with the i686
# programs, the USB front(s) for that setup behind QEMU's usb-redir, lets
# the guest run its scenarios and checks the results (check.py).
#
# Usage: run.sh --i686 DIR --front PATH --linux-bin DIR [--work DIR]
#               [--kernel-dir DIR] [--installer FILE] [--installer-args ARGS] [SETUP...]
#   --i686        the product's i686 build (cmake --preset mingw-i686)
#   --front       usb_front of the Linux build (the emulated device on USB)
#   --linux-bin   the Linux build's bin/, whose command-line programs make
#                 the traces the i686 ones must equal
#   --work        scratch folder: logs, runs (the rig's own i686 build
#                 goes beside the product's: DIR-rig for --i686 DIR)
#   --kernel-dir  where the kernel is fetched (shared with tests/e2e_usb)
#   --installer   the Windows installer for the setup `installer`
#                 (default: an installer found in the i686 build folder or
#                 its packages/)
#   SETUP         programs gamepad_boot receiver_boot receiver_app installer
#                 (default: all; installer only when there is one)
# Exit status 77: skipped (no i686 build). Image cache: see build-image.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
i686="" front="" linux_bin="" work="" kernel_dir="" installer="" installer_args="/S"
setups=()
while [ $# -gt 0 ]; do
    case $1 in
    --i686) i686=$2; shift 2 ;;
    --front) front=$2; shift 2 ;;
    --linux-bin) linux_bin=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --kernel-dir) kernel_dir=$2; shift 2 ;;
    --installer) installer=$2; shift 2 ;;
    --installer-args) installer_args=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) setups+=("$1"); shift ;;
    esac
done
[ -n "$front" ] && [ -x "$front" ] || { echo "wine32: --front PATH/usb_front is required" >&2; exit 2; }
[ -n "$linux_bin" ] && [ -x "$linux_bin/receiver_updater_cli" ] || { echo "wine32: --linux-bin DIR is required" >&2; exit 2; }
if [ -z "$i686" ] || [ ! -f "$i686/build.ninja" ]; then
    echo "wine32: no i686 build at '${i686}'; make it with: cmake --preset mingw-i686 && cmake --build --preset mingw-i686: skipped"
    exit 77
fi
i686="$(cd "$i686" && pwd)"
work="${work:-$source_dir/build/wine32}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
kernel_dir="${kernel_dir:-$work/kernel}"
for tool in qemu-system-x86_64 cpio python3 mke2fs debugfs flock; do
    command -v "$tool" > /dev/null || { echo "wine32: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done
if [ -z "$installer" ]; then
    # packages/ is there only once packaging/build-windows has run; find
    # would fail on it, and under pipefail end the script without a word.
    searched=("$i686")
    [ -d "$i686/packages" ] && searched+=("$i686/packages")
    installer=$(find "${searched[@]}" -maxdepth 1 -type f \
        \( -iname '*setup*.exe' -o -iname '*install*.exe' -o -iname '*-win32.exe' \) | sort | head -1)
fi
[ ${#setups[@]} -gt 0 ] || setups=(programs gamepad_boot receiver_boot receiver_app installer)
if [ -z "$installer" ]; then
    kept=()
    for name in "${setups[@]}"; do [ "$name" = installer ] || kept+=("$name"); done
    if [ ${#kept[@]} -lt ${#setups[@]} ]; then
        echo "wine32: no installer in $i686 (nor --installer): the installer setup is skipped"
    fi
    [ ${#kept[@]} -gt 0 ] || exit 77
    setups=("${kept[@]}")
fi

# shellcheck source=tests/e2e_usb/rig.sh
source "$source_dir/tests/e2e_usb/rig.sh"
t_all=$(us)

# The product's i686 programs, brought up to date (nothing to do when the
# build just ran), and the rig's own i686 build of the command-line
# programs: sample firmware allowed on the emulated USB devices.
t=$(us)
cmake --build "$i686" > "$work/i686-build.log" 2>&1 || { tail -30 "$work/i686-build.log"; exit 1; }
# The rig's build sits beside the product's, at the same depth in the tree:
# a compiler cache (CCACHE_BASEDIR) then serves it every object but the
# firmware's, which alone differ.
rig="$i686-rig"
if [ ! -f "$rig/build.ninja" ]; then
    (cd "$source_dir" && cmake --preset mingw-i686 -B "$rig" -DUPDATER_SAMPLE_ON_DEVICES=ON) > "$work/i686-rig.log" 2>&1 \
        || { tail -30 "$work/i686-rig.log"; exit 1; }
fi
cmake --build "$rig" --target receiver_updater_cli gamepad_updater_cli >> "$work/i686-rig.log" 2>&1 \
    || { tail -30 "$work/i686-rig.log"; echo "wine32: the rig's i686 programs did not build" >&2; exit 1; }
echo "wine32: i686 programs up to date in $(seconds_since "$t") s"

"$source_dir/tests/e2e_usb/fetch-kernel.sh" "$kernel_dir"
t=$(us)
image=$("$here/build-image.sh" --kernel-dir "$kernel_dir" | tee "$work/image.log" | tail -1)
grep -v "^/" "$work/image.log" || true
[ -f "$image" ] || { echo "wine32: no guest image" >&2; exit 1; }
# Images of other inputs stay in the cache for other branches; one unused
# for two weeks is removed (each is about 0.8 GB).
touch "${image%/*}/complete"
find "${image%/*/*}" -mindepth 2 -maxdepth 2 -name complete -mtime +14 2> /dev/null | while read -r stale; do
    echo "wine32: removing the unused cached image ${stale%/complete}"
    rm -rf "${stale%/complete}"
done
echo "wine32: guest image ready in $(seconds_since "$t") s: $image" \
    "($(du -h --apparent-size "$image" | cut -f1) apparent, $(du -h "$image" | cut -f1) on disk)"

# setup NAME: sets PROGRAMS (the folder of the command-line programs), FRONTS
# (one usb_front command line each) and HIDRAW (HID interfaces the guest
# waits for).
setup() {
    PROGRAMS="$rig/bin"
    FRONTS=()
    WINEDEBUG_SESSION=-all
    case $1 in
    programs) PROGRAMS="$i686/bin" ;;
    gamepad_boot) FRONTS=("--product gamepad --device-release 0x0133") ;;
    receiver_boot) FRONTS=("--product receiver --device-release 0x0115" "--foreign 1209:0001") ;;
    receiver_app)
        FRONTS=("--product receiver --start application --device-release 0x0115")
        WINEDEBUG_SESSION=err+all,fixme+all ;;
    installer)
        [ -f "$installer" ] || { echo "wine32: installer '$installer' not found" >&2; return 1; }
        PROGRAMS="$i686/bin" ;;
    *) echo "wine32: unknown setup $1" >&2; return 1 ;;
    esac
    HIDRAW=${#FRONTS[@]}
}

# The payload the guest finds in /payload: its scripts and the programs.
payload() {
    local name=$1 dir=$2
    rm -rf "$dir/payload"
    mkdir -p "$dir/payload/bin"
    cp "$here/guest/start" "$here/guest/common.sh" "$here/guest/scenarios.sh" "$dir/payload/"
    cp "$PROGRAMS/receiver_updater_cli.exe" "$PROGRAMS/gamepad_updater_cli.exe" "$dir/payload/bin/"
    if [ "$name" = programs ]; then
        cp "$i686/bin/receiver_updater.exe" "$i686/bin/gamepad_updater.exe" \
            "$i686/tests/wine_smoke/dialog_probe.exe" "$i686/tests/wine_smoke/win32_adapter_checks.exe" "$dir/payload/bin/"
    fi
    if [ "$name" = installer ]; then
        cp "$installer" "$dir/payload/bin/installer.exe"
        echo "$installer_args" > "$dir/payload/installer_args"
    fi
}

# The Linux build's version lines and traces of the same emulated updates,
# for check.py.
linux_traces() {
    local dir=$1
    "$linux_bin/receiver_updater_cli" --version > "$dir/linux_receiver_version.txt"
    "$linux_bin/gamepad_updater_cli" --version > "$dir/linux_gamepad_version.txt"
    "$linux_bin/receiver_updater_cli" update --emulate --json --trace "$dir/linux_receiver_emulated.trace" > /dev/null
    "$linux_bin/receiver_updater_cli" update --emulate-app --json --trace "$dir/linux_receiver_emulated_app.trace" > /dev/null
    "$linux_bin/gamepad_updater_cli" update --emulate --json --trace "$dir/linux_gamepad_emulated.trace" > /dev/null
}

boot() {
    local name=$1 dir="$work/runs/$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    setup "$name" || return 1
    payload "$name" "$dir"
    [ "$name" = programs ] && linux_traces "$dir"
    "$here/build-initramfs.sh" "$dir/initramfs.cpio" "$kernel_dir" "$dir/payload"
    start_fronts "$front" "$dir" "${FRONTS[@]}"
    local qemu_usb=()
    [ ${#FRONTS[@]} -gt 0 ] && qemu_usb=(-device qemu-xhci,id=xhci "${REDIR_ARGS[@]}")
    local start status=0
    start=$(us)
    # The image is only read: the guest's writes go to a throwaway overlay
    # (snapshot=on), so runs never change the cache. The default CPU model:
    # "-cpu max" makes this kernel oops on 32-bit code.
    timeout 600 qemu-system-x86_64 -m 2048 -smp 2 -display none -monitor none -no-reboot \
        -kernel "$kernel_dir/vmlinux" -initrd "$dir/initramfs.cpio" \
        -drive "file=$image,if=virtio,format=raw,snapshot=on" \
        -serial stdio -serial "file:$dir/results.txt" "${qemu_usb[@]}" \
        -append "console=ttyS0 quiet panic=-1 wine32.setup=$name wine32.hidraw=$HIDRAW wine32.winedebug=$WINEDEBUG_SESSION" \
        < /dev/null > "$dir/console.log" 2>&1 || status=$?
    echo "qemu_wall_ms $(( ($(us) - start) / 1000 ))" > "$dir/host_timings"
    end_boot "$name" "$dir" "$status" WINE32
}

failed=0
for name in "${setups[@]}"; do
    t=$(us)
    boot "$name" || failed=1
    python3 "$here/check.py" --setup "$name" --dir "$work/runs/$name" --source "$source_dir" || failed=1
    echo "wine32: setup $name took $(seconds_since "$t") s"
done
python3 "$here/check.py" --summary --dir "$work/runs" "${setups[@]}" || failed=1
echo "wine32: all setups took $(seconds_since "$t_all") s"
exit $failed
