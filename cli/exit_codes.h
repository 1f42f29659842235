// Exit statuses of the command-line programs beside the update's own, which
// its results give (update/update_result.h); each command lists its
// statuses in --help.
#pragma once

#include "update/update_result.h"

namespace updater::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
// --help or --version could not write its text.
inline constexpr int kExitTextNotWritten = 1;
// `list` that finds nothing ends as an update that finds nothing.
inline constexpr int kExitNoDevice = 3;

static_assert(RowOf(UpdateResult::kVerified).exitStatus == kExitOk);
static_assert(RowOf(UpdateResult::kNoDevice).exitStatus == kExitNoDevice);
// Several bootloaders and none chosen: the command line did not say enough.
static_assert(RowOf(UpdateResult::kDeviceNotChosen).exitStatus == kExitUsage);

}  // namespace updater::cli
