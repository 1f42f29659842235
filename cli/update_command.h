// `update` (the default command): find the device, flash the packaged
// firmware and verify it.
#pragma once

#include <cstdint>
#include <ostream>

#include "cli/command.h"
#include "cli/update_printers.h"
#include "common/keep_awake.h"
#include "device/bootloader_link.h"
#include "update/wait_for_bootloader.h"

namespace updater::cli {

Command UpdateCommand();

// A bootloader of the product, open in its link, that has reported its release.
struct OpenBootloader {
    BootloaderLink& link;
    std::uint32_t release = 0;
    // This run asked it into its bootloader from its firmware.
    bool enteredBootloader = false;
    KeepAwake* keepAwake = nullptr;
};

// The search found nothing to update (or several, with none chosen): says
// why on standard error.
UpdateReport NothingToUpdate(const CommandRun& run, WaitResult found, const ScanReport& report);

// One device's update, from its release gate to its finish, with its
// progress to `printer` and what went wrong and what to do on `err`: the
// update of the device found, and each device of --all.
UpdateReport UpdateOpenBootloader(const CommandRun& run, const OpenBootloader& device, UpdatePrinter& printer,
                                  std::ostream& err);

}  // namespace updater::cli
