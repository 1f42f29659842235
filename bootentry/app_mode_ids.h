// The USB identities under which the receiver runs its normal firmware
// (application mode). Compared from row 0 to row 14; matching
// stops at the first equal row, so a repeated row never decides a match.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "device/hid_bus.h"

namespace updater {

inline constexpr std::array<HidIds, 15> AppModeIds = {{
    {0x2F24, 0x0052},  // 0
    {0x2F24, 0x0053},  // 1
    {0x0079, 0x181C},  // 2
    {0x05AC, 0x061C},  // 3
    {0x2F24, 0x0050},  // 4
    {0x05AC, 0x061C},  // 5: repeats row 3
    {0x11C1, 0x9101},  // 6
    {0x045E, 0x028E},  // 7
    {0x11C0, 0x5500},  // 8
    {0x20BC, 0x2282},  // 9
    {0x045E, 0x028E},  // 10: repeats row 7
    {0x20BC, 0x5500},  // 11
    {0x11C1, 0x9103},  // 12
    {0x045E, 0x028E},  // 13: repeats row 7
    {0x11C0, 0x5500},  // 14: repeats row 8
}};

// The row of AppModeIds that decides a match for `ids`: the first equal
// row, or nothing when no row is equal.
constexpr std::optional<std::size_t> MatchAppModeIds(HidIds ids) {
    for (std::size_t row = 0; row < AppModeIds.size(); ++row)
        if (AppModeIds[row] == ids) return row;
    return std::nullopt;
}

}  // namespace updater
