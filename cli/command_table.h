// The commands of the *_updater_cli programs, the default one first.
#pragma once

#include <span>

#include "cli/command.h"

namespace updater::cli {

std::span<const Command> Commands();

}  // namespace updater::cli
