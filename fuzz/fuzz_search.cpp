// The search for the bootloader, and for the receiver running its firmware,
// over a bus whose interfaces come from the fuzzer's input: paths, ids told
// at enumeration or not, ids read through the handle, open errors, and
// identity replies right, foreign, garbled, late or missing. Checked here: a
// foreign device is never opened, only a bootloader is written to, only a
// receiver in application mode is sent the entry request, and a bootloader
// is taken only when it answered with our identity.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bootentry/app_mode_ids.h"
#include "bootentry/receiver_application_mode.h"
#include "device/bootloader_link.h"
#include "device/bootloader_protocol.h"
#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzzed_product.h"
#include "tests/support/fake_clock.h"
#include "update/bootloader_search.h"

namespace updater {
namespace {

using fuzz::Require;

// One interface of the bus: what it will play, drawn before the search starts, and what happened
// to it, logged by FuzzedBus and FuzzedDevice through references into the same vector. The vector
// must therefore not grow or move its elements while a search runs.
struct FuzzedInterface {
    std::string path;
    std::optional<HidIds> enumerated;  // what the enumeration tells
    // May contradict the enumerated ids or be absent, so a search that believes the enumeration
    // alone gets caught.
    std::optional<HidIds> attributes;  // what the open handle reads
    OpenError openError = OpenErrorKind::kNone;
    bool emulated = false;
    // What it saw.
    bool opened = false;
    int writes = 0;
    int stringRequests = 0;
    // The identity reply it gave last, when it gave one.
    std::optional<HidReport> lastReply;
};

bool IsAppMode(std::optional<HidIds> ids) { return ids && MatchAppModeIds(*ids).has_value(); }

// Half the draws give ids the programs know, since random 32 bits would almost never hit one: 0
// the bootloader, 1 an entry of AppModeIds, 2 and 3 arbitrary ids.
HidIds FuzzedIds(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kBootloaderIds;
    case 1: return AppModeIds[input.ConsumeIntegralInRange<std::size_t>(0, AppModeIds.size() - 1)];
    default: return {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>()};
    }
}

// An open handle whose exchanges draw their outcome from the input at the moment of each call, so
// the order of the search's calls decides which bytes answer what. It logs into its
// FuzzedInterface and must not outlive it.
class FuzzedDevice : public HidDevice {
public:
    FuzzedDevice(FuzzedDataProvider& input, FuzzedInterface& iface) : m_input(input), m_iface(iface) {}

    std::optional<HidIds> GetAttributes() override { return m_iface.attributes; }

    // Prepares the reply that a later ReadReport hands over. A failed write, or one without a
    // reply, leaves m_pending alone, so a reply nobody has read yet can still arrive late.
    DeviceStatus WriteReport(const HidReport&, std::uint32_t) override {
        ++m_iface.writes;
        // Fails for one of eight values, and not for 0, which is what an exhausted input yields; a
        // short input thus still gets through an exchange.
        if (m_input.ConsumeIntegralInRange<int>(0, 7) == 1) return DeviceStatus::Failure(DeviceErrorKind::kIo);
        HidReport reply{};
        switch (m_input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: reply[kReplyIdentityOffset] = kReceiverProfile.identityByte; break;
        case 1: reply[kReplyIdentityOffset] = kGamepadProfile.identityByte; break;
        case 2: return DeviceStatus::Success();  // no reply
        default: {
            const auto raw = m_input.ConsumeBytes<std::uint8_t>(kReportSize);
            std::copy(raw.begin(), raw.end(), reply.begin());
        }
        }
        reply[kReplyReleaseOffset] = m_input.ConsumeIntegral<std::uint8_t>();
        reply[kReplyReleaseOffset + 1] = m_input.ConsumeIntegral<std::uint8_t>();
        m_pending = reply;
        return DeviceStatus::Success();
    }

    DeviceStatus ReadReport(HidReport& report, std::uint32_t) override {
        if (!m_pending || m_input.ConsumeIntegralInRange<int>(0, 7) == 1)
            return DeviceStatus::Failure(DeviceErrorKind::kTimedOut);
        report = *m_pending;
        // Logged on delivery, not on the write: a reply the search never read is no answer.
        m_iface.lastReply = m_pending;
        m_pending.reset();
        return DeviceStatus::Success();
    }

    bool GetIndexedString(std::uint32_t, std::span<std::uint8_t>) override {
        ++m_iface.stringRequests;
        return m_input.ConsumeBool();
    }

    bool IsEmulated() const override { return m_iface.emulated; }

private:
    FuzzedDataProvider& m_input;
    FuzzedInterface& m_iface;
    std::optional<HidReport> m_pending;
};

class FuzzedBus : public HidBus {
public:
    FuzzedBus(FuzzedDataProvider& input, std::vector<FuzzedInterface>& interfaces)
        : m_input(input), m_interfaces(interfaces) {}

    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override {
        if (index >= m_interfaces.size()) return std::nullopt;
        return HidInterfaceInfo{m_interfaces[index].path, m_interfaces[index].enumerated};
    }

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        for (FuzzedInterface& iface : m_interfaces) {
            if (iface.path != info.path) continue;
            // Set before the error is looked at: a refused attempt to open counts as opened.
            iface.opened = true;
            error = iface.openError;
            if (error.kind != OpenErrorKind::kNone) return nullptr;
            return std::make_unique<FuzzedDevice>(m_input, iface);
        }
        error = OpenErrorKind::kGone;
        return nullptr;
    }

private:
    FuzzedDataProvider& m_input;
    std::vector<FuzzedInterface>& m_interfaces;
};

std::vector<FuzzedInterface> FuzzedInterfaces(FuzzedDataProvider& input) {
    std::vector<FuzzedInterface> interfaces(input.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        FuzzedInterface& iface = interfaces[i];
        // Two interfaces never share a path.
        iface.path = input.ConsumeRandomLengthString(24) + "#" + std::to_string(i);
        const HidIds ids = FuzzedIds(input);
        if (input.ConsumeIntegralInRange<int>(0, 3) != 0) iface.enumerated = ids;
        // Four of the six values (2 to 5) repeat the ids drawn above; 1 draws fresh ones, so the
        // handle may disagree with the enumeration.
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: iface.attributes = std::nullopt; break;
        case 1: iface.attributes = FuzzedIds(input); break;
        default: iface.attributes = ids; break;
        }
        // Nine values fold onto five kinds: 7 % 5 gives 2, and 4 is reached from one value where 0
        // to 3 have two.
        iface.openError = static_cast<OpenErrorKind>(input.ConsumeIntegralInRange<int>(0, 8) % 5);
        if (input.ConsumeIntegralInRange<int>(0, 3) == 0) iface.openError = OpenErrorKind::kNone;
        iface.emulated = input.ConsumeBool();
    }
    return interfaces;
}

}  // namespace
}  // namespace updater

// Draws the product and the interfaces, runs one search pass, then compares the log with what the
// search claims. Bytes left after the setup feed the replies during the pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace updater;
    FuzzedDataProvider input(data, size);
    const auto [profile, package, gamepad] = fuzz::ConsumeProduct(input);
    std::vector<FuzzedInterface> interfaces = FuzzedInterfaces(input);

    FuzzedBus bus(input, interfaces);
    // Declared after the input, the interfaces and the bus, so it is destroyed before them: a
    // device it still holds refers to an interface and the input.
    BootloaderLink link(bus);
    testing::FakeClock clock;
    ReceiverApplicationMode receiverMode(clock, static_cast<RumblePort*>(nullptr));
    BootloaderSearch search(link, profile, package, gamepad ? nullptr : &receiverMode);
    ScanReport report;
    const SearchFound found = search.Pass(nullptr, &report);

    for (const FuzzedInterface& iface : interfaces) {
        const bool bootloaderEnumerated = iface.enumerated && IsBootloaderIds(*iface.enumerated);
        // Only told ids make an interface foreign here; with none told, it may have to be opened
        // to be known. For the gamepad's program a device in application mode is foreign as well.
        if (iface.enumerated && !bootloaderEnumerated && !(IsAppMode(iface.enumerated) && !gamepad))
            Require(!iface.opened, "a foreign device was opened");
        // Judged by the handle's ids, so an interface enumerated as a bootloader but reading
        // otherwise must get no report.
        if (iface.writes > 0)
            Require(iface.attributes && IsBootloaderIds(*iface.attributes), "a report went to a non-bootloader");
        if (iface.stringRequests > 0) {
            Require(!gamepad, "the gamepad's program asked for the bootloader entry");
            Require(IsAppMode(iface.attributes), "the entry request went to a device not in application mode");
        }
    }
    switch (found.result) {
    case SearchResult::kBootloader: {
        Require(link.IsOpen(), "a bootloader found and not open");
        const FuzzedInterface* taken = nullptr;
        for (const FuzzedInterface& iface : interfaces)
            if (iface.path == link.Path()) taken = &iface;
        Require(taken != nullptr, "a bootloader at a path the bus never had");
        // The last delivered reply counts: an earlier right answer followed by a foreign one does
        // not justify taking the device.
        Require(taken->lastReply && ReplyIdentityWord(*taken->lastReply) == profile.identityByte,
                "a bootloader taken that did not answer with our identity");
        Require(found.release == ReplyRelease(*taken->lastReply), "a release the bootloader did not report");
        break;
    }
    case SearchResult::kSwitched:
        Require(!gamepad, "the gamepad switched");
        break;
    case SearchResult::kSampleRefused:
    case SearchResult::kNothing:
    case SearchResult::kBusy:
        Require(!link.IsOpen(), "nothing found yet a device left open");
        break;
    }
    for (const auto& refused : report.refused) {
        Require(!refused.identity || *refused.identity != profile.identityByte, "our own bootloader refused");
        // Exactly one of the two is set: both or neither fails.
        Require(refused.identity.has_value() != refused.error.has_value(), "a refusal is an answer or an error");
    }
    return 0;
}
