# The layer rule, stated once: each folder of the core and of the platform
# adapters, and the folders its sources may include (its own first). The
# layer targets' include roots are made from it (cmake/Layers.cmake), and the
# layers_and_names test checks every include line of these folders against
# it (tests/check_layers.cmake). Plain data, so both a configure and a
# `cmake -P` script can include it.
#
# The core, lowest first: a folder uses only folders before it.
set(UPDATER_CORE_LAYERS common firmware device update bootentry emulated history app cli)
set(UPDATER_LAYER_USES_common common)
set(UPDATER_LAYER_USES_firmware firmware common)
set(UPDATER_LAYER_USES_device device common)
set(UPDATER_LAYER_USES_update update device firmware common)
set(UPDATER_LAYER_USES_bootentry bootentry device common)
set(UPDATER_LAYER_USES_emulated emulated device firmware common)
set(UPDATER_LAYER_USES_history history update device firmware common)
set(UPDATER_LAYER_USES_app app history update bootentry device firmware common)
# The command line stands beside the dialogs, not on them. Of its folder only
# the programs' main names the receiver's bootloader entry; the library's
# root leaves bootentry/ out (cli/CMakeLists.txt).
set(UPDATER_LAYER_USES_cli cli history update bootentry emulated device firmware common)

# The platform adapters: each is the host's side of ports below it.
set(UPDATER_PLATFORM_LAYERS
  platform/linux_usb platform/linux_hidraw platform/linux_udev platform/linux_input platform/linux_logind
  platform/win32_clock platform/win32_power platform/win32_hid platform/win32_hotplug platform/win32_xinput)
set(UPDATER_LAYER_USES_platform/linux_usb platform/linux_usb common)
set(UPDATER_LAYER_USES_platform/linux_hidraw platform/linux_hidraw platform/linux_usb device common)
set(UPDATER_LAYER_USES_platform/linux_udev platform/linux_udev device common)
set(UPDATER_LAYER_USES_platform/linux_input platform/linux_input bootentry common)
set(UPDATER_LAYER_USES_platform/linux_logind platform/linux_logind common)
set(UPDATER_LAYER_USES_platform/win32_clock platform/win32_clock common)
set(UPDATER_LAYER_USES_platform/win32_power platform/win32_power common)
set(UPDATER_LAYER_USES_platform/win32_hid platform/win32_hid device common)
set(UPDATER_LAYER_USES_platform/win32_hotplug platform/win32_hotplug device common)
set(UPDATER_LAYER_USES_platform/win32_xinput platform/win32_xinput bootentry common)

# The folders an include line can climb into (the check looks at these only).
set(UPDATER_TOP_FOLDERS common firmware device update bootentry emulated history app cli platform tests bench tools)
