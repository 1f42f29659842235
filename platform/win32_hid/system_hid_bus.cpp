/*
 * Joins the HID bus logic to the Windows calls, whose ownership the bus shares.
 */
#include "device/system_hid_bus.h"

#include "platform/win32_hid/win32_hid_bus.h"
#include "platform/win32_hid/windows_hid_calls.h"

namespace updater {

std::unique_ptr<HidBus> MakeSystemHidBus() { return win32::MakeWin32HidBus(win32::MakeWindowsHidCalls()); }

}  // namespace updater
