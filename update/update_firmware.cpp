// The block-by-block update with checksum verification.
#include "update/update_firmware.h"

#include <algorithm>
#include <memory>

#include "device/bootloader_protocol.h"

namespace updater {

namespace {

// One run of the engine: the link, what to flash, and where the run stands.
// Each step returns the step that failed, or kNone.
class FlashRun {
public:
    FlashRun(BootloaderLink& link, const UpdateRequest& request, UpdateSink& sink, const StopSignal* stop)
        : m_link(link), m_request(request), m_sink(sink), m_stop(stop) {}

    UpdateOutcome Run();

private:
    // The one way a report goes out: a stop "now" ends the run before it.
    // A command that is answered first drops a late reply to an earlier one.
    UpdateStep Send(UpdateStep stepOnFailure, bool answered = true) {
        if (m_stop && m_stop->RequestedNow()) return UpdateStep::kStopped;
        return Failed(answered ? m_link.WriteCommand() : m_link.WriteReport(), stepOnFailure);
    }
    // A reply that must come; the step fails without it.
    UpdateStep Receive(UpdateStep stepOnFailure) { return Failed(m_link.ReadReport(), stepOnFailure); }

    // `stepOnFailure` with the error kept, placed where the run stands; kNone
    // when the exchange went through.
    UpdateStep Failed(DeviceStatus status, UpdateStep stepOnFailure) {
        if (status) return UpdateStep::kNone;
        m_failure = std::move(status.Error());
        m_failure->block = m_block;
        m_failure->dataReport = m_dataReport;
        return stepOnFailure;
    }

    // Where the run stands, for a failure's place.
    void At(std::optional<std::uint32_t> block, std::optional<std::uint32_t> dataReport = std::nullopt) {
        m_block = block;
        m_dataReport = dataReport;
    }

    std::uint32_t ReportsPlanned() const;

    HidReport& Out() { return m_link.OutReport(); }

    UpdateStep ErasePage(std::uint32_t address, std::uint8_t block);
    UpdateStep SendWindow(std::uint32_t block);
    UpdateStep WritePage();
    UpdateStep VerifyChecksum(std::uint32_t block, std::uint32_t address);
    UpdateStep BlockTransaction(std::uint32_t block, std::uint32_t address);
    UpdateStep FlashBlocks();
    UpdateOutcome Fail(UpdateStep step);

    BootloaderLink& m_link;
    const UpdateRequest& m_request;
    UpdateSink& m_sink;
    const StopSignal* m_stop;
    UpdateOutcome m_outcome;
    std::optional<DeviceError> m_failure;
    std::optional<std::uint32_t> m_block;
    std::optional<std::uint32_t> m_dataReport;
    // Released with the run, on every way out, after the finish.
    std::unique_ptr<AwakeHold> m_awake;
};

std::uint32_t FlashRun::ReportsPlanned() const {
    constexpr auto kPerBlock = static_cast<std::uint32_t>(3 + kDataReportsPerBlock);  // erase, window, write, checksum
    const DeviceProfile& profile = m_request.profile;
    const auto blocks = static_cast<std::uint32_t>(profile.blockCount);
    // The held-back page's early erase and window.
    const std::uint32_t heldBack = profile.heldBackBlock == kNoHeldBackBlock ? 0 : 1 + kDataReportsPerBlock;
    // The release query before and after, and the finish.
    return m_link.ReportsSent() + 3 + blocks * kPerBlock + heldBack;
}

UpdateStep FlashRun::ErasePage(std::uint32_t address, std::uint8_t block) {
    SetCommandHeader(Out(), CMD_ERASE_PAGE);
    SetCommandAddress(Out(), address);
    Out()[kCmdArgumentOffset] = block;
    if (!m_outcome.flashingStarted) {
        m_outcome.flashingStarted = true;
        if (m_request.keepAwake) m_awake = m_request.keepAwake->Hold();
        m_sink.FlashingStarted();
    }
    if (auto failed = Send(UpdateStep::kErase); failed != UpdateStep::kNone) return failed;
    (void)m_link.ReadReport();  // the reply's content and success are not examined
    return UpdateStep::kNone;
}

UpdateStep FlashRun::SendWindow(std::uint32_t block) {
    const auto page = m_block;
    for (std::uint32_t packet = 0; packet < kDataReportsPerBlock; ++packet) {
        auto data = m_request.package.DataReport(block, packet);
        Out()[kCmdReportIdOffset] = 0x00;
        std::copy(data.begin(), data.end(), Out().begin() + kDataOffset);
        At(page, packet + 1);
        if (auto failed = Send(UpdateStep::kData, false); failed != UpdateStep::kNone) return failed;
    }
    At(page);
    return UpdateStep::kNone;
}

UpdateStep FlashRun::WritePage() {
    // Bytes 5 on keep what the last data report left there.
    SetCommandHeader(Out(), CMD_WRITE_PAGE);
    if (auto failed = Send(UpdateStep::kWrite); failed != UpdateStep::kNone) return failed;
    (void)m_link.ReadReport();  // the reply's content and success are not examined
    return UpdateStep::kNone;
}

UpdateStep FlashRun::VerifyChecksum(std::uint32_t block, std::uint32_t address) {
    SetCommandHeader(Out(), CMD_READ_CHECKSUM);
    SetCommandAddress(Out(), address);
    Out()[kCmdArgumentOffset] = kChecksumArgument;
    if (auto failed = Send(UpdateStep::kChecksumRead); failed != UpdateStep::kNone) return failed;
    // Without a reply the input buffer still holds an earlier checksum, which
    // would "verify" a block of equal content: an unread checksum is an error.
    if (auto failed = Receive(UpdateStep::kChecksumRead); failed != UpdateStep::kNone) return failed;
    const std::uint32_t deviceSum = ReplyChecksum(m_link.InReport());
    m_outcome.checksumTotal += deviceSum;
    if (deviceSum != m_request.package.blockChecksums[block]) {
        DeviceStatus mismatch = DeviceStatus::Failure(DeviceErrorKind::kMismatch);
        mismatch.Error().report = m_link.ReportsSent();
        mismatch.Error().reply = true;
        return Failed(std::move(mismatch), UpdateStep::kChecksum);
    }
    return UpdateStep::kNone;
}

UpdateStep FlashRun::BlockTransaction(std::uint32_t block, std::uint32_t address) {
    At(block);
    if (auto failed = ErasePage(address, static_cast<std::uint8_t>(block)); failed != UpdateStep::kNone) return failed;
    if (auto failed = SendWindow(block); failed != UpdateStep::kNone) return failed;
    if (auto failed = WritePage(); failed != UpdateStep::kNone) return failed;
    if (auto failed = VerifyChecksum(block, address); failed != UpdateStep::kNone) return failed;
    m_sink.ProgressStep();
    return UpdateStep::kNone;
}

UpdateStep FlashRun::FlashBlocks() {
    const auto blockCount = static_cast<std::uint32_t>(m_request.profile.blockCount);
    const int heldBack = m_request.profile.heldBackBlock;
    if (heldBack == kNoHeldBackBlock) {
        for (std::uint32_t b = 0; b < blockCount; ++b)
            if (auto failed = BlockTransaction(b, FlashAddressOfBlock(b)); failed != UpdateStep::kNone) return failed;
        return UpdateStep::kNone;
    }
    // The held-back page is erased before anything else is written and
    // programmed last. Its first erase carries block number 0 and is
    // followed by block 0's window, but by no write.
    const auto held = static_cast<std::uint32_t>(heldBack);
    At(held);
    if (auto failed = ErasePage(FlashAddressOfBlock(held), 0); failed != UpdateStep::kNone) return failed;
    if (auto failed = SendWindow(0); failed != UpdateStep::kNone) return failed;
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        if (b == held) continue;
        if (auto failed = BlockTransaction(b, FlashAddressOfBlock(b)); failed != UpdateStep::kNone) return failed;
    }
    return BlockTransaction(held, FlashAddressOfBlock(held));
}

UpdateOutcome FlashRun::Fail(UpdateStep step) {
    m_outcome.failedStep = step;
    if (m_outcome.Result() == UpdateResult::kFailed) m_outcome.failure = m_failure;
    return m_outcome;
}

UpdateOutcome FlashRun::Run() {
    const FirmwarePackage& package = m_request.package;
    m_outcome.releaseBefore = m_request.identifiedRelease;
    m_outcome.reportsPlanned = ReportsPlanned();
    if (!package.MayChange(m_link.IsEmulated())) return Fail(UpdateStep::kSampleGate);

    SetCommandHeader(Out(), CMD_READ_INFO);
    if (auto failed = Send(UpdateStep::kReadRelease); failed != UpdateStep::kNone) return Fail(failed);
    if (m_link.ReadReport()) m_outcome.releaseBefore = ReplyRelease(m_link.InReport());

    m_sink.ProgressStarted(m_request.profile.ProgressRange());
    if (m_outcome.releaseBefore > package.fileRelease && !m_request.allowDowngrade)
        return Fail(UpdateStep::kReleaseGate);

    if (auto failed = FlashBlocks(); failed != UpdateStep::kNone) return Fail(failed);
    m_outcome.blocksVerified = true;

    At(std::nullopt);
    SetCommandHeader(Out(), CMD_READ_INFO);
    if (auto failed = Send(UpdateStep::kReadReleaseAfter); failed != UpdateStep::kNone) return Fail(failed);
    if (m_link.ReadReport()) m_outcome.releaseAfter = ReplyRelease(m_link.InReport());
    m_sink.ProgressStep();

    m_sink.Verified(m_outcome);
    // The device leaves its bootloader on this; nothing to read. A stop
    // "now" that came while the result was shown still lets it go out: the
    // image is verified, and the device then starts it.
    SetCommandHeader(Out(), CMD_FINISH);
    m_outcome.finishSent = m_link.WriteReport().Ok();
    return m_outcome;
}

}  // namespace

UpdateResult UpdateOutcome::Result() const {
    switch (failedStep) {
    case UpdateStep::kNone: return UpdateResult::kVerified;
    case UpdateStep::kSampleGate: return UpdateResult::kSampleRefused;
    case UpdateStep::kReleaseGate: return UpdateResult::kDowngradeRefused;
    case UpdateStep::kStopped: return UpdateResult::kInterrupted;
    case UpdateStep::kReadRelease:
    case UpdateStep::kErase:
    case UpdateStep::kData:
    case UpdateStep::kWrite:
    case UpdateStep::kChecksumRead:
    case UpdateStep::kChecksum:
    case UpdateStep::kReadReleaseAfter: break;
    }
    return UpdateResult::kFailed;
}

UpdateOutcome UpdateFirmware(BootloaderLink& link, const UpdateRequest& request, UpdateSink& sink,
                             const StopSignal* stop) {
    return FlashRun(link, request, sink, stop).Run();
}

}  // namespace updater
