// Which of the product's bootloaders are present, for a front end that lets
// the user choose among several instead of taking the first found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "device/bootloader_link.h"
#include "device/device_scan.h"

namespace updater {

struct PresentBootloader {
    std::string path;
    std::uint32_t release = 0;  // as the bootloader reported it
    std::string location = {};  // where it is plugged in; empty when unknown
};

// Asks every bootloader present for its identity, once each, and returns
// those of the product with `identityByte` in the bus's order. When there is
// exactly one, it is left open in the link, as FindBootloaderDevice leaves
// it, so an update goes on with it without asking again; otherwise the link
// is closed. `everyInterface`: also examine the interfaces that are no
// bootloader (listed in `report`, never opened). A stop ends it with nothing.
std::vector<PresentBootloader> FindEveryBootloader(BootloaderLink& link, std::uint8_t identityByte,
                                                   const StopSignal* stop, ScanReport* report,
                                                   bool everyInterface = false);

// The bootloader of the product that `name` names alone (its node path, or
// its location wherever its node is now): no other interface is opened. Leaves it open in the link and returns its release, or nothing
// with the link closed (absent, or not the product's: then in `report`'s
// refused).
std::optional<std::uint32_t> OpenBootloaderAt(BootloaderLink& link, std::uint8_t identityByte,
                                              const std::string& name, const StopSignal* stop, ScanReport* report);

}  // namespace updater
