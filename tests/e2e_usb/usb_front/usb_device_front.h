// The emulated device as the device side of a USB link: answers the host's
// control requests (descriptors, strings, HID class requests), turns
// interrupt OUT data into output reports for the emulated device and its
// replies into interrupt IN data, and notes the host's own requests in the
// device's wire trace as comments. It knows nothing of the transport.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_bus.h"
#include "device/hid_report.h"
#include "emulated/emulated_device.h"
#include "tests/e2e_usb/usb_front/finish_replug.h"
#include "tests/e2e_usb/usb_front/reply_tracker.h"
#include "tests/e2e_usb/usb_front/usb_descriptors.h"
#include "tests/e2e_usb/usb_front/usb_standard.h"

namespace updater::e2e {

// 64 bytes on the interrupt endpoints: a report without its report ID.
using UsbReport = std::array<std::uint8_t, kReportDataSize>;

struct FrontIdentity {
    // Shown instead of the device's own ids: the front then stands in for
    // somebody else's HID device that no updater may touch.
    std::optional<HidIds> foreignIds;
};

// One attachment of the device to the host, as the transport must show it.
struct Attachment {
    std::uint64_t connection = 0;
    HidIds ids;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct ControlResult {
    bool stall = false;
    Bytes data;                   // the IN data stage (already cut to wLength)
    std::vector<UsbReport> input;  // reports to push on interrupt IN afterwards
};

class UsbDeviceFront {
public:
    UsbDeviceFront(EmulatedDevice& device, FrontIdentity identity, std::optional<FinishReplug> replug = {});

    // What the host should see now; nothing while the device is unplugged.
    // A device that replugs after its finish is plugged in again here.
    std::optional<Attachment> CurrentAttachment();

    ControlResult Control(const Attachment& at, const SetupPacket& setup, std::span<const std::uint8_t> data);

    // Interrupt OUT data; returns the device's answer for interrupt IN.
    std::vector<UsbReport> OutputReport(const Attachment& at, std::span<const std::uint8_t> data);

    // The transport took the device off the host.
    void Detached();

    // A comment line about the USB side in the device's trace.
    void Note(const std::string& text);

private:
    ControlResult Standard(const Attachment& at, const SetupPacket& setup);
    ControlResult GetDescriptor(const Attachment& at, const SetupPacket& setup);
    ControlResult HidClass(const Attachment& at, const SetupPacket& setup, std::span<const std::uint8_t> data);
    ControlResult Stall(const SetupPacket& setup);
    ControlResult Reply(const SetupPacket& setup, const Bytes& bytes);

    EmulatedDevice& m_device;
    const FrontIdentity m_identity;
    std::optional<FinishReplug> m_replug;
    ReplyTracker m_replies;
    UsbReport m_lastInput{};
    std::uint8_t m_idleRate = 0;
    std::uint8_t m_protocol = 1;  // report protocol
};

}  // namespace updater::e2e
