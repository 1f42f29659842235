// The machine kept on through the thread's execution state: set while a
// hold lives, cleared after. The call goes through a seam, so a check can
// see what is asked of the system.
#pragma once

#include <memory>

#include "common/keep_awake.h"

namespace updater {

// SetThreadExecutionState's shape: the flags asked for, the previous state
// back (0 on failure).
using SetExecutionState = unsigned long (*)(unsigned long flags);

std::unique_ptr<KeepAwake> MakeExecutionStateKeepAwake(SetExecutionState set);

}  // namespace updater
