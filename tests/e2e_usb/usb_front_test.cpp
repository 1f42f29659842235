// The USB front without QEMU: the descriptors a kernel enumerates, the
// routing of string requests, and the report path with its replies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/bootloader_protocol.h"
#include "emulated/emulated_device.h"
#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"
#include "tests/e2e_usb/usb_front/usb_descriptors.h"
#include "tests/e2e_usb/usb_front/usb_device_front.h"
#include "tests/support/fake_clock.h"

namespace updater::e2e {
namespace {

// Plays the USB host against the front in one process. The descriptor tests decode raw bytes and
// need no device; the fixture tests send control requests and interrupt OUT data through a front
// built on an emulated device, then look at the replies, the device's trace and its counters.
// Requests carry the attachment that is current when they are sent, so a test must not send while
// the device is away. Time moves by a fake clock, which makes the replug and restart delays exact,
// and derived fixtures vary the ids, the start mode or the replug.
std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Walks a configuration descriptor's chain: (type, bytes) of each part.
std::vector<std::pair<std::uint8_t, Bytes>> Parts(const Bytes& config) {
    std::vector<std::pair<std::uint8_t, Bytes>> parts;
    for (std::size_t at = 0; at < config.size();) {
        const std::size_t length = config[at];
        // A length below 2 has no room for the type byte, and 0 would keep the loop in place
        // forever. The empty result then fails the caller's check for five parts.
        if (length < 2 || at + length > config.size()) return {};  // a broken chain
        parts.emplace_back(config[at + 1], Bytes(config.begin() + static_cast<std::ptrdiff_t>(at),
                                                 config.begin() + static_cast<std::ptrdiff_t>(at + length)));
        at += length;
    }
    return parts;
}

TEST(UsbDescriptors, DeviceAndConfigurationDescribeOneHidInterfaceWithTwo64ByteInterruptEndpoints) {
    const Bytes device = DeviceDescriptor({0x0079, 0x1836});
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(Le16(device, 8), 0x0079);
    EXPECT_EQ(Le16(device, 10), 0x1836);
    EXPECT_EQ(device[7], 64);  // ep0 packet size
    EXPECT_EQ(device[17], 1);  // one configuration

    const Bytes config = ConfigurationDescriptor();
    // The total length at offset 2 has to cover the whole chain, because a host reads it first and
    // then asks for that many bytes.
    EXPECT_EQ(Le16(config, 2), config.size());
    const auto parts = Parts(config);
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].first, kDescConfiguration);
    EXPECT_EQ(parts[0].second[4], 1);  // interfaces
    EXPECT_EQ(parts[1].first, kDescInterface);
    EXPECT_EQ(parts[1].second[4], 2);     // endpoints
    EXPECT_EQ(parts[1].second[5], 0x03);  // HID
    EXPECT_EQ(parts[2].second, HidDescriptor());
    // The host takes the size of its report descriptor request from here, so a mismatch would give
    // it a cut or misjudged descriptor.
    EXPECT_EQ(Le16(parts[2].second, 7), ReportDescriptor().size());
    for (std::size_t i : {3u, 4u}) {
        const Bytes& ep = parts[i].second;
        EXPECT_EQ(ep[1], kDescEndpoint);
        EXPECT_EQ(ep[2], i == 3 ? kEndpointIn : kEndpointOut);
        EXPECT_EQ(ep[3], 0x03);  // interrupt
        EXPECT_EQ(Le16(ep, 4), 64);
    }
}

// Short items of the report descriptor: no report ID (reports travel
// without one), and 64 x 8 bits for both the input and the output report.
TEST(UsbDescriptors, ReportDescriptorDeclares64ByteInputAndOutputReportsWithoutReportIds) {
    const Bytes report = ReportDescriptor();
    unsigned size = 0;
    unsigned count = 0;
    std::vector<std::pair<std::uint8_t, unsigned>> mains;  // (tag, bytes)
    for (std::size_t at = 0; at < report.size();) {
        const std::uint8_t prefix = report[at];
        // The low two bits encode the data size, with 3 standing for 4 bytes: prefix 0x95 has one
        // data byte, 0x94 has none.
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        unsigned value = 0;
        for (std::size_t i = 0; i < dataSize; ++i) value |= static_cast<unsigned>(report[at + 1 + i]) << (8 * i);
        // Clearing the size bits leaves tag and type: 0x74 is report size, 0x94 report count, 0x80
        // input and 0x90 output. Size and count stay in force until set again, so they are kept
        // across items; 8 bits times 64 gives 512 / 8 = 64 bytes.
        const std::uint8_t tag = prefix & 0xFC;
        EXPECT_NE(tag, 0x84) << "a report ID item";
        if (tag == 0x74) size = value;
        if (tag == 0x94) count = value;
        if (tag == 0x80 || tag == 0x90) mains.emplace_back(tag, size * count / 8);
        at += 1 + dataSize;
    }
    const std::vector<std::pair<std::uint8_t, unsigned>> want = {{0x80, 64}, {0x90, 64}};
    EXPECT_EQ(mains, want);
}

class UsbFrontTest : public ::testing::Test {
protected:
    explicit UsbFrontTest(std::optional<HidIds> foreign = std::nullopt, bool applicationMode = false) {
        EmulatedDeviceConfig config;
        config.identityByte = kReceiverProfile.identityByte;
        config.blockCount = kReceiverProfile.blockCount;
        HoldPackageImage(config, ReceiverFirmware(), 0x0115);
        config.startsInApplicationMode = applicationMode;
        device = std::make_shared<EmulatedDevice>(clock, config);
        front = std::make_unique<UsbDeviceFront>(*device, FrontIdentity{foreign});
    }

    // Valid only while the device is attached, since an empty optional is dereferenced. The call
    // can also plug a finished device back in, so it is more than a plain read.
    Attachment At() { return *front->CurrentAttachment(); }

    // The high byte of wValue is the descriptor type (3, string) and the low byte the index, so
    // index 2 is sent as 0x0302. 0x0409 is the language id for US English.
    ControlResult GetString(std::uint8_t index, std::uint16_t length) {
        return front->Control(At(), {0x80, kGetDescriptor, static_cast<std::uint16_t>(0x0300 | index), 0x0409, length},
                              {});
    }

    // Builds the report with its leading report ID, as the device side uses it, then drops that
    // first byte because the USB side carries the 64 data bytes alone.
    std::vector<UsbReport> Send(std::uint8_t opcode, std::uint32_t address = 0) {
        HidReport report{};
        SetCommandHeader(report, opcode);
        SetCommandAddress(report, address);
        return front->OutputReport(At(), std::span<const std::uint8_t>(report).subspan(1));
    }

    // Lines starting with '#' are notes such as the front's record of host requests; without them,
    // what remains is the traffic that reached the device.
    std::vector<std::string> WireLines() {
        std::vector<std::string> lines;
        for (const auto& line : device->Trace().Lines())
            if (line[0] != '#') lines.push_back(line);
        return lines;
    }

    // The front keeps a reference to the device, and the device was given the clock. Members are
    // destroyed in reverse order, so this order must stay.
    testing::FakeClock clock;
    std::shared_ptr<EmulatedDevice> device;
    std::unique_ptr<UsbDeviceFront> front;
};

TEST_F(UsbFrontTest, TheHostsOwnStringRequestsAreAnsweredByTheFrontAndOthersReachTheDeviceWithTheirLength) {
    const ControlResult product = GetString(kNames.product, 255);
    ASSERT_FALSE(product.stall);
    EXPECT_EQ(product.data, StringDescriptor("Emulated bootloader"));
    EXPECT_EQ(GetString(kLanguageTableIndex, 255).data, LanguageTable());
    EXPECT_TRUE(WireLines().empty()) << "the kernel's enumeration is no part of the wire trace";

    std::vector<std::string> want;
    for (std::uint32_t length : EntryLengths) {
        const auto index = static_cast<std::uint8_t>(EntryStringIndex);
        const ControlResult entry = GetString(index, static_cast<std::uint16_t>(length));
        EXPECT_FALSE(entry.stall);
        EXPECT_LE(entry.data.size(), length);
        // The index and the requested length must both arrive unchanged: index 3 with length 16
        // would read "S 3 16".
        want.push_back("S " + std::to_string(EntryStringIndex) + " " + std::to_string(length));
    }
    EXPECT_EQ(WireLines(), want);
}

TEST(UsbDescriptors, TheDevicesNamesNeverTakeTheEntryRequestsStringIndex) {
    // 1, 2 and 3 would each clash with names simply numbered 1 to 3, while 0x33 lies outside that
    // range. Index 0 is excluded below because it belongs to the language table.
    for (std::uint32_t entry : {1u, 2u, 3u, 0x33u}) {
        const NameIndices names = NamesAvoiding(entry);
        for (std::uint8_t index : {names.manufacturer, names.product, names.serialNumber}) {
            EXPECT_NE(index, entry);
            EXPECT_GE(index, 1);
        }
        EXPECT_LT(names.manufacturer, names.product);
        EXPECT_LT(names.product, names.serialNumber);
    }
}

TEST_F(UsbFrontTest, DescriptorRepliesAreCutToWLengthAndUnknownRequestsStall) {
    // Hosts commonly start with short reads like these: 8 bytes of the device descriptor reach the
    // ep0 packet size at offset 7, and 9 bytes of the configuration include its total length.
    EXPECT_EQ(front->Control(At(), {0x80, kGetDescriptor, 0x0100, 0, 8}, {}).data.size(), 8u);
    EXPECT_EQ(front->Control(At(), {0x80, kGetDescriptor, 0x0200, 0, 9}, {}).data.size(), 9u);
    // 0x81 addresses the interface rather than the device, and type 0x22 is the report descriptor.
    // A wLength above its size must return it whole, without padding.
    EXPECT_EQ(front->Control(At(), {0x81, kGetDescriptor, 0x2200, 0, 255}, {}).data, ReportDescriptor());
    EXPECT_TRUE(front->Control(At(), {0x80, kGetDescriptor, 0x0600, 0, 10}, {}).stall) << "device qualifier";
    EXPECT_TRUE(front->Control(At(), {0xC0, 0x42, 0, 0, 4}, {}).stall) << "vendor request";
    EXPECT_FALSE(front->Control(At(), {0x21, kHidSetIdle, 0, 0, 0}, {}).stall);
}

// The report ID goes back in front on the way in and comes off on the way
// out; the device is asked for a reply exactly once per command that has
// one, so its read count (which read faults are numbered by) stays true.
TEST_F(UsbFrontTest, ABlockTransactionGetsExactlyItsThreeRepliesWithoutReportIds) {
    auto info = Send(CMD_READ_INFO);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0][0], 0xA5);
    // The offset counts the report ID, which the front has removed, hence the minus one.
    EXPECT_EQ(info[0][kReplyIdentityOffset - 1], kReceiverProfile.identityByte);
    // The trace shows the report ID 00 back in front of the data; 12 characters are "> " and five
    // bytes in hex.
    EXPECT_EQ(WireLines()[0].substr(0, 12), "> 00a5e15a1e");

    EXPECT_EQ(Send(CMD_ERASE_PAGE, 0x1800).size(), 1u);
    // After an erase the device expects 16 data reports, 16 * 64 = 1024 bytes, and counts them
    // whatever their first bytes say.
    for (int k = 0; k < 16; ++k) {
        // Data reports that happen to look like commands are still data.
        EXPECT_TRUE(Send(CMD_READ_INFO).empty()) << "data report " << k;
    }
    EXPECT_EQ(Send(CMD_WRITE_PAGE).size(), 1u);
    EXPECT_EQ(Send(CMD_READ_CHECKSUM, 0x1800).size(), 1u);
    EXPECT_TRUE(Send(CMD_KEEP_ALIVE).empty());
    // One read each for info, erase, write and checksum. The reports sent are those four, 16 of
    // data and one keep-alive, 21 in all.
    EXPECT_EQ(device->Reads(), 4u);
    EXPECT_EQ(device->OutputReports(), 21u);
}

TEST_F(UsbFrontTest, AfterFinishTheDeviceLeavesTheBus) {
    EXPECT_TRUE(front->CurrentAttachment().has_value());
    // Finish has no reply, and this fixture's front has no replug, so nothing brings the device
    // back.
    EXPECT_TRUE(Send(CMD_FINISH).empty());
    EXPECT_FALSE(front->CurrentAttachment().has_value());
}

TEST_F(UsbFrontTest, SetReportOfAnOutputReportTakesTheSamePathAsInterruptOut) {
    HidReport report{};
    SetCommandHeader(report, CMD_READ_INFO);
    const ControlResult result =
        front->Control(At(), {0x21, kHidSetReport, 0x0200, 0, 64}, std::span<const std::uint8_t>(report).subspan(1));
    // wValue 0x0200 means an output report with ID 0. The device's answer comes back as input to
    // push on interrupt IN, not in the control request's data stage.
    EXPECT_FALSE(result.stall);
    EXPECT_EQ(result.input.size(), 1u);
}

class ReplugFrontTest : public UsbFrontTest {
protected:
    // The base constructor has already made a front without replug; this one replaces it on the
    // same device and clock, with a delay of 200 ms.
    ReplugFrontTest() { front = std::make_unique<UsbDeviceFront>(*device, FrontIdentity{}, FinishReplug(*device, clock, 200)); }
};

// After the finish command the device is away for the replug's delay, then
// back in its bootloader on a new connection; a device pulled out for any
// other reason stays out.
TEST_F(ReplugFrontTest, AFinishedDeviceComesBackInItsBootloaderAfterTheDelayAndAnUnpluggedOneDoesNot) {
    const Attachment first = At();
    EXPECT_TRUE(Send(CMD_FINISH).empty());
    EXPECT_FALSE(front->CurrentAttachment().has_value());
    // Checks both sides of the limit: still away at 199 ms, back at exactly 200.
    clock.Advance(199);
    EXPECT_FALSE(front->CurrentAttachment().has_value());
    clock.Advance(1);
    const auto back = front->CurrentAttachment();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ids, (HidIds{kBootloaderVendorId, kBootloaderProductId}));
    // The ids alone would not reveal a replug, as the device was a bootloader before too; the new
    // connection number does.
    EXPECT_NE(back->connection, first.connection);
    EXPECT_EQ(Send(CMD_READ_INFO).size(), 1u);

    // 1000 ms is well past the 200 ms delay, so staying away shows that the replug follows a
    // finish and not just any absence.
    device->Unplug();
    clock.Advance(1000);
    EXPECT_FALSE(front->CurrentAttachment().has_value());
}

class ApplicationModeFrontTest : public UsbFrontTest {
protected:
    ApplicationModeFrontTest() : UsbFrontTest(std::nullopt, true) {}
};

// The transport shows what CurrentAttachment says: the receiver's own ids,
// nothing once the entry request made it leave, then the bootloader on a
// new connection when it has restarted.
TEST_F(ApplicationModeFrontTest, TheEntryRequestTakesTheDeviceOffAndItComesBackAsTheBootloader) {
    const Attachment application = At();
    EXPECT_EQ(application.ids, (HidIds{0x2F24, 0x0052}));
    GetString(kNames.product, 255);  // the kernel's own request does not break the sequence
    // At() is evaluated before each request, so the device has to stay attached until the last
    // length has been sent.
    for (std::uint32_t length : EntryLengths)
        GetString(static_cast<std::uint8_t>(EntryStringIndex), static_cast<std::uint16_t>(length));
    EXPECT_FALSE(front->CurrentAttachment().has_value());

    // The restart runs on the fake clock, so without this step the bootloader would not be there
    // to look up.
    clock.Advance(1000);
    const auto bootloader = front->CurrentAttachment();
    ASSERT_TRUE(bootloader.has_value());
    EXPECT_EQ(bootloader->ids, (HidIds{kBootloaderVendorId, kBootloaderProductId}));
    EXPECT_NE(bootloader->connection, application.connection);
    EXPECT_EQ(Send(CMD_READ_INFO).size(), 1u);
}

class ForeignFrontTest : public UsbFrontTest {
protected:
    ForeignFrontTest() : UsbFrontTest(HidIds{0x1209, 0x0001}) {}
};

// The foreign ids must agree in the attachment and in the device descriptor, where offset 8 holds
// the vendor id, and the product name changes with them.
TEST_F(ForeignFrontTest, AForeignStandInShowsItsOwnIds) {
    EXPECT_EQ(At().ids, (HidIds{0x1209, 0x0001}));
    const Bytes descriptor = front->Control(At(), {0x80, kGetDescriptor, 0x0100, 0, 18}, {}).data;
    EXPECT_EQ(Le16(descriptor, 8), 0x1209);
    EXPECT_EQ(GetString(kNames.product, 255).data, StringDescriptor("Foreign HID device"));
}

}  // namespace
}  // namespace updater::e2e
