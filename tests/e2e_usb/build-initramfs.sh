#!/usr/bin/env bash
# Builds the guest's initramfs: static busybox, the USB and HID modules of
# the unpacked kernel, the command-line programs with the shared libraries
# ldd lists for them (and for any EXTRA_PROGRAM), and the init and scenario
# scripts.
# Usage: [INITRAMFS=NAME] build-initramfs.sh WORK PROGRAM_DIR [EXTRA_PROGRAM...]
#   EXTRA_PROGRAM: a name in PROGRAM_DIR, put into /bin; FOLDER=PATH, a
#   program from elsewhere, put into /FOLDER under its own name; or /PATH,
#   a file of this machine (a plugin) put at the same path
#   (writes WORK/NAME, by default WORK/initramfs.cpio)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${1:?usage: build-initramfs.sh WORK PROGRAM_DIR}"
programs="${2:?usage: build-initramfs.sh WORK PROGRAM_DIR}"
output="${INITRAMFS:-initramfs.cpio}"
root="$work/rootfs"
[ "$output" = initramfs.cpio ] || root="$work/rootfs-${output%.cpio}"
rm -rf "$root"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,e2e,lib/modules}

busybox=$(command -v busybox)
if [[ "$(ldd "$busybox" 2>&1 || true)" != *"not a dynamic executable"* ]]; then
    echo "build-initramfs: $busybox is not static (install busybox-static)" >&2
    exit 1
fi
cp "$busybox" "$root/bin/busybox"

modules_dir=$(ls -d "$work"/kernel/lib/modules/*/kernel | head -1)
for module in usb-common usbcore xhci-hcd xhci-pci hid hid-generic usbhid; do
    file=$(find "$modules_dir" -name "$module.ko" | head -1)
    [ -n "$file" ] || { echo "build-initramfs: module $module not found" >&2; exit 1; }
    cp "$file" "$root/lib/modules/"
done

# Each program with the libraries the dynamic loader will look for, at the
# same paths as on this machine.
for program in receiver_updater_cli gamepad_updater_cli "${@:3}"; do
    if [[ "$program" == *=* ]]; then
        source_file=${program#*=}
        target="$root/${program%%=*}/$(basename "$source_file")"
    elif [[ "$program" == /* ]]; then
        source_file=$program
        target="$root$program"
    else
        source_file="$programs/$program"
        target="$root/bin/$program"
    fi
    mkdir -p "$(dirname "$target")"
    cp "$source_file" "$target"
    strip "$target"
    ldd "$source_file" | awk '/=> \// {print $3} /^\t\/lib/ {print $1}' | while read -r lib; do
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
done

cp "$here/guest/init" "$root/init"
cp "$here/guest/scenarios.sh" "$root/e2e/"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet --owner=0:0) > "$work/$output"
