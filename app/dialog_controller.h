// The dialog's logic behind either window: it owns the device monitor and
// runs the update on the monitor's thread, so the window stays responsive.
// The handlers are called on the UI thread; they never touch the device and
// never wait for device I/O. Everything the monitor shows goes through the
// view, which carries it to the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/device_in_use.h"
#include "app/dialog_view.h"
#include "app/several_devices_text.h"
#include "common/clock.h"
#include "common/keep_awake.h"
#include "common/stop_signal.h"
#include "common/wake_event.h"
#include "device/application_mode_switch.h"
#include "device/bootloader_link.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"
#include "device/hotplug_source.h"
#include "device/permission_advice.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"
#include "history/attempt_record.h"
#include "history/history_file.h"
#include "history/update_record.h"
#include "update/bootloader_search.h"

namespace updater {

// Where the dialog records its update attempts, and as which program.
struct DialogHistory {
    JsonLinesHistoryFile* store = nullptr;  // without one, nothing is recorded
    std::string program;            // as the record names it: "gamepad_updater"
    std::string version;
};

struct DialogPorts {
    HidBus& bus;
    Clock& clock;
    DialogView& view;
    // The receiver's switch out of application mode, run on the monitor's
    // thread; null for a product without that mode.
    ApplicationModeSwitch* applicationMode = nullptr;
    // Wakes the monitor when a HID device comes or goes; without one (or
    // when it offers no events) the timed passes find the device.
    HotplugSource* hotplug = nullptr;
    // What to tell about a device of ours that may not be opened; without
    // it, nothing is told.
    PermissionAdvice permissionAdvice = {};
    // Each update attempt that reached a device leaves one record there,
    // written on the monitor's thread; one that cannot be written changes
    // nothing the user sees.
    DialogHistory history = {};
    // Keeps the machine on while a device is flashed; none: nothing is held.
    KeepAwake* keepAwake = nullptr;
};

class DialogController {
public:
    DialogController(const DeviceProfile& profile, const FirmwarePackage& package, DialogPorts ports);
    // However the dialog ends, the monitor has ended before the object goes.
    ~DialogController();
    DialogController(const DialogController&) = delete;
    DialogController& operator=(const DialogController&) = delete;

    // Handlers, on the UI thread.
    void OnInitDialog();
    void OnUpdateClicked();
    // A request to close (the close button, Escape, a signal, the end of the
    // session); never waits. The first ends the monitor at its next wait, or
    // once an update that has begun has ended (a close never cuts an update
    // between blocks); it closes an open message box, and after a verified
    // update the finish still goes out. A second stops an update before its
    // next report, leaving the device in its bootloader. The view's
    // MonitorEnded() tells when the window may go; while an update runs, its
    // ShowClosingAfterUpdate() says so first. True when the monitor was not
    // running: the window may go at once.
    bool OnClose();
    // Ends the monitor and waits for it: for the destructor and for owners
    // that have no window to keep alive.
    void CloseAndWait();
    void OnSystemMenu(MenuCommand command);

    // Wakes the monitor for a search now: a HID device came or went.
    void OnDevicesChanged();

    bool MonitorRunning() const { return m_monitor.joinable(); }
    bool Closing() const { return m_stop.Requested(); }
    bool Updating() const { return m_updating.load(); }

private:
    void MonitorThreadProc();
    // True when something woke it before `ms` had passed.
    bool MonitorSleepUntilWoken(std::uint32_t ms);
    void SearchPass();
    // Identifies and shows the bootloader the search left in the link.
    void ShowBootloader();
    void KeepAlivePass();
    void RunRequestedUpdate(bool allowDowngrade);
    void Record(const UpdateRecord& record);
    // An attempt's record as it begins, timed on the dialog's clock from
    // `startedMs`; named after the device the link holds; ended once its
    // outcome is known (not when the user has read it).
    AttemptContext BeginAttempt() const;
    void NameAttemptDevice(AttemptContext& attempt) const;
    void EndAttempt(AttemptContext& attempt, std::uint64_t startedMs) const;
    void DeviceGone();
    void TellUnopened(const ScanReport& report);
    // The receiver switched from its firmware keeps the machine on from its
    // entry request to the end of the flash of the bootloader that appears:
    // let go when it is flashed or gone, or when none appeared in time. So
    // is the place it restarts at, which the search claimed for it (and lets
    // go itself once the bootloader there is open).
    void KeepAwakeFromTheSwitch();
    void SwitchedDeviceDone() {
        m_switchHold.reset();
        m_search.ReleasePlace();
    }
    // Shows a box and waits until it is closed or the dialog is closing.
    void ShowBoxAndWait(std::string text, std::string caption);

    // Several devices present (dialog_controller_several.cpp). A pass's
    // finding shown: one device as ever, several as the list, none.
    void ShowFound(const SearchFound& found);
    // A device came or went: searches now; true when it found ours.
    bool SearchOnWake();
    // While one is held: whether a bootloader of ours may be present at
    // another interface (the list is then due).
    bool AnotherBootloaderPresent();
    void ShowSeveral(const std::vector<PresentBootloader>& present);
    void HideDeviceList();
    // The chosen devices, one after another; each fails alone.
    void RunSeveralUpdate(const std::vector<std::string>& names, bool allowDowngrade);
    DeviceUpdateResult UpdateOneOfSeveral(const std::string& name, std::size_t index, std::size_t count,
                                          bool allowDowngrade);

    const DeviceProfile& m_profile;
    const FirmwarePackage& m_package;
    Clock& m_clock;
    DialogView& m_view;
    HotplugSource* m_hotplug;
    PermissionAdvice m_permissionAdvice;
    DialogHistory m_history;
    KeepAwake* m_keepAwake;

    // Monitor thread only.
    BootloaderLink m_link;
    BootloaderSearch m_search;
    std::set<std::string> m_toldUnopened;
    std::optional<DeviceList> m_shownList;  // while several are listed
    const HidIdSet m_ourIds;
    InUseStatus m_inUse;
    std::unique_ptr<AwakeHold> m_switchHold;
    std::uint64_t m_switchedAtMs = 0;

    // Shared between the threads.
    StopSignal m_stop;     // the dialog is closing
    WakeEvent m_wake;      // something for the monitor to do now
    enum class RequestedUpdate { kNone, kUpdate, kUpdateAllowingDowngrade };
    std::atomic<RequestedUpdate> m_requestedUpdate{RequestedUpdate::kNone};
    std::atomic<bool> m_devicesChanged{false};
    // The devices the user's choice covered at the click; empty: the one shown.
    std::mutex m_chosenMutex;
    std::vector<std::string> m_chosen;
    std::atomic<bool> m_updating{false};  // from the device's first update report to the outcome
    std::thread m_monitor;
};

}  // namespace updater
