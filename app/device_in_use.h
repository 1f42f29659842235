// A device of ours that another program holds (its lock refused our open):
// the dialog says so, keeps Update disabled and sends it nothing; the
// monitor's next pass that can open it takes it as usual.
#pragma once

#include <optional>
#include <string>

#include "app/dialog_view.h"
#include "device/application_mode_switch.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"

namespace updater {

// The ids our device can have: its bootloader's, and those of its firmware
// where the product is switched from it (null: none).
HidIdSet OurDeviceIds(const ApplicationModeSwitch* applicationMode);

// The first interface a scan left unopened because another program holds
// it, among those with one of `ours` ids. One whose ids the system did not
// tell counts only when the lock named its holder: it is then one of the
// programs that lock our devices, not a keyboard the system keeps to itself.
std::optional<ScanReport::Unopened> FirstInUse(const ScanReport& report, const HidIdSet& ours);

// What the Device field says: "In use by receiver_updater, process 4711",
// naming what the system told, down to "In use by another program". Short
// enough to show whole in the field, which its label names as the device.
std::string InUseText(const std::optional<DeviceHolder>& holder);

// The Device field as the status line of a device in use. Each change is
// told to the view once: a screen reader announces the field's new text, not
// the same text every second.
class InUseStatus {
public:
    explicit InUseStatus(DialogView& view) : m_view(view) {}

    // After a pass that took no device: shows the device in use, or takes
    // back what was shown once it is no longer there to be seen.
    void AfterPass(const ScanReport& report, const HidIdSet& ours);
    // A device was taken and the fields now show it.
    void Taken() { m_shown.clear(); }
    bool Shown() const { return !m_shown.empty(); }

private:
    DialogView& m_view;
    std::string m_shown;  // the text in the Device field, empty: none
};

}  // namespace updater
