/*
 * Keeps the program's commands in one static array, built on the first call, so the returned span
 * stays valid.
 */
#include "cli/command_table.h"

#include <array>

#include "cli/history_command.h"
#include "cli/list_command.h"
#include "cli/update_command.h"

namespace updater::cli {

std::span<const Command> Commands() {
    static const std::array<Command, 3> commands{UpdateCommand(), ListCommand(), HistoryCommand()};
    return commands;
}

}  // namespace updater::cli
