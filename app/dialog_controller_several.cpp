// The dialog with several devices of its product present: they are listed,
// Update flashes those the user's choice covers (all by default), one after
// another on the monitor's thread, and the result box names each one's
// result. With one device present nothing here changes what the dialog does.
#include <chrono>
#include <map>

#include "app/dialog_controller.h"
#include "device/bootloader_protocol.h"
#include "device/device_name.h"
#include "history/attempt_record.h"
#include "update/update_firmware.h"
#include "update/update_messages.h"

namespace updater {

namespace {

// As for one device: a keep-alive still going out finishes first.
constexpr std::uint32_t kSeveralGraceMs = 100;

// One bar over all the devices: each device's steps follow the previous
// device's range, whether that device went to its end or not.
class SeveralUpdateSink final : public UpdateSink {
public:
    SeveralUpdateSink(DialogView& view, std::size_t index, std::size_t count,
                      std::function<void(const UpdateOutcome&)> verified)
        : m_view(view), m_index(static_cast<int>(index)), m_count(static_cast<int>(count)),
          m_verified(std::move(verified)) {}

    void ProgressStarted(int range) override {
        m_view.SetProgressRange(0, range * m_count);
        m_view.SetProgressStep(1);
        m_view.SetProgressPos(range * m_index);
    }
    void ProgressStep() override { m_view.ProgressStepIt(); }
    // Not waited on: the one result box comes after the last device.
    void Verified(const UpdateOutcome& outcome) override { m_verified(outcome); }

private:
    DialogView& m_view;
    int m_index;
    int m_count;
    std::function<void(const UpdateOutcome&)> m_verified;
};

}  // namespace

void DialogController::ShowFound(const SearchFound& found) {
    switch (found.result) {
    case SearchResult::kBootloader:
        HideDeviceList();
        ShowBootloader();
        return;
    case SearchResult::kSeveral:
        ShowSeveral(found.candidates);
        return;
    default:
        if (!m_shownList) return;
        HideDeviceList();
        DeviceGone();
        return;
    }
}

bool DialogController::SearchOnWake() {
    // The search closes a device it held; it is found again if still there.
    const bool held = m_link.IsOpen();
    const SearchFound found = m_search.FindChosen(&m_stop, nullptr);
    if (found.result != SearchResult::kBootloader && found.result != SearchResult::kSeveral) {
        if (held || m_shownList) {
            HideDeviceList();
            DeviceGone();
        }
        return false;
    }
    ShowFound(found);
    return true;
}

// From the enumeration alone, without opening anything: the held device is
// not disturbed unless there may be another. Where the ids are not told
// without an open (Windows), any other interface may be one.
bool DialogController::AnotherBootloaderPresent() {
    HidBus& bus = m_link.Bus();
    bus.BeginScan({});
    for (std::size_t i = 0;; ++i) {
        const auto info = bus.InterfaceAt(i);
        if (!info) return false;
        if (info->path == m_link.Path()) continue;
        if (!info->ids || IsBootloaderIds(*info->ids)) return true;
    }
}

void DialogController::ShowSeveral(const std::vector<PresentBootloader>& present) {
    DeviceList list{.allText = AllDevicesText(present.size(), m_profile.name), .devices = {}};
    std::vector<std::uint32_t> releases;
    for (const auto& bootloader : present) {
        const std::string name = DeviceName(bootloader.path, bootloader.location);
        list.devices.push_back({name, DeviceLineText(name, bootloader.release)});
        releases.push_back(bootloader.release);
    }
    // Each pass finds them again: the window hears only of a change.
    if (m_shownList == list) return;
    m_view.SetFieldText(DialogField::kDevice, DeviceCountText(present.size(), m_profile.name));
    m_view.SetFieldText(DialogField::kDeviceVersion, ReleasesText(releases));
    m_view.ShowDeviceList(list);
    m_view.EnableUpdateButton(true);
    m_shownList = std::move(list);
}

void DialogController::HideDeviceList() {
    if (!m_shownList) return;
    m_view.ShowDeviceList({});
    m_shownList.reset();
}

void DialogController::RunSeveralUpdate(const std::vector<std::string>& names, bool allowDowngrade) {
    // What the window shows is found and shown afresh after this, and Update
    // with it: the list it still shows matches no finding.
    if (m_shownList) m_shownList = DeviceList{};
    if (names.empty() || !m_clock.SleepFor(kSeveralGraceMs, &m_stop)) return;
    m_link.Close();
    m_view.BeginWaitCursor();
    m_updating.store(true);
    std::vector<DeviceUpdateResult> results;
    // A close lets the device being flashed finish; the next is not begun.
    for (std::size_t i = 0; i < names.size() && !m_stop.Requested(); ++i)
        results.push_back(UpdateOneOfSeveral(names[i], i, names.size(), allowDowngrade));
    m_updating.store(false);
    m_view.EndWaitCursor();
    if (results.empty()) return;
    ShowBoxAndWait(SeveralResultText(results, m_profile.name), AllVerified(results) ? kCaptionOk : kCaptionError);
}

DeviceUpdateResult DialogController::UpdateOneOfSeveral(const std::string& name, std::size_t index, std::size_t count,
                                                        bool allowDowngrade) {
    DeviceUpdateResult result{name, std::nullopt};
    AttemptContext attempt = BeginAttempt();
    const std::uint64_t startedMs = m_clock.NowMs();
    auto ended = [&] { EndAttempt(attempt, startedMs); };
    // Only the device of that name, wherever its node is now: one that left
    // is not replaced by another.
    const auto release = OpenBootloaderAt(m_link, m_profile.identityByte, name, &m_stop, nullptr);
    if (!release) return result;
    NameAttemptDevice(attempt);
    if (m_stop.Requested()) {
        ended();
        if (const auto record = AttemptRecord(attempt, UpdateResult::kInterrupted, *release)) Record(*record);
        m_link.Close();
        return result;
    }
    bool verified = false;
    SeveralUpdateSink sink(m_view, index, count, [&](const UpdateOutcome&) {
        verified = true;
        ended();
    });
    const UpdateOutcome outcome =
        UpdateFirmware(m_link, {m_package, m_profile, *release, allowDowngrade, m_keepAwake}, sink, &m_stop);
    if (!verified) ended();
    Record(AttemptRecord(attempt, outcome));
    // The next device gets the link; this one, verified, is leaving its bootloader.
    m_link.Close();
    result.outcome = outcome;
    return result;
}

}  // namespace updater
