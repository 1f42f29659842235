// What only the tests' build of the command-line programs reads: an
// emulated bus of several devices of the product, made to look real if
// asked, and where their own wire traces go, to show which of them a run
// changed. The shipped programs have none of it.
//
//   UPDATER_TEST_EMULATED_DEVICES: how many emulated devices the bus holds,
//     1 to 9 (1 when unset or anything else), the i-th (from 0) plugged in
//     at usb:0-<i+1>.
//   UPDATER_TEST_EMULATED_TRACES: a folder; each device's own trace goes to
//     emulated-<i>.trace there. Nothing when unset.
//   UPDATER_TEST_EMULATED_LOOKS_REAL=1: the devices present themselves as
//     real ones.
//   UPDATER_TEST_EMULATED_HELD: devices another program holds, separated by
//     ';', each "DEVICE PROGRAM PROCESS [FREE_MS]": the device's place (0 is
//     the first), the holder's program name and process id ('-' for one the
//     system would not tell), and the emulated time after which it lets go
//     (never when left out). "0 receiver_updater 4711", "1 - - 2000".
//   UPDATER_TEST_EMULATED_REPLUGGED=1: before the run the devices were
//     replugged into their own ports in the other order: each keeps its
//     place (usb:0-<i+1>), the nodes go the other way round.
#pragma once

#include "cli/product.h"

namespace updater::testing {

cli::EmulatedBusSeam EmulatedBusSeamFromEnvironment();

}  // namespace updater::testing
