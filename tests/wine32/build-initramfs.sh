#!/usr/bin/env bash
# Builds the initramfs that boots the 32-bit Wine guest: static busybox, the
# modules for the image's disk (virtio, ext4) and for USB HID devices, the
# init that mounts the image and switches into it, and a payload folder
# that init copies into the image's /payload (a tmpfs) and starts as
# /payload/start.
# Usage: build-initramfs.sh OUT.cpio KERNEL_DIR PAYLOAD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build-initramfs.sh OUT.cpio KERNEL_DIR PAYLOAD_DIR}"
kernel_dir="${2:?}"
payload="${3:?}"
root="$(mktemp -d "${TMPDIR:-/tmp}/wine32-initramfs.XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,proc,sys,dev,newroot,lib/modules,payload}

busybox=$(command -v busybox)
if [[ "$(ldd "$busybox" 2>&1 || true)" != *"not a dynamic executable"* ]]; then
    echo "build-initramfs: $busybox is not static (install busybox-static)" >&2
    exit 1
fi
cp "$busybox" "$root/bin/busybox"

# In load order: each after the modules it needs.
modules="virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk
crc16 mbcache jbd2 crc32c_generic ext4
usb-common usbcore xhci-hcd xhci-pci hid hid-generic usbhid"
modules_dir=$(ls -d "$kernel_dir"/kernel/lib/modules/*/kernel | head -1)
for module in $modules; do
    file=$(find "$modules_dir" -name "$module.ko" | head -1)
    [ -n "$file" ] || { echo "build-initramfs: module $module not found" >&2; exit 1; }
    cp "$file" "$root/lib/modules/"
    echo "$module" >> "$root/lib/modules/order"
done

cp "$here/guest/init" "$root/init"
chmod +x "$root/init"
cp -r "$payload"/. "$root/payload/"
chmod +x "$root/payload/start"
(cd "$root" && find . | cpio -o -H newc --quiet --owner=0:0) > "$out"
