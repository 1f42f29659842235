#!/usr/bin/env bash
# Puts Debian's current linux-image-amd64 kernel, unpacked (not installed),
# into WORK/kernel, and the uncompressed vmlinux that QEMU boots through its
# PVH entry into WORK/vmlinux (the guest then skips decompressing an xz
# kernel, which takes seconds under TCG). Does nothing when both are there.
# Usage: fetch-kernel.sh WORK
set -euo pipefail
work="${1:?usage: fetch-kernel.sh WORK}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
if [ -f "$work/vmlinux" ] && [ -d "$work/kernel/lib/modules" ]; then exit 0; fi

package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [ -z "$package" ]; then
    echo "fetch-kernel: apt knows no linux-image-amd64; run 'apt-get update' first" >&2
    exit 1
fi
echo "fetch-kernel: $package"
rm -rf "$work/debs" "$work/kernel"
mkdir -p "$work/debs" "$work/kernel"
# apt-get download writes into the current folder; as root, its sandbox
# user may not write there, which only costs a warning.
(cd "$work/debs" && apt-get download -q "$package" 2>&1 | grep -v 'pkgAcquire::Run' || true)
deb=$(ls "$work/debs/${package}"_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "fetch-kernel: download of $package failed" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/kernel"
rm -rf "$work/debs"

# The bzImage carries the kernel as an xz stream; the ELF inside is what PVH boots.
bz=$(ls "$work"/kernel/boot/vmlinuz-* | head -1)
for offset in $(grep -abo "$(printf '\3757zXZ')" "$bz" | cut -d: -f1); do
    tail -c +$((offset + 1)) "$bz" | xz -dc > "$work/vmlinux.tmp" 2>/dev/null || true
    if [ "$(head -c 4 "$work/vmlinux.tmp" | tail -c 3)" = "ELF" ]; then
        mv "$work/vmlinux.tmp" "$work/vmlinux"
        exit 0
    fi
done
rm -f "$work/vmlinux.tmp"
echo "fetch-kernel: no ELF kernel found inside $bz" >&2
exit 1
