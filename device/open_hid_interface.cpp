#include "device/open_hid_interface.h"

namespace updater {

OpenResult OpenHidInterface(HidBus& bus, std::size_t index,
                            const std::function<bool(HidIds)>* idsWanted) {
    OpenResult result;
    auto info = bus.InterfaceAt(index);
    if (!info) return result;
    result.info = std::move(*info);
    if (idsWanted && result.info.ids && !(*idsWanted)(*result.info.ids)) {
        result.status = OpenStatus::kNotWanted;
        return result;
    }
    result.handle = bus.Open(result.info, result.error);
    result.status = result.handle ? OpenStatus::kOpened : OpenStatus::kCannotOpen;
    return result;
}

}  // namespace updater
