// A failed hidraw transfer as a device error: its kind from errno and from
// whether the device node is still there, with the system's code and text.
#pragma once

#include <optional>
#include <string>

#include "common/device_error.h"

namespace updater {

// `errnoCode` 0: the call failed without saying why (a read that got
// nothing in time is that, with no text). `nodePresent`: the device node
// still exists; a vanished node means the device was removed, whatever
// errno said.
DeviceError HidrawError(int errnoCode, std::optional<std::string> text, bool nodePresent);

// hidapi's error text (a wide string) as UTF-8; nothing for null.
std::optional<std::string> Utf8FromWide(const wchar_t* text);

}  // namespace updater
