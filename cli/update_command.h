// `update` (the default command): find the device, flash the packaged
// firmware and verify it.
#pragma once

#include "cli/command.h"

namespace updater::cli {

Command UpdateCommand();

}  // namespace updater::cli
