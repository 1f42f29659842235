/*
 * Answers the host's USB requests on behalf of the emulated device. Control sorts requests into
 * standard and HID class ones and stalls the rest; descriptors and the device's names are served
 * here, while other string indices go to the device. OutputReport is the shared path for reports
 * from interrupt OUT and from SET_REPORT, so the reply tracker sees them in one order and the
 * device is read only when a reply is due. Calls that reach the device carry the Attachment they
 * were meant for, and with it the connection they belong to.
 */
#include "tests/e2e_usb/usb_front/usb_device_front.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "device/bootloader_protocol.h"

namespace updater::e2e {

namespace {

// `digits` is a minimum width filled with zeros: Hex(9, 2) gives "09".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string DescribeSetup(const SetupPacket& s) {
    return "request " + Hex(s.requestType, 2) + "/" + Hex(s.request, 2) + " wValue " + Hex(s.value, 4) +
           " wIndex " + Hex(s.index, 4) + " wLength " + std::to_string(s.length);
}

// The foreign test comes first, so a foreign device keeps its own name even when it is given the
// bootloader's ids.
std::string ProductText(HidIds ids, bool foreign) {
    if (foreign) return "Foreign HID device";
    if (ids == HidIds{kBootloaderVendorId, kBootloaderProductId}) return "Emulated bootloader";
    return "Emulated device (application mode)";
}

}  // namespace

UsbDeviceFront::UsbDeviceFront(EmulatedDevice& device, FrontIdentity identity, std::optional<FinishReplug> replug)
    : m_device(device), m_identity(identity), m_replug(std::move(replug)) {}

// Looking can change the device: Follow may plug it in again, and it runs before the presence test
// so that the return shows in this same call. Foreign ids replace the real ones here, and the
// device descriptor follows because it is built from the attachment.
std::optional<Attachment> UsbDeviceFront::CurrentAttachment() {
    if (m_replug) m_replug->Follow();
    if (!m_device.Present()) return std::nullopt;
    return Attachment{m_device.Connection(), m_identity.foreignIds.value_or(m_device.Ids())};
}

// If the tracker kept its count, the first reports after a replug would pass for the rest of an
// old page and get no reply.
void UsbDeviceFront::Detached() { m_replies.Reset(); }

void UsbDeviceFront::Note(const std::string& text) { m_device.Trace().Comment("usb: " + text); }

ControlResult UsbDeviceFront::Control(const Attachment& at, const SetupPacket& setup,
                                      std::span<const std::uint8_t> data) {
    if (setup.Type() == kTypeStandard) return Standard(at, setup);
    if (setup.Type() == kTypeClass && setup.Recipient() == kRecipientInterface) return HidClass(at, setup, data);
    return Stall(setup);
}

// A host may ask for less or more than there is. An 18-byte descriptor is cut to 8 bytes for
// wLength 8 and sent as 18 bytes for wLength 255.
ControlResult UsbDeviceFront::Reply(const SetupPacket& setup, const Bytes& bytes) {
    ControlResult result;
    result.data.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), setup.length));
    return result;
}

ControlResult UsbDeviceFront::Stall(const SetupPacket& setup) {
    Note("stalled " + DescribeSetup(setup));
    ControlResult result;
    result.stall = true;
    return result;
}

ControlResult UsbDeviceFront::Standard(const Attachment& at, const SetupPacket& setup) {
    switch (setup.request) {
    case kGetDescriptor:
        return GetDescriptor(at, setup);
    case kGetStatus:
        Note("GET_STATUS " + DescribeSetup(setup));
        return Reply(setup, {0x00, 0x00});  // bus powered, no remote wakeup, no halt
    case kClearFeature:
    case kSetFeature:
        Note((setup.request == kSetFeature ? "SET_FEATURE " : "CLEAR_FEATURE ") + DescribeSetup(setup));
        // An empty result is a success without data; a refusal has to set `stall`.
        return {};
    case kGetConfiguration:
        return Reply(setup, {kConfigurationValue});
    case kGetInterface:
        return Reply(setup, {0x00});
    // Serves these requests when they arrive as plain control transfers. Those that come as
    // usb-redir packets of their own are answered by the session and do not pass through here.
    case kSetConfiguration:
    case kSetInterface:
        Note("SET_CONFIGURATION/INTERFACE " + DescribeSetup(setup));
        return {};
    default:  // SET_DESCRIPTOR, SYNCH_FRAME and anything unknown
        return Stall(setup);
    }
}

ControlResult UsbDeviceFront::GetDescriptor(const Attachment& at, const SetupPacket& setup) {
    const bool interface = setup.Recipient() == kRecipientInterface;
    const std::string wLength = " wLength " + std::to_string(setup.length);
    switch (setup.DescriptorType()) {
    case kDescDevice:
        Note("GET_DESCRIPTOR device" + wLength);
        return Reply(setup, DeviceDescriptor(at.ids));
    case kDescConfiguration:
        Note("GET_DESCRIPTOR configuration" + wLength);
        return Reply(setup, ConfigurationDescriptor());
    case kDescHid:
        Note("GET_DESCRIPTOR HID" + wLength);
        // The HID and report descriptors belong to the interface, so the same request addressed to
        // the device is refused.
        return interface ? Reply(setup, HidDescriptor()) : Stall(setup);
    case kDescHidReport:
        Note("GET_DESCRIPTOR report" + wLength);
        return interface ? Reply(setup, ReportDescriptor()) : Stall(setup);
    case kDescString:
        break;
    default:  // a full-speed device has no device qualifier
        return Stall(setup);
    }

    const std::uint8_t index = setup.DescriptorIndex();
    if (index == kLanguageTableIndex) {
        Note("GET_DESCRIPTOR string 0 (languages)" + wLength);
        return Reply(setup, LanguageTable());
    }
    if (index == kNames.manufacturer || index == kNames.product || index == kNames.serialNumber) {
        Note("GET_DESCRIPTOR string " + std::to_string(index) + wLength);
        const bool foreign = m_identity.foreignIds.has_value();
        const std::string text = index == kNames.manufacturer ? "Updater test rig"
                                 : index == kNames.product    ? ProductText(at.ids, foreign)
                                                              : "E2E0001";
        return Reply(setup, StringDescriptor(text));
    }
    // Any other string is the program's own request: the device sees its
    // index and its exact length (the trace shows "S index length").
    Bytes buffer(setup.length, 0);
    if (!m_device.StringRequest(at.connection, index, buffer)) return Stall(setup);
    ControlResult result;
    // The first byte of a string descriptor is its own length, and the answer is cut to it but not
    // past the buffer. With wLength 255 and a first byte of 4, 4 bytes go out; with wLength 16 and
    // a first byte of 40, 16 do. An empty buffer (wLength 0) has no first byte to read.
    const std::size_t length = buffer.empty() ? 0 : std::min<std::size_t>(buffer[0], buffer.size());
    result.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return result;
}

ControlResult UsbDeviceFront::HidClass(const Attachment& at, const SetupPacket& setup,
                                       std::span<const std::uint8_t> data) {
    // For report requests the high byte of wValue is the report type and the low byte the report
    // ID: 0x0200 is output report 0.
    const std::uint8_t reportType = static_cast<std::uint8_t>(setup.value >> 8);
    switch (setup.request) {
    case kHidSetIdle:
        Note("SET_IDLE " + DescribeSetup(setup));
        m_idleRate = static_cast<std::uint8_t>(setup.value >> 8);
        return {};
    case kHidGetIdle:
        return Reply(setup, {m_idleRate});
    case kHidSetProtocol:
        m_protocol = static_cast<std::uint8_t>(setup.value);
        return {};
    case kHidGetProtocol:
        return Reply(setup, {m_protocol});
    case kHidGetReport:
        Note("GET_REPORT " + DescribeSetup(setup));
        if (reportType != kHidReportTypeInput) return Stall(setup);
        // Repeats the last reply without reading the device, so its count of reads stays in step
        // with the replies that were due.
        return Reply(setup, Bytes(m_lastInput.begin(), m_lastInput.end()));
    case kHidSetReport: {
        Note("SET_REPORT " + DescribeSetup(setup));
        if (reportType != kHidReportTypeOutput) return Stall(setup);
        ControlResult result;
        // The device's reply goes into `input`, not `data`, so the session sends it on interrupt
        // IN and not in the control transfer.
        result.input = OutputReport(at, data);
        return result;
    }
    default:
        return Stall(setup);
    }
}

std::vector<UsbReport> UsbDeviceFront::OutputReport(const Attachment& at, std::span<const std::uint8_t> data) {
    // The report ID 0 is not on the wire: put it back in front.
    HidReport report{};
    // Shorter data leaves the rest of the report zero, and longer data is cut to the report size.
    std::copy_n(data.begin(), std::min(data.size(), kReportDataSize), report.begin() + 1);
    // The device's side of the bus has no time limit: a stall holds the
    // transfer as long as it lasts, and the host's kernel decides when to give up.
    if (!m_device.Write(at.connection, report, std::numeric_limits<std::uint32_t>::max())) {
        m_replies.Reset();
        return {};
    }
    // The tracker is told only of reports the device took, because its count of data reports must
    // match what the device has received.
    if (!m_replies.Accepted(report)) return {};
    HidReport reply{};
    if (!m_device.Read(at.connection, reply, 0)) return {};  // a read fault: nothing is sent
    // The leading report ID is dropped again, and the copy kept here is what GET_REPORT returns
    // later.
    std::copy_n(reply.begin() + 1, kReportDataSize, m_lastInput.begin());
    return {m_lastInput};
}

}  // namespace updater::e2e
