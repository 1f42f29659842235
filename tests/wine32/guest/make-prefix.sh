#!/bin/sh
# The guest's start when the image is built: makes the 32-bit Wine prefix
# at /wp on the image itself (the host boots it writable this once) with
# the settings of prefix.reg, then powers off.
. /payload/common.sh
say "making the prefix"
start_display
wine wineboot --init > /tmp/wineboot.log 2>&1
say "wineboot: exit $?"
wine regedit /S 'Z:\payload\prefix.reg'
say "regedit: exit $?"
wineserver -w
tail -5 /tmp/wineboot.log
[ -f /wp/system.reg ] && grep -q DisableUdevd /wp/system.reg && say "WINE32 prefix made ($(du -sh /wp | cut -f1))"
sync
poweroff -f
