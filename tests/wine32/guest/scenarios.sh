# The guest's part of each setup: which programs run under 32-bit Wine, in
# order. The host (check.py) knows what each must have done. Sourced by
# start, which provides run, dos and say.

# Waits until the receiver's program sees N HID interfaces (Wine's own two
# and the USB devices the host attached): Wine's HID bus adds them in the
# moments after its session starts. What these scans exchange with the
# devices is traced too (wait_hid.trace), for the comparison with the
# devices' own traces.
wait_hid() {
    want=$1
    i=0
    while [ $i -lt 40 ]; do
        seen=$(wine /payload/bin/receiver_updater_cli.exe list --all --trace "$(dos /tmp/wait.trace)" 2> /dev/null \
            | tr -d '\r' | sed -n 's/^HID interfaces examined: //p')
        cat /tmp/wait.trace >> /tmp/out/wait_hid.trace 2> /dev/null
        [ "${seen:-0}" -ge "$want" ] && break
        usleep 250000
        i=$((i + 1))
    done
    echo "hid_interfaces $want ${seen:-0}" >> /tmp/out/waits
    say "HID interfaces seen by the program: ${seen:-0} of $want"
}

# Both command-line programs and both dialog programs, no USB device.
setup_programs() {
    wait_hid 2
    run receiver_version receiver_updater_cli --version
    run gamepad_version gamepad_updater_cli --version
    run receiver_list receiver_updater_cli list --all --json
    run gamepad_list gamepad_updater_cli list --all --json
    run receiver_emulated receiver_updater_cli update --emulate --json --trace "$(dos /tmp/out/receiver_emulated.trace)"
    run receiver_emulated_app receiver_updater_cli update --emulate-app --json \
        --trace "$(dos /tmp/out/receiver_emulated_app.trace)"
    run gamepad_emulated gamepad_updater_cli update --emulate --json --trace "$(dos /tmp/out/gamepad_emulated.trace)"
    run adapters win32_adapter_checks
    for product in receiver gamepad; do
        run "resources_$product" dialog_probe resources $product "$(dos /payload/bin/${product}_updater.exe)"
        run "window_$product" dialog_probe window $product "$(dos /payload/bin/${product}_updater.exe)" \
            "$(dos /tmp/out/${product}_updater)"
    done
}

# Through Wine's HID stack to the USB devices the host attached.

# The gamepad's bootloader: the receiver's program leaves it alone, the
# gamepad's program updates it.
setup_gamepad_boot() {
    wait_hid 3
    run list_all gamepad_updater_cli list --all --json --trace "$(dos /tmp/out/list_all.trace)"
    run receiver_refuses receiver_updater_cli update --trace "$(dos /tmp/out/receiver_refuses.trace)"
    run gamepad_update gamepad_updater_cli update --json --trace "$(dos /tmp/out/gamepad_update.trace)"
}

# The receiver's bootloader with a foreign vendor-page device beside it.
setup_receiver_boot() {
    wait_hid 4
    run list_all receiver_updater_cli list --all --json --trace "$(dos /tmp/out/list_all.trace)"
    run receiver_update receiver_updater_cli update --json --trace "$(dos /tmp/out/receiver_update.trace)"
}

# The receiver running its firmware: the program asks it into its
# bootloader with indexed string requests (HidD_GetIndexedString). This
# setup's session runs with Wine's error and fixme messages on, so that
# what its HID drivers did with the requests is on record.
setup_receiver_app() {
    wait_hid 3
    run list_all receiver_updater_cli list --all --json --trace "$(dos /tmp/out/list_all.trace)"
    run receiver_update receiver_updater_cli update --wait 4 --json --trace "$(dos /tmp/out/receiver_update.trace)"
    grep -i "ioctl\|string\|hid" /tmp/out/wineboot.log /tmp/out/receiver_update.stderr | sort | uniq -c \
        | head -40 > /tmp/out/string_calls.log
}

# The installer, silently for this user, into a folder the user picks
# (/D=), then once more without one: the second run finds that folder and
# upgrades the copy there. The installed programs, their Start-menu
# shortcuts and uninstall entry, then the uninstaller, after which nothing
# of them may be left.
setup_installer() {
    start_menu="/wp/drive_c/users/root/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    snapshot() {  # snapshot NAME: the prefix's files and the uninstall entries
        (cd /wp/drive_c && find . -path ./windows -prune -o -print | sort) > /tmp/out/files_$1.txt
        wine reg query "$uninstall_key" /s 2> /dev/null | tr -d '\r' > /tmp/out/uninstall_$1.txt
    }
    # The user's own folder of tools, into which they pick a new one.
    mkdir -p /wp/drive_c/Tools
    snapshot before
    # shellcheck disable=SC2046  # the installer's options, one a word
    run install installer $(cat /payload/installer_args) '/D=C:\Tools\CU'
    run install_again installer $(cat /payload/installer_args)
    snapshot installed
    find "$start_menu" -name '*.lnk' > /tmp/out/shortcuts.txt 2> /dev/null
    for product in receiver gamepad; do
        # Every copy: there must be one, in the folder picked.
        find /wp/drive_c -name "${product}_updater_cli.exe" -not -path '*/windows/*' |
            sed "s|^/wp/drive_c/|$product |" >> /tmp/out/installed_copies.txt
        cli=$(find /wp/drive_c -name "${product}_updater_cli.exe" -not -path '*/windows/*' | head -1)
        echo "$product ${cli#/wp/drive_c/}" >> /tmp/out/installed_programs.txt
        if [ -n "$cli" ]; then
            run installed_${product}_version "$cli" --version
            run installed_${product}_emulated "$cli" update --emulate --json
        fi
    done
    # As if a newer version were installed: this older one refuses silently
    # and leaves the copy as it was.
    key=$(grep -i '\\Uninstall\\controller-updater' /tmp/out/uninstall_installed.txt | head -1)
    wine reg add "$key" /v Version /d 99.0.0.0 /f > /dev/null 2>&1
    run install_older installer /S
    find /wp/drive_c -name '*_updater_cli.exe' -not -path '*/windows/*' | sort > /tmp/out/copies_after_older.txt
    uninstaller=$(sed -n 's/^ *UninstallString *REG_SZ *//p' /tmp/out/uninstall_installed.txt | head -1)
    if [ -n "$uninstaller" ]; then
        # The uninstaller copies itself to the temporary folder, starts the
        # copy and returns: every Windows process started since is waited for.
        exe=$(printf '%s\n' "$uninstaller" | sed 's/^"\([^"]*\)".*/\1/')
        unix_exe="/wp/drive_c/$(printf '%s\n' "${exe#[Cc]:\\}" | tr '\\' /)"
        ls -d /proc/[0-9]* > /tmp/pids_before
        run uninstall "$unix_exe" /S
        i=0
        while [ $i -lt 480 ]; do
            started=""
            for p in /proc/[0-9]*; do
                grep -qx "$p" /tmp/pids_before && continue
                grep -qsa '\.exe' "$p/cmdline" && started="$started $(tr '\0' ' ' < "$p/cmdline")"
            done
            [ -z "$started" ] && break
            usleep 250000
            i=$((i + 1))
        done
        say "uninstaller's processes ended after $((i / 4)) s${started:+; still running:$started}"
    fi
    snapshot after
}
