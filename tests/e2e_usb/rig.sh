# shellcheck shell=bash
# Shared by the run.sh of the end-to-end and the wine32 rigs (sourced): time
# stamps, the USB fronts that play the emulated devices behind QEMU's
# usb-redir, and what a boot shows when it has ended.

# Microseconds of wall time; seconds since such a stamp.
us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }
seconds_since() { local d=$(( $(us) - $1 )); printf '%d.%03d' $((d / 1000000)) $(((d / 1000) % 1000)); }

# start_fronts FRONT DIR OPTIONS...: starts the usb_front FRONT once per
# OPTIONS (one word holding a list of options), with its socket, trace and
# log as DIR/front<i>.*, and waits for the sockets. Sets FRONT_PIDS, and
# REDIR_ARGS: QEMU's options attaching them to the controller xhci.
start_fronts() {
    local front=$1 dir=$2 i n
    shift 2
    local options=("$@")
    FRONT_PIDS=()
    REDIR_ARGS=()
    for i in "${!options[@]}"; do
        # shellcheck disable=SC2086  # each entry is a list of options
        "$front" --socket "$dir/front$i.sock" --trace "$dir/front$i.trace" ${options[$i]} 2> "$dir/front$i.log" &
        FRONT_PIDS+=($!)
        REDIR_ARGS+=(-chardev "socket,id=redir$i,path=$dir/front$i.sock" -device "usb-redir,chardev=redir$i,bus=xhci.0")
    done
    for i in "${!options[@]}"; do
        n=0
        while [ ! -S "$dir/front$i.sock" ] && [ $n -lt 250 ]; do sleep 0.02; n=$((n + 1)); done
    done
}

# stop_fronts: after QEMU has ended, gives each front of start_fronts 5 s to
# end on its own (it writes its summary when the guest lets go), then stops it.
stop_fronts() {
    local pid n
    for pid in "${FRONT_PIDS[@]}"; do
        n=0
        while kill -0 "$pid" 2> /dev/null && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
}

# end_boot NAME DIR STATUS MARKER: after QEMU's end with STATUS, stops the
# fronts, then shows the guest's MARKER lines from DIR/console.log, the
# console's end when QEMU failed, and the fronts' logs.
end_boot() {
    local name=$1 dir=$2 status=$3 marker=$4
    stop_fronts
    grep -a "^$marker" "$dir/console.log" | tr -d '\r' | sed "s/^/  [$name] /" || true
    if [ "$status" -ne 0 ]; then
        echo "  [$name] QEMU ended with status $status; console:"
        tail -40 "$dir/console.log" | tr -d '\r' | sed "s/^/    /"
    fi
    cat "$dir"/front*.log 2> /dev/null | sed "s/^/  [$name] /" || true
}
