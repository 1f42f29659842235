// update --all's receivers running their firmware: each asked into its
// bootloader and followed to it, as a single update follows one.
#pragma once

#include <memory>
#include <vector>

#include "cli/command.h"
#include "cli/device_run.h"
#include "common/keep_awake.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"

namespace updater::cli {

// One after another (an interruption knows of one switch at a time); their
// bootloaders, as they appear at their places, join `devices`, and so do
// those another program holds (busy) and those whose bootloader did not
// appear. `switchHold` keeps the machine on from the first request.
// `sampleRefused`: a real one was left alone, as sample firmware may not change it.
// The links made for them are on `bus`.
void SwitchEveryReceiver(CommandRun& run, HidBus& bus, KeepAwake& keepAwake, std::unique_ptr<AwakeHold>& switchHold,
                         std::vector<DeviceRun>& devices, ScanReport& report, bool& sampleRefused);

}  // namespace updater::cli
