/*
 * Looks up one interface by index, filters it by ids and path, and opens it if it passes; the
 * status tells a scan whether to stop or go on.
 */
#include "device/open_hid_interface.h"

namespace updater {

OpenResult OpenHidInterface(HidBus& bus, std::size_t index, const HidIdSet& wanted, std::string_view onlyPath) {
    OpenResult result;
    auto info = bus.InterfaceAt(index);
    if (!info) return result;
    result.info = std::move(*info);
    // Ids the enumeration could not tell pass this filter, so the caller must check them through
    // the open handle.
    if ((result.info.ids && !wanted.Admits(*result.info.ids)) || (!onlyPath.empty() && result.info.path != onlyPath)) {
        result.status = OpenStatus::kNotWanted;
        return result;
    }
    result.handle = bus.Open(result.info, result.error);
    result.status = result.handle ? OpenStatus::kOpened : OpenStatus::kCannotOpen;
    return result;
}

}  // namespace updater
