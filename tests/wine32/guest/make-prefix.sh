#!/bin/sh
# The guest's start when the image is built: makes the 32-bit Wine prefix
# at /wp on the image itself (the host boots it writable this once) with
# the settings of prefix.reg, then powers off.
export PATH=/usr/bin:/bin:/usr/sbin:/sbin:/bb
export HOME=/root USER=root WINEARCH=win32 WINEPREFIX=/wp WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /root
mount -t tmpfs tmpfs /run
mkdir -p /dev/shm /dev/pts /tmp/.X11-unix
mount -t tmpfs tmpfs /dev/shm
mount -t devpts devpts /dev/pts
chmod 1777 /tmp /tmp/.X11-unix
say() { read -r up _ < /proc/uptime; echo "WINE32[${up} s] $*"; }
# Xvfb first, as in the test runs: Wine then sets the prefix up with its X11 driver.
Xvfb :0 -screen 0 800x600x24 -nolisten tcp > /tmp/xvfb.log 2>&1 &
i=0
while [ ! -S /tmp/.X11-unix/X0 ] && [ $i -lt 300 ]; do usleep 50000; i=$((i + 1)); done
export DISPLAY=:0
say "making the prefix"
wine wineboot --init > /tmp/wineboot.log 2>&1
say "wineboot: exit $?"
wine regedit /S 'Z:\payload\prefix.reg'
say "regedit: exit $?"
wineserver -w
tail -5 /tmp/wineboot.log
if grep -q DisableUdevd /wp/system.reg 2> /dev/null; then say "WINE32 prefix made ($(du -sh /wp | cut -f1))"; fi
sync
poweroff -f
