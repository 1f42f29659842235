// The main dialog object: it owns all device state, and its member functions
// do all device work. They are defined in the folder of their subsystem
// (device/, update/, bootentry/) and instantiated once per profile, so each
// program carries exactly one profile while tests can use both.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "app/dialog_view.h"
#include "common/clock.h"
#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"
#include "device/hid_report.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater {

enum class UpdateResult {
    kVerified,           // every block verified, success shown, finish sent
    kFailed,             // a device error was shown
    kDowngradeRefused,   // the device's release is newer and Shift was not down
    kSampleRefused,      // sample firmware is never put on a real product
};

class RumblePort;

// The platform services the dialog's logic talks through.
struct DialogPorts {
    HidBus& bus;
    Clock& clock;
    DialogView& view;
    RumblePort* rumble = nullptr;  // receiver only; none: no rumble cue
};

template <class Profile>
class CUpdateFirmwareDlg {
public:
    using ProfileType = Profile;

    explicit CUpdateFirmwareDlg(DialogPorts ports)
        : m_bus(ports.bus), m_clock(ports.clock), m_view(ports.view), m_rumble(ports.rumble) {}
    // However the dialog ends, the monitor has stopped before the object goes.
    ~CUpdateFirmwareDlg() { StopMonitor(); }
    CUpdateFirmwareDlg(const CUpdateFirmwareDlg&) = delete;
    CUpdateFirmwareDlg& operator=(const CUpdateFirmwareDlg&) = delete;

    // Handlers (app/). The front end calls them on the UI thread.
    void OnInitDialog();
    void OnBnClickedUpdate();
    void OnClose();
    bool OnSysCommand(unsigned commandId);  // true when handled here

    // Device monitor (app/): started by OnInitDialog, stopped and joined by
    // StopMonitor, which every way of ending the dialog reaches.
    void MonitorThreadProc();
    void StopMonitor();

    // Device link (device/).
    int QueryDeviceIdentity();
    int FindBootloaderDevice(ScanReport* report = nullptr);
    bool WriteReport();  // m_OutReport to m_hBootDevice
    bool ReadReport();   // m_InReport from m_hBootDevice, within kReadTimeoutMs

    // Update engine (update/).
    UpdateResult UpdateFirmware(const FirmwarePackage& firmwareImage);

    // Bootloader entry (bootentry/, receiver only).
    int FindApplicationDevice(ScanReport* report = nullptr);
    bool EnterBootloader();

    // Device state.
    HidDeviceHandle m_hBootDevice;
    HidDeviceHandle m_hAppDevice;
    HidReport m_OutReport{};
    HidReport m_InReport{};
    std::uint32_t m_dwWritten = 0;
    std::uint32_t m_dwRead = 0;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bBusy{false};
    // Requested when the dialog closes: sleeps, waits and the rumble cue end early.
    StopSignal m_stop;
    std::unique_ptr<std::thread> m_pMonitorThread;  // non-null while the monitor runs
    // Held around every exchange with the device, by either thread, on top of
    // the busy flag: the two threads' device work never overlaps.
    std::mutex m_deviceLock;

    // Update cursors.
    std::uint8_t m_nBlock = 0;
    std::uint32_t m_dwAddress = 0;
    std::uint32_t m_nPacket = 0;
    std::uint32_t m_dwDeviceSum = 0;
    std::uint32_t m_dwExpectedSum = 0;

protected:
    // Steps of the update; each returns the error text, or null.
    const char* SendErasePage(std::uint32_t address);
    const char* SendWindow(const FirmwarePackage& package, std::uint32_t block);
    const char* SendWritePage();
    const char* VerifyChecksum(const FirmwarePackage& package, std::uint32_t address);
    const char* BlockTransaction(const FirmwarePackage& package, std::uint32_t block,
                                 std::uint32_t address);
    const char* FlashBlocks(const FirmwarePackage& package);
    UpdateResult FailUpdate(const char* text, UpdateResult result = UpdateResult::kFailed);

    // One pass of the monitor in each state.
    void MonitorSearchPass();
    void MonitorKeepAlivePass();
    bool MonitorSleep(std::uint32_t ms);
    void SwitchApplicationModeDevice();

    HidBus& m_bus;
    Clock& m_clock;
    DialogView& m_view;
    RumblePort* m_rumble;
};

}  // namespace updater
