#pragma once

#include <cstddef>
#include <string_view>

#include "device/hid_bus.h"

namespace updater {

enum class OpenStatus {
    kNoInterface,  // no interface at that index: a scan is over
    kNotWanted,    // its enumerated ids fail the caller's filter; not opened
    kCannotOpen,   // present but not openable for reading and writing
    kOpened,
};

struct OpenResult {
    OpenStatus status = OpenStatus::kNoInterface;
    HidDeviceHandle handle;
    HidInterfaceInfo info;  // the interface's path (owned here) and enumerated ids
    OpenError error = OpenError::kNone;
};

// Opens the index-th present HID interface for reading and writing. An
// interface whose ids the enumeration already tells and that `wanted` does
// not admit is not opened at all, nor one at another path than `onlyPath`
// when that is given.
OpenResult OpenHidInterface(HidBus& bus, std::size_t index, const HidIdSet& wanted = {},
                            std::string_view onlyPath = {});

}  // namespace updater
