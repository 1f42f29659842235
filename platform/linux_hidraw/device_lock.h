// The exclusive flock every lock of a device is: taken without waiting, and
// when another open of the file has it, refused as busy with its holder.
#pragma once

#include <string>

#include "device/hid_bus.h"

namespace updater {

// Locks the file open as `fd`. False with `error` kBusy, the system's code
// and text and the holder (looked up under `procRoot`) when it is locked
// elsewhere, or kOther when flock itself fails. `fd` stays open either way.
bool LockExclusive(int fd, const std::string& procRoot, OpenError& error);

// A lock's file that could not be opened: not the device's fault, nor the
// user's permission to open devices.
OpenError LockOpenError(int errnoCode);

}  // namespace updater
