// What only the tests' build of the command-line programs reads: an
// emulated bus of several devices of the product, made to look real if
// asked, and where their own wire traces go, to show which of them a run
// changed. The shipped programs have none of it.
//
//   UPDATER_TEST_EMULATED_DEVICES: how many emulated devices the bus holds,
//     1 to 9 (1 when unset or anything else).
//   UPDATER_TEST_EMULATED_TRACES: a folder; each device's own trace goes to
//     emulated-<i>.trace there, and its flash as the run left it to
//     emulated-<i>.flash. Nothing when unset.
//   UPDATER_TEST_EMULATED_LOOKS_REAL=1: the devices present themselves as
//     real ones.
#pragma once

#include "cli/product.h"

namespace updater::testing {

cli::EmulatedBusSeam EmulatedBusSeamFromEnvironment();

}  // namespace updater::testing
