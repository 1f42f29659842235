#include "app/device_in_use.h"

#include <vector>

#include "device/bootloader_protocol.h"

namespace updater {

HidIdSet OurDeviceIds(const ApplicationModeSwitch* applicationMode) {
    std::vector<HidIds> ids{kBootloaderIds};
    if (applicationMode) {
        const HidIdSet running = applicationMode->ApplicationModeIds();
        ids.insert(ids.end(), running.Ids().begin(), running.Ids().end());
    }
    return HidIdSet(std::span<const HidIds>(ids));
}

std::optional<ScanReport::Unopened> FirstInUse(const ScanReport& report, const HidIdSet& ours) {
    for (const auto& unopened : report.unopened) {
        const bool oursById = unopened.ids && ours.Contains(*unopened.ids);
        // Locked, as the command line tells it too; or one of ours held
        // exclusively by whatever the system did not name.
        if (LockedByAnotherProgram(unopened.error) && (!unopened.ids || oursById)) return unopened;
        if (unopened.error.kind == OpenErrorKind::kBusy && oursById) return unopened;
    }
    return std::nullopt;
}

std::string InUseText(const std::optional<DeviceHolder>& holder) {
    const bool named = holder && holder->program;
    std::string text = "In use by " + (named ? *holder->program : std::string("another program"));
    if (holder && holder->process) text += ", process " + std::to_string(*holder->process);
    return text;
}

void InUseStatus::AfterPass(const ScanReport& report, const HidIdSet& ours) {
    const auto inUse = FirstInUse(report, ours);
    std::string text = inUse ? InUseText(inUse->error.holder) : std::string();
    if (text == m_shown) return;
    if (m_shown.empty()) {
        // Nothing is held while it shows: no release, and nothing to press.
        m_view.SetFieldText(DialogField::kDeviceVersion, "");
        m_view.EnableUpdateButton(false);
    }
    m_view.SetFieldText(DialogField::kDevice, text);
    m_shown = std::move(text);
}

}  // namespace updater
