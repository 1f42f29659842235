# Sourced by the guest's start scripts (PID 1 after switch_root into the
# Wine image): the file systems a running system has, the environment of
# every Wine process, and a clock for the console.
export PATH=/usr/bin:/bin:/usr/sbin:/sbin:/bb
export HOME=/root USER=root WINEARCH=win32 WINEPREFIX=/wp WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
mount -t tmpfs -o size=1g tmpfs /tmp
mkdir -p /dev/shm /dev/pts /tmp/.X11-unix
chmod 1777 /tmp /tmp/.X11-unix
mount -t tmpfs tmpfs /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /root
mount -t tmpfs tmpfs /run

# Milliseconds since boot (/proc/uptime has hundredths of a second).
now_ms() { read -r up _ < /proc/uptime; echo $(( ${up%.*} * 1000 + 1${up#*.} * 10 - 1000 )); }
say() { echo "WINE32[$(now_ms) ms] $*"; }

# Xvfb before the first Wine process: a Wine session started without a
# display cannot show a dialog later.
start_display() {
    mkdir -p /tmp/fb
    Xvfb :0 -screen 0 800x600x24 -fbdir /tmp/fb -nolisten tcp > /tmp/xvfb.log 2>&1 &
    i=0
    while [ ! -S /tmp/.X11-unix/X0 ] && [ $i -lt 300 ]; do usleep 50000; i=$((i + 1)); done
    [ -S /tmp/.X11-unix/X0 ] || say "Xvfb did not start: $(tail -3 /tmp/xvfb.log)"
    export DISPLAY=:0
}
