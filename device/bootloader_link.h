// The link to one open bootloader: the handle, and the report buffers that
// every exchange goes through.
//
// One link lives for the whole program run and outlives the handles it
// holds: the bytes a command does not set go on the wire as the previous
// report left them (keep-alive, identity query, update, or the receiver's
// entry request, which uses the output buffer for its strings), and the
// device may rely on that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"
#include "device/hid_report.h"

namespace updater {

class BootloaderLink {
public:
    explicit BootloaderLink(HidBus& bus) : m_bus(bus) {}
    BootloaderLink(const BootloaderLink&) = delete;
    BootloaderLink& operator=(const BootloaderLink&) = delete;

    HidBus& Bus() { return m_bus; }

    bool IsOpen() const { return m_device != nullptr; }
    // The interface the open device was found at.
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) {
        m_path = std::move(path);
        m_location.clear();
    }
    // Where that device is plugged in; empty when unknown.
    const std::string& Location() const { return m_location; }
    // Its path and location, as enumerated.
    void SetFoundAt(const HidInterfaceInfo& at) {
        m_path = at.path;
        m_location = at.location;
    }
    // The name to show and record it by (device_name.h).
    std::string Name() const;
    // Whether that interface is still enumerated; asks the system, not the device.
    bool StillPresent();
    bool IsEmulated() const { return m_device && m_device->IsEmulated(); }
    void Close() { m_device.reset(); }
    // The slot a scan leaves its candidate in.
    HidDeviceHandle& Handle() { return m_device; }

    HidReport& OutReport() { return m_out; }
    const HidReport& InReport() const { return m_in; }

    // The output report to the device within kWriteTimeoutMs. A failure
    // carries the report's number in the run; with none open, the device
    // counts as removed.
    DeviceStatus WriteReport();
    // A command whose reply will be read: first takes off any reply that is
    // already waiting (one that came after its read gave up), so the next
    // read gets this command's own reply. Nothing extra goes on the wire.
    DeviceStatus WriteCommand();
    // One input report within kReadTimeoutMs. A failure carries the number
    // of the last report written, the one whose reply did not come. A
    // failed read leaves the input buffer as it was.
    DeviceStatus ReadReport();

    // How many output reports this link has sent to a device in this run,
    // failed ones too: the count the emulated device's faults use.
    std::uint32_t ReportsSent() const { return m_reportsSent; }

private:
    HidBus& m_bus;
    HidDeviceHandle m_device;
    std::string m_path;
    std::string m_location;
    HidReport m_out{};
    HidReport m_in{};
    std::uint32_t m_reportsSent = 0;
};

// Asks the device open at `path` for its identity and release
// (CMD_READ_INFO). The release when it answered as the bootloader of the
// product with `identityByte`; nothing when the write or read failed or
// another product answered (both products' bootloaders share their USB
// ids). Such a bootloader goes into `report`'s refused (null: none), with
// the identity it answered or the error that left it unanswered.
std::optional<std::uint32_t> IdentifyBootloader(BootloaderLink& link, std::uint8_t identityByte,
                                                const std::string& path, ScanReport* report);

// Closes what the link holds and scans for the bootloader of the product
// with `identityByte`. Leaves it open in the link and returns the release
// it reported, or nothing with the link closed.
std::optional<std::uint32_t> FindBootloaderDevice(BootloaderLink& link, std::uint8_t identityByte,
                                                  const StopSignal* stop = nullptr,
                                                  ScanReport* report = nullptr);

}  // namespace updater
