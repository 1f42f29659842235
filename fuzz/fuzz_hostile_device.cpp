// The engine and the link against a bootloader whose every answer comes from
// the fuzzer's input: replies proper or garbage, late, cut short or missing,
// writes refused, the device removed at any point, a stop "now" at any
// report. The input's end means a well-behaved device from there on, so the
// fuzzer reaches every block. The engine's promises are checked here and a
// broken one aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "device/bootloader_link.h"
#include "device/bootloader_protocol.h"
#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzzed_product.h"
#include "update/update_firmware.h"

namespace updater {
namespace {

using fuzz::Require;


// What the device saw and said, for the checks after the run.
struct DeviceLog {
    std::uint32_t writesAttempted = 0;
    std::uint32_t finishes = 0;
    // A write refused, a checksum query unanswered or answered wrong: no
    // finish may follow.
    bool failureSeen = false;
    bool finishAfterFailure = false;
    bool removed = false;
    bool removalSeenOnWrite = false;
    std::uint32_t writesAfterRemoval = 0;
    bool stopRequested = false;
    std::uint32_t writesAfterStop = 0;
    // The checksum the engine last read for each block.
    std::map<std::uint32_t, std::uint32_t> checksumsRead;
};

class HostileDevice : public HidDevice {
public:
    HostileDevice(FuzzedDataProvider& input, const DeviceProfile& profile, const FirmwarePackage& package,
                  DeviceLog& log, StopSignal& stop)
        : m_input(input), m_profile(profile), m_package(package), m_log(log), m_stop(stop) {}

    std::optional<HidIds> GetAttributes() override { return kBootloaderIds; }

    DeviceStatus WriteReport(const HidReport& report, std::uint32_t) override {
        ++m_log.writesAttempted;
        const bool finish = IsCommandHeader(report, CMD_FINISH);
        if (m_log.removed) {
            ++m_log.writesAfterRemoval;
            return DeviceStatus::Failure(DeviceErrorKind::kRemoved);
        }
        if (m_log.stopRequested && !finish) ++m_log.writesAfterStop;
        m_checksumQueried = ChecksumBlock(report);
        if (finish) {
            ++m_log.finishes;
            if (m_log.failureSeen) m_log.finishAfterFailure = true;
        }
        switch (m_input.ConsumeIntegralInRange<int>(0, 15)) {
        case 1: return Fail(DeviceErrorKind::kTimedOut);
        case 2: return Fail(DeviceErrorKind::kIo);
        case 3: return Fail(DeviceErrorKind::kRefused);
        case 4:
            m_log.removed = true;
            m_log.removalSeenOnWrite = true;
            m_log.failureSeen = true;
            return DeviceStatus::Failure(DeviceErrorKind::kRemoved);
        case 5:
            // Taken, and a stop "now" comes right after it.
            m_stop.Request(StopStrength::kNow);
            m_log.stopRequested = true;
            break;
        default: break;
        }
        Answer(report);
        return DeviceStatus::Success();
    }

    DeviceStatus ReadReport(HidReport& report, std::uint32_t) override {
        if (m_log.removed) return DeviceStatus::Failure(DeviceErrorKind::kRemoved);
        switch (m_input.ConsumeIntegralInRange<int>(0, 15)) {
        case 1: return Unanswered(DeviceErrorKind::kTimedOut);
        case 2: return Unanswered(DeviceErrorKind::kIo);
        case 3:
            // Pulled out while a reply was awaited: a failure of the update
            // if that reply was a block's checksum. Once every block is
            // verified, the release read back is only told, and a device
            // gone before it still holds a verified image.
            m_log.removed = true;
            if (m_checksumQueried) m_log.failureSeen = true;
            m_checksumQueried.reset();
            return DeviceStatus::Failure(DeviceErrorKind::kRemoved);
        case 4: {
            // A report the device sends on its own, ahead of any reply.
            m_pending.push_front(Garbage());
            break;
        }
        default: break;
        }
        if (m_pending.empty()) return Unanswered(DeviceErrorKind::kTimedOut);
        HidReport reply = m_pending.front();
        m_pending.pop_front();
        // A short read: hidraw hands over fewer bytes, the rest is zero.
        if (m_input.ConsumeBool()) {
            const auto kept = m_input.ConsumeIntegralInRange<std::size_t>(0, kReportSize);
            for (std::size_t i = kept; i < kReportSize; ++i) reply[i] = 0;
        }
        // What the device reported for the queried block is the first report
        // read after the query, whatever it holds.
        if (m_checksumQueried) {
            const std::uint32_t sum = ReplyChecksum(reply);
            m_log.checksumsRead[*m_checksumQueried] = sum;
            if (sum != m_package.blockChecksums[*m_checksumQueried]) m_log.failureSeen = true;
            m_checksumQueried.reset();
        }
        report = reply;
        return DeviceStatus::Success();
    }

    bool TakeWaitingReport(HidReport& report) override {
        if (m_log.removed || m_pending.empty()) return false;
        report = m_pending.front();
        m_pending.pop_front();
        return true;
    }

    bool GetIndexedString(std::uint32_t, std::span<std::uint8_t>) override { return false; }

    // The sample package goes on the emulated device only.
    bool IsEmulated() const override { return true; }

private:
    DeviceStatus Fail(DeviceErrorKind kind) {
        m_log.failureSeen = true;
        return DeviceStatus::Failure(kind);
    }

    // A read that gets nothing; a checksum query left unanswered is a failure.
    DeviceStatus Unanswered(DeviceErrorKind kind) {
        if (m_checksumQueried) m_log.failureSeen = true;
        m_checksumQueried.reset();
        return DeviceStatus::Failure(kind);
    }

    // The block a checksum query asks for; nothing for any other report.
    std::optional<std::uint32_t> ChecksumBlock(const HidReport& report) const {
        if (!IsCommandHeader(report, CMD_READ_CHECKSUM)) return std::nullopt;
        const std::uint32_t page = LoadLe32(report, kCmdAddressOffset) / static_cast<std::uint32_t>(kBlockSize);
        if (page < kFirstBlockPage || page - kFirstBlockPage >= m_profile.blockCount) return std::nullopt;
        return page - kFirstBlockPage;
    }

    HidReport Garbage() {
        HidReport bytes{};
        const auto raw = m_input.ConsumeBytes<std::uint8_t>(kReportSize);
        std::copy(raw.begin(), raw.end(), bytes.begin());
        return bytes;
    }

    // The device's reply to a command it took, as the fuzzer has it: proper,
    // garbage, none, or proper and then once more.
    void Answer(const HidReport& command) {
        const bool info = IsCommandHeader(command, CMD_READ_INFO);
        const bool answered = info || IsCommandHeader(command, CMD_READ_CHECKSUM) || IsCommandHeader(command, CMD_ERASE_PAGE) ||
                              IsCommandHeader(command, CMD_WRITE_PAGE);
        if (!answered) return;
        HidReport reply{};
        const auto block = ChecksumBlock(command);
        const int kind = m_input.ConsumeIntegralInRange<int>(0, 7);
        if (kind == 1) return;  // never answered
        if (kind == 2) {
            reply = Garbage();
        } else {
            if (info) {
                const std::uint32_t release =
                    m_input.ConsumeBool() ? m_input.ConsumeIntegral<std::uint16_t>() : m_package.fileRelease - 1;
                reply[kReplyIdentityOffset] = m_profile.identityByte;
                reply[kReplyReleaseOffset] = static_cast<std::uint8_t>(release >> 8);
                reply[kReplyReleaseOffset + 1] = static_cast<std::uint8_t>(release);
            }
            if (block) StoreLe32(reply, kReplyChecksumOffset, m_package.blockChecksums[*block]);
        }
        m_pending.push_back(reply);
        if (kind == 3) m_pending.push_back(reply);
    }

    FuzzedDataProvider& m_input;
    const DeviceProfile& m_profile;
    const FirmwarePackage& m_package;
    DeviceLog& m_log;
    StopSignal& m_stop;
    std::deque<HidReport> m_pending;
    std::optional<std::uint32_t> m_checksumQueried;
};

class SilentSink : public UpdateSink {
public:
    explicit SilentSink(const DeviceLog& log) : m_log(log) {}
    void ProgressStarted(int) override {}
    void ProgressStep() override {}
    void Verified(const UpdateOutcome&) override {
        ++verifiedCalls;
        Require(!m_log.failureSeen, "verified after a failure");
    }
    int verifiedCalls = 0;

private:
    const DeviceLog& m_log;
};

// The bus holds just the one hostile device.
class OneDeviceBus : public HidBus {
public:
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override {
        if (index > 0) return std::nullopt;
        return HidInterfaceInfo{"fuzz:0", kBootloaderIds};
    }
    HidDeviceHandle Open(const HidInterfaceInfo&, OpenError& error) override {
        error = OpenErrorKind::kOther;
        return nullptr;
    }
};

void CheckPromises(const DeviceProfile& profile, const FirmwarePackage& package, const UpdateOutcome& outcome,
                   const DeviceLog& log, const SilentSink& sink) {
    Require(log.writesAttempted <= outcome.reportsPlanned, "more reports than a complete run sends");
    Require(log.finishes <= 1, "two finishes");
    Require(!log.finishAfterFailure, "a finish after a failure");
    Require(!log.removalSeenOnWrite || log.writesAfterRemoval == 0, "a write after a removal");
    Require(log.writesAfterRemoval <= 1, "writes go on to a removed device");
    Require(log.writesAfterStop == 0, "a report after a stop \"now\"");
    Require(!outcome.finishSent || outcome.Result() == UpdateResult::kVerified, "a finish without a verified run");
    Require(sink.verifiedCalls == (outcome.Result() == UpdateResult::kVerified ? 1 : 0),
            "told verified other than once for a verified run");
    if (outcome.Result() == UpdateResult::kVerified) {
        Require(outcome.blocksVerified, "verified without its blocks");
        for (std::uint32_t b = 0; b < profile.blockCount; ++b) {
            auto read = log.checksumsRead.find(b);
            Require(read != log.checksumsRead.end() && read->second == package.blockChecksums[b],
                    "verified with a block whose checksum did not match");
        }
    }
    if (outcome.Result() == UpdateResult::kFailed) Require(outcome.failure.has_value(), "a failure without its error");
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace updater;
    FuzzedDataProvider input(data, size);
    const auto [profile, package, gamepad] = fuzz::ConsumeProduct(input);
    const bool allowDowngrade = input.ConsumeBool();

    DeviceLog log;
    StopSignal stop;
    OneDeviceBus bus;
    BootloaderLink link(bus);
    link.Handle() = std::make_unique<HostileDevice>(input, profile, package, log, stop);
    link.SetPath("fuzz:0");

    const auto release = IdentifyBootloader(link, profile.identityByte, link.Path(), nullptr);
    // The identification's own report and whatever it saw count for the run too.
    log.failureSeen = false;
    if (log.removed) return 0;
    SilentSink sink(log);
    UpdateRequest request{package, profile, release.value_or(0), allowDowngrade};
    const UpdateOutcome outcome = UpdateFirmware(link, request, sink, &stop);
    CheckPromises(profile, package, outcome, log, sink);
    return 0;
}
