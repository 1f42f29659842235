#!/usr/bin/env bash
# Smoke test of the x86-64 Windows programs under wine64 on Xvfb, in a fresh
# Wine prefix: the adapters on the real calls, the command-line scan of
# Wine's own HID interfaces, an update of the emulated device by the Windows
# build and its record in the update history, and each dialog program's
# resources, window, system menu, About box and close, and an update in the
# gamepad's dialog on an emulated gamepad that is closed with its success box
# open, and its record; the gamepad held by another program, shown in use
# and taken once free; what a screen reader reads of each control, a walk
# with the keyboard alone, and each dialog at 100, 125, 150 and 200 %. Leaves
# screenshots, logs and the emulated gamepad's wire traces in OUT_DIR.
# Usage: run-wine-smoke.sh BIN_DIR CHECKS_DIR OUT_DIR   (exit 77: skipped)
set -uo pipefail
bin=$(realpath "$1")
checks=$(realpath "$2")
out="$3"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ] || [ ! -x "$wineserver" ] || ! command -v Xvfb >/dev/null; then
    echo "wine64 or Xvfb is not installed: skipped"
    exit 77
fi
mkdir -p "$out"
out=$(realpath "$out")
rm -rf "$out/prefix" "$out"/*.png "$out"/*.log "$out"/*.txt "$out"/*.json

export WINEPREFIX="$out/prefix" WINESERVER="$wineserver" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
start=$SECONDS

# A display of our own; the server picks a free number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" </dev/null >"$out/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$out/display")"

failed=0
passed=0
step() {  # step NAME COMMAND...: runs it, logs its output, tallies it
    local name=$1 t=$SECONDS
    shift
    if "$@" >"$out/$name.log" 2>&1; then
        passed=$((passed + 1))
        echo "== $name: ok ($((SECONDS - t)) s)"
    else
        failed=$((failed + 1))
        echo "== $name: FAILED ($((SECONDS - t)) s)"
        cat "$out/$name.log"
    fi
}
dos() {  # the Windows path of a file here (Wine's Z: drive is /)
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

# Started alone with its output away, so that no Wine process holds the
# test runner's pipes; persistent until the cleanup.
"$wineserver" -p </dev/null >/dev/null 2>&1
step prefix "$wine" wineboot --init
# Programs on a Wine desktop window: Wine draws their frames and captions
# (Xvfb has no window manager), and a closing window need not wait for a
# window manager to withdraw it; as large as the screen, for the dialogs at
# 200 %. It takes effect at the next start.
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"="Default"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="1024x768"\n' >"$out/desktop.reg"
step desktop "$wine" regedit /S "$(dos "$out/desktop.reg")"
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
"$wineserver" -p </dev/null >/dev/null 2>&1

step adapters "$wine" "$(dos "$checks/win32_adapter_checks.exe")"

# The command-line scan through SetupDi: Wine's two HID interfaces (vendor
# 845e) are examined, their ids known from their paths, so neither is opened
# for use. Wine adds them in the moments after the prefix starts, so the
# count is waited for.
cli_list() {
    local product=$1 output
    for _ in $(seq 20); do
        output=$("$wine" "$bin/${product}_updater_cli.exe" list --all 2>&1 | tr -d '\r')
        echo "$output" | grep -q "HID interfaces examined: 2" && break
        sleep 0.5
    done
    echo "$output"
    echo "$output" | grep -q "^No $product bootloader is present" &&
        echo "$output" | grep -q "^HID interfaces examined: 2$" &&
        [ "$(echo "$output" | grep -c '  845e:[0-9a-f]\{4\}  not opened$')" -eq 2 ]
}
step cli-list-receiver cli_list receiver
step cli-list-gamepad cli_list gamepad

# A whole update by the Windows build of the core, against the built-in
# emulated device; the receiver's starts in application mode.
emulated_update() {
    local status
    "$wine" "$bin/$1_updater_cli.exe" "$2" >"$out/$1-emulated.txt" 2>&1
    status=$?
    tr -d '\r' <"$out/$1-emulated.txt"
    [ "$status" -eq 0 ] && tr -d '\r' <"$out/$1-emulated.txt" | grep -q '^Update and Verify OK!$'
}
step emulated-update-receiver emulated_update receiver --emulate-app
step emulated-update-gamepad emulated_update gamepad --emulate

# The update history under %LOCALAPPDATA%, as Wine's environment names it:
# `history --json` shows the product's records; PROGRAM's newest is a
# verified update of the emulated device.
history_file() {
    local local_app_data
    local_app_data=$("$wine" cmd /c echo %LOCALAPPDATA% | tr -d '\r')
    "$wine" winepath -u "$local_app_data\\Controller Updater\\history.jsonl" | tr -d '\r'
}
recorded() {
    local product=$1 program=$2 file
    file=$(history_file)
    echo "history file: $file"
    [ -f "$file" ] || return 1
    "$wine" "$bin/${product}_updater_cli.exe" history --json 2>&1 | tr -d '\r' >"$out/history-$program.json"
    cat "$out/history-$program.json"
    python3 - "$out/history-$program.json" "$program" <<'PY'
import json, sys
shown = json.load(open(sys.argv[1]))
mine = [entry for entry in shown["entries"] if entry["program"] == sys.argv[2]]
assert shown["exit_status"] == 0 and shown["skipped"] == 0, shown
assert mine, "no record of " + sys.argv[2]
newest = mine[-1]
assert newest["result"] == "verified" and newest["finish_sent"] and newest["emulated"], newest
PY
}
step history-cli recorded gamepad gamepad_updater_cli

for product in receiver gamepad; do
    exe=$(dos "$bin/${product}_updater.exe")
    step "resources-$product" "$wine" "$(dos "$checks/dialog_probe.exe")" resources "$product" "$exe"
    step "cli-version-$product" "$wine" "$(dos "$checks/dialog_probe.exe")" cli-version "$product" \
        "$(dos "$bin/${product}_updater_cli.exe")"
    step "window-$product" "$wine" "$(dos "$checks/dialog_probe.exe")" window "$product" "$exe" \
        "$(dos "$out/${product}_updater")"
    grep -h "closed on WM_CLOSE" "$out/window-$product.log" | tr -d '\r'
done

# The gamepad's dialog on an emulated gamepad: Enter on the focused Update
# runs the update, and WM_CLOSE with the success box open still lets the
# finish command out and ends the process.
step update-and-close "$wine" "$(dos "$checks/dialog_probe.exe")" update gamepad \
    "$(dos "$checks/dialog_demo.exe")" "$(dos "$out/dialog_demo-trace.txt")" "$(dos "$out/dialog_demo")"
grep -h "closed on WM_CLOSE" "$out/update-and-close.log" | tr -d '\r'
step history-dialog recorded gamepad dialog_demo

# The same dialog slowed: WM_CLOSE and the end of the session during an
# update, and Enter once Update is disabled again.
step closes "$wine" "$(dos "$checks/dialog_probe.exe")" closes gamepad \
    "$(dos "$checks/dialog_demo.exe")" "$(dos "$out/dialog_demo")"

# Three emulated gamepads: listed, each named, all updated at one Enter,
# the result box naming each; every one's trace holds its finish. Then the
# second one's line chosen with the arrows: that device alone is updated.
step several "$wine" "$(dos "$checks/dialog_probe.exe")" several gamepad \
    "$(dos "$checks/dialog_demo.exe")" "$(dos "$out/dialog_demo-several.txt")" "$(dos "$out/dialog_demo")"

# The keyboard alone: Tab order, F1, Enter on Update, Enter on the result
# box, Escape.
step keyboard "$wine" "$(dos "$checks/dialog_probe.exe")" keyboard gamepad \
    "$(dos "$checks/dialog_demo.exe")" "$(dos "$out/dialog_demo-keyboard.txt")"

# The gamepad held by another program: shown in use, to a screen reader too,
# nothing sent; taken once the other program has ended.
step in-use "$wine" "$(dos "$checks/dialog_probe.exe")" in-use gamepad \
    "$(dos "$checks/dialog_demo.exe")" "$(dos "$out/dialog_demo-in-use.txt")" "$(dos "$out/dialog_demo-held")" \
    "$(dos "$out/dialog_demo")"

# Each dialog at 125, 150 and 200 % (the prefix's LogPixels, which each Wine
# process reads as it starts; the window step did 100 %): every text shows
# whole. The last LogPixels stays; nothing runs after it.
set_dpi() {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$1" >"$out/dpi.reg"
    "$wine" regedit /S "$(dos "$out/dpi.reg")"
}
for dpi in 120 144 192; do
    step "dpi-$dpi" set_dpi "$dpi"
    for product in receiver gamepad; do
        step "scale-$product-$dpi" "$wine" "$(dos "$checks/dialog_probe.exe")" scale "$product" \
            "$(dos "$bin/${product}_updater.exe")" "$dpi" "$(dos "$out/${product}_updater")"
    done
done

echo "Screenshots: $(ls "$out"/*.png 2>/dev/null | tr '\n' ' ')"
echo "Wine smoke test: $((SECONDS - start)) s"
echo "wine_smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
