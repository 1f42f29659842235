// What the programs say on standard error around a run, apart from the
// device's own messages.
#pragma once

#include <ostream>
#include <string>

#include "cli/cli_options.h"
#include "cli/product.h"
#include "emulated/emulated_device.h"

namespace updater::cli {

// Said once when a search waits: what is awaited and for how long, e.g.
// "Waiting up to 30 s for the gamepad in its bootloader (USB id 0079:1836).\n".
std::string WaitingNotice(const std::string& productName, double seconds, bool orRunningItsFirmware);

// One line per --fault that the emulated device never reached, e.g.
// "Note: --fault write:9999 did not fire in this run.\n"; empty when all fired.
std::string UnfiredFaultsNotice(const EmulatedDevice& device);

// After the run, without changing its exit status: faults that did not
// fire, a trace that could not be written, output that was lost (a closed
// pipe, a full disk). `device` is the emulated device, if one was used.
void ReportAfterRun(const ProgramInfo& program, const Options& options, const EmulatedDevice* device,
                    std::ostream& err);

// Flushes standard output; true when something written to it was lost.
bool StandardOutputFailed();

// A reader that goes away (`| head`) must not end an update half-way:
// writes to it fail instead, and ReportAfterRun tells.
void IgnoreBrokenPipes();

}  // namespace updater::cli
