#!/usr/bin/env bash
# Builds the 32-bit Wine guest's root filesystem image, or finds it in the
# cache: Debian's i386 Wine and amd64 Xvfb unpacked (not installed) into an
# ext4 image, with a Wine prefix made once by booting the image in QEMU.
# The image is kept outside any source tree, keyed by a hash of its inputs
# (this script, the package list, the prefix's setup), and rebuilt only when
# they change. Prints the image's path as its last line.
#
# Usage: build-image.sh --kernel-dir DIR [--cache DIR]
#   --kernel-dir  where tests/e2e_usb/fetch-kernel.sh put the kernel (the
#                 prefix is made in a guest boot)
#   --cache       default: $UPDATER_WINE32_CACHE, else
#                 /var/cache/controller-updater/wine32 (when writable), else
#                 ~/.cache/controller-updater/wine32
# Needs: apt-get, dpkg-deb, mke2fs, debugfs, qemu-system-x86_64, busybox-static.
set -euo pipefail
trap 'echo "build-image: failed at line $LINENO" >&2' ERR
here="$(cd "$(dirname "$0")" && pwd)"
kernel_dir=""
cache="${UPDATER_WINE32_CACHE:-}"
while [ $# -gt 0 ]; do
    case $1 in
    --kernel-dir) kernel_dir=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "build-image: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$kernel_dir" ] || { echo "build-image: --kernel-dir is required" >&2; exit 2; }
kernel_dir="$(cd "$kernel_dir" && pwd)"
if [ -z "$cache" ]; then
    cache=/var/cache/controller-updater/wine32
    if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
        cache="${XDG_CACHE_HOME:-$HOME/.cache}/controller-updater/wine32"
    fi
fi
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

# The image depends on these files only; the kernel and initramfs that boot
# the guest which makes the prefix, and the programs under test, are not
# part of it.
inputs=("$here/build-image.sh" "$here/guest-packages.txt" "$here/guest/make-prefix.sh" "$here/guest/prefix.reg")
key=$(cat "${inputs[@]}" | sha256sum | cut -c1-16)
image_dir="$cache/$key"
if [ -f "$image_dir/root.ext4" ] && [ -f "$image_dir/complete" ]; then
    echo "build-image: cached image $key"
    echo "$image_dir/root.ext4"
    exit 0
fi

us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }
seconds_since() { local d=$(( $(us) - $1 )); printf '%d.%03d' $((d / 1000000)) $(((d / 1000) % 1000)); }
t_all=$(us)
# One builder at a time per cache; a second one waits and then finds the image.
exec 9> "$cache/.lock"
flock 9
if [ -f "$image_dir/complete" ]; then echo "$image_dir/root.ext4"; exit 0; fi

# A private apt view with both architectures: its own state, lists and
# package cache (kept across keys, so a changed script downloads nothing
# again); the host's dpkg and its architecture list are not touched.
apt_dir="$cache/apt"
mkdir -p "$apt_dir"/{state/lists/partial,archives/partial,etc/sources.list.d,etc/apt.conf.d,etc/preferences.d}
: > "$apt_dir/state/status"
rm -f "$apt_dir"/etc/sources.list.d/*
if [ -f /etc/apt/sources.list ]; then cp /etc/apt/sources.list "$apt_dir/etc/sources.list.d/host.list"; fi
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then cp "$f" "$apt_dir/etc/sources.list.d/"; fi
done
private_apt() {
    apt-get -q -o APT::Architectures::=amd64 -o APT::Architectures::=i386 -o APT::Architecture=amd64 \
        -o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/state/status" \
        -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives" \
        -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/etc/sources.list.d" \
        -o Dir::Etc::Parts="$apt_dir/etc/apt.conf.d" -o Dir::Etc::Preferences=/dev/null \
        -o Dir::Etc::PreferencesParts="$apt_dir/etc/preferences.d" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}
t=$(us)
private_apt update > "$cache/apt-update.log" 2>&1 || { tail -20 "$cache/apt-update.log"; exit 1; }
packages=$(grep -v '^#' "$here/guest-packages.txt" | xargs)
# shellcheck disable=SC2086
private_apt install -d -y --no-install-recommends $packages > "$cache/apt-download.log" 2>&1 \
    || { tail -20 "$cache/apt-download.log"; exit 1; }
# The closure as apt resolves it: "name[:arch] version" a line.
private_apt install -s -y --no-install-recommends $packages 2>/dev/null \
    | awk '/^Inst / {print $2, $3}' | tr -d '()[]' > "$cache/closure.txt"
echo "build-image: $(wc -l < "$cache/closure.txt") packages downloaded in $(seconds_since "$t") s"

# The root filesystem: every package of the closure unpacked (no maintainer
# scripts run), then what those scripts and a booted system would provide.
t=$(us)
work="$cache/build-$key"
rm -rf "$work"
mkdir -p "$work"
root="$work/rootfs"
mkdir -p "$root"
host_arch=$(dpkg --print-architecture)
while read -r name version; do
    pkg=${name%%:*}
    arch=${name#*:}
    [ "$arch" != "$name" ] || arch=$host_arch
    deb=""
    # apt names the files with ':' in the version encoded as %3a.
    for candidate in "$apt_dir/archives/${pkg}_${version/:/%3a}_"{"$arch",all}.deb; do
        if [ -f "$candidate" ]; then deb=$candidate; fi
    done
    [ -n "$deb" ] || { echo "build-image: no .deb for $name $version" >&2; exit 1; }
    dpkg-deb -x "$deb" "$root"
done < "$cache/closure.txt"
rm -rf "$root"/usr/share/{doc,man,locale,info}
# Xvfb draws without GL acceleration: Mesa's drivers and LLVM are dead weight.
rm -rf "$root"/usr/lib/x86_64-linux-gnu/dri "$root"/usr/lib/i386-linux-gnu/dri \
    "$root"/usr/lib/*-linux-gnu/libLLVM-*.so* "$root"/usr/lib/*-linux-gnu/libz3.so*
mkdir -p "$root"/{proc,sys,dev,tmp,run,root,payload,bb}
busybox=$(command -v busybox)
cp "$busybox" "$root/bb/busybox"
for applet in $("$busybox" --list); do [ -e "$root/bb/$applet" ] || ln -s busybox "$root/bb/$applet"; done
[ -e "$root/bin/sh" ] || ln -s /bb/busybox "$root/bin/sh"
ln -sf wine-stable "$root/usr/bin/wine"
ln -sf wineserver-stable "$root/usr/bin/wineserver"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\n' > "$root/etc/group"
ldconfig -r "$root"
# libwine's postinst: zlib1.dll of the MinGW zlib package, marked as a Wine
# builtin so that Wine loads it as one of its own.
for arch in i686 x86_64; do
    winearch=$arch
    if [ $arch = i686 ]; then winearch=i386; fi
    in="$root/usr/$arch-w64-mingw32/lib/zlib1.dll"
    [ -f "$in" ] || continue
    out="$root/usr/lib/i386-linux-gnu/wine/$winearch-windows/zlib1.dll"
    mkdir -p "$(dirname "$out")"
    { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } > "$out"
done
echo "build-image: root filesystem $(du -sh "$root" | cut -f1) in $(seconds_since "$t") s"

make_image() {  # make_image HEADROOM_MB: rootfs -> work/root.ext4, sparse
    local kb
    kb=$(du -sk "$root" | cut -f1)
    kb=$((kb + kb / 10 + $1 * 1024))
    rm -f "$work/root.ext4"
    mke2fs -q -t ext4 -O ^has_journal -L wine32 -d "$root" "$work/root.ext4" "${kb}k"
}

# The prefix: wineboot in a writable boot of the image, on the image's own
# file system, so that Wine can hardlink its builtin DLLs into it.
t=$(us)
make_image 1024
mkdir -p "$work/payload"
cp "$here/guest/make-prefix.sh" "$work/payload/start"
cp "$here/guest/prefix.reg" "$work/payload/"
"$here/build-initramfs.sh" "$work/initramfs.cpio" "$kernel_dir" "$work/payload"
timeout 900 qemu-system-x86_64 -m 2048 -smp 2 -display none -monitor none -no-reboot \
    -kernel "$kernel_dir/vmlinux" -initrd "$work/initramfs.cpio" \
    -drive "file=$work/root.ext4,if=virtio,format=raw" \
    -serial stdio -append "console=ttyS0 quiet panic=-1" < /dev/null > "$work/make-prefix.log" 2>&1 || true
if ! grep -q "WINE32 prefix made" "$work/make-prefix.log"; then
    tail -30 "$work/make-prefix.log" | tr -d '\r'
    echo "build-image: the guest did not make the prefix (log: $work/make-prefix.log)" >&2
    exit 1
fi
echo "build-image: prefix made in $(seconds_since "$t") s"

# The prefix back out of the image; its copies of the builtin DLLs become
# hardlinks to Wine's own files (about 600 MB otherwise).
t=$(us)
rm -rf "$work/out"
mkdir -p "$work/out"
debugfs -R "rdump /wp $work/out" "$work/root.ext4" > /dev/null 2>&1
[ -d "$work/out/wp/drive_c" ] || { echo "build-image: no prefix in the image" >&2; exit 1; }
mv "$work/out/wp" "$root/wp"
declare -A builtin
for dir in "$root"/usr/lib/i386-linux-gnu/wine/{i386-windows,x86_64-windows}; do
    [ -d "$dir" ] || continue
    for f in "$dir"/*; do
        if [ -z "${builtin[${f##*/}]:-}" ]; then builtin[${f##*/}]=$f; fi
    done
done
while IFS= read -r -d '' f; do
    b=${builtin[${f##*/}]:-}
    if [ -n "$b" ] && cmp -s "$f" "$b"; then ln -f "$b" "$f"; fi
done < <(find "$root/wp" -type f -print0)
make_image 256
echo "build-image: prefix deduplicated, image built in $(seconds_since "$t") s"

mkdir -p "$image_dir"
mv "$work/root.ext4" "$image_dir/root.ext4"
cp "$work/make-prefix.log" "$image_dir/"
echo "key $key built $(date -u +%FT%TZ) in $(seconds_since "$t_all") s" > "$image_dir/complete"
rm -rf "$work"
echo "build-image: image $key: $(du -h --apparent-size "$image_dir/root.ext4" | cut -f1) apparent," \
    "$(du -h "$image_dir/root.ext4" | cut -f1) on disk, built in $(seconds_since "$t_all") s"
echo "$image_dir/root.ext4"
