/*
 * Simulates in memory a HID device with two modes. In application mode it answers string requests,
 * and the right run of five drops it off the bus to come back as a bootloader. In bootloader mode
 * output reports are commands or page data that change a simulated flash, and the answers wait in
 * a queue that reads empty. Public calls take m_mutex, and those that depend on presence first
 * bring back a device whose restart is due; the Locked helpers and the command handlers run with
 * the mutex held. Planned faults are keyed to running counts of writes, reads and entry requests.
 */
#include "emulated/emulated_device.h"

#include <algorithm>

#include "device/entry_request.h"
#include "common/hex_text.h"
#include "common/little_endian.h"
#include "device/bootloader_protocol.h"
#include "emulated/block_checksum.h"

namespace updater {

namespace {

// A string descriptor as the normal firmware answers it, cut to the buffer:
// index 0 lists the languages (US English), every other index is a name.
void FillStringDescriptor(std::uint32_t index, std::span<std::uint8_t> buffer) {
    std::vector<std::uint8_t> descriptor;
    if (index == 0) {
        descriptor = {4, 3, 0x09, 0x04};
    } else {
        const char name[] = "Receiver";
        // The first byte is the full length: "Receiver" has 8 letters, so 2 + 2 * 8 = 18. Each
        // letter becomes two bytes, low byte first, with a zero high byte.
        descriptor = {static_cast<std::uint8_t>(2 + 2 * (sizeof name - 1)), 3};
        for (std::size_t i = 0; i + 1 < sizeof name; ++i) {
            descriptor.push_back(static_cast<std::uint8_t>(name[i]));
            descriptor.push_back(0);
        }
    }
    // A short buffer gets only the front, though the length byte still tells the full size; a
    // longer buffer keeps its old bytes past the end.
    std::copy_n(descriptor.begin(), std::min(descriptor.size(), buffer.size()), buffer.begin());
}

}  // namespace

// The initializers read m_config, not the moved-from parameter, so m_config must stay declared
// before the members built from it. m_unfired starts as a copy of the planned faults and shrinks
// as they occur.
EmulatedDevice::EmulatedDevice(Clock& clock, EmulatedDeviceConfig config)
    : m_clock(clock),
      m_config(std::move(config)),
      m_unfired(m_config.faults),
      m_flash(FlashAddressOfBlock(0), m_config.blockCount),
      m_present(m_config.startsPresent),
      m_applicationMode(m_config.startsInApplicationMode),
      m_finished(m_config.startsFinished),
      m_loadBuffer(kWindowSize, 0xFF) {
    m_flash.Load(m_config.initialImage);
    if (m_applicationMode) m_trace.Comment("application mode");
}

// No timer ends a restart: the device comes back when the first call that settles finds the time
// reached. With a return time of 1500, a call at 1499 still finds it absent and one at 1500 plugs
// it in. The presence observer therefore hears of the return only through such a call.
void EmulatedDevice::SettleLocked() const {
    if (m_returnAtMs && m_clock.NowMs() >= *m_returnAtMs) {
        m_returnAtMs.reset();
        PlugLocked("restarted into the bootloader");
    }
}

HidIds EmulatedDevice::IdsLocked() const {
    if (m_applicationMode) return m_config.applicationIds;
    return {kBootloaderVendorId, kBootloaderProductId};
}

// A handle keeps the connection number it was opened with, so one from before a replug stays dead
// even though the device is present again.
bool EmulatedDevice::ConnectedLocked(std::uint64_t connection) const {
    return m_present && connection == m_connection;
}

// The configured set is left alone and only the unfired copy is reduced. The counts only rise, so
// a point is met once.
bool EmulatedDevice::FiresLocked(const std::set<std::uint32_t>& points, std::set<std::uint32_t>& unfired,
                                 std::uint32_t count) {
    if (!points.contains(count)) return false;
    unfired.erase(count);
    return true;
}

DeviceStatus EmulatedDevice::Write(std::uint64_t connection, const HidReport& report, std::uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    SettleLocked();
    // Counted from 1, and before the outcome is known: reports that time out, fail or find the
    // device gone move the count on too.
    const std::uint32_t count = ++m_outputReports;
    const auto& faults = m_config.faults;
    // Several stalls may be set for one report; the search starts at the first for this count and
    // the loop takes them all.
    for (auto stall = faults.stalls.lower_bound({count, 0});
         stall != faults.stalls.end() && stall->beforeOutputReport == count; ++stall) {
        m_unfired.stalls.erase(*stall);
        m_trace.Comment("stalled " + std::to_string(stall->ms) + " ms before this output report");
        // Stalls add up. At time 1000, stalls of 200 and 300 ms end at 1200 and then 1500; one
        // still running is extended from its end, not from now.
        m_stalledUntilMs = std::max(m_stalledUntilMs.value_or(0), m_clock.NowMs()) + stall->ms;
    }
    if (m_stalledUntilMs) {
        const std::uint64_t now = m_clock.NowMs();
        const std::uint64_t left = *m_stalledUntilMs > now ? *m_stalledUntilMs - now : 0;
        // The stall outlives a write that gives up: with 500 ms left and a limit of 200, this
        // write times out and the next finds about 300 left. A stall that ends exactly at the
        // limit still lets the report through.
        const bool timesOut = left > timeoutMs;
        // Without the lock: others may look at the device meanwhile.
        lock.unlock();
        m_clock.SleepFor(static_cast<std::uint32_t>(timesOut ? timeoutMs : left));
        lock.lock();
        SettleLocked();
        // Returning here keeps the report from the command handler, and an unplug or failure set
        // for the same count does not fire.
        if (timesOut) {
            m_trace.Comment("not taken within the write's " + std::to_string(timeoutMs) + " ms: timed out");
            m_trace.Write(report, false);
            return DeviceStatus::Failure(DeviceErrorKind::kTimedOut);
        }
        m_stalledUntilMs.reset();
    }
    // The unplug must come before the connection test, so that this very write already fails as
    // removed.
    if (FiresLocked(faults.unplugBeforeWrite, m_unfired.unplugBeforeWrite, count))
        UnplugLocked("removed before this output report");
    const bool fail = FiresLocked(faults.failWriteAt, m_unfired.failWriteAt, count);
    const bool connected = ConnectedLocked(connection);
    // Traced before it is handled, so that comments on the command follow the line of its report.
    m_trace.Write(report, connected && !fail);
    if (!connected) return DeviceStatus::Failure(DeviceErrorKind::kRemoved);
    if (fail) return DeviceStatus::Failure(DeviceErrorKind::kIo);
    if (m_applicationMode) m_trace.Comment("application mode: no bootloader here; ignored");
    else HandleOutputReport(report);
    return DeviceStatus::Success();
}

DeviceStatus EmulatedDevice::Read(std::uint64_t connection, HidReport& report, std::uint32_t timeoutMs) {
    {
        std::lock_guard lock(m_mutex);
        SettleLocked();
        const std::uint32_t count = ++m_reads;
        const auto& faults = m_config.faults;
        const bool fail = FiresLocked(faults.failReadAt, m_unfired.failReadAt, count);
        const bool silent = FiresLocked(faults.silentReadAt, m_unfired.silentReadAt, count);
        const bool connected = ConnectedLocked(connection);
        // A failed read leaves the queue as it is: the reply stays there for a later read or for
        // TakeWaitingReply. A silent read below loses its reply instead.
        if (!connected || fail) {
            m_trace.Read(nullptr);
            return DeviceStatus::Failure(connected ? DeviceErrorKind::kIo : DeviceErrorKind::kRemoved);
        }
        if (silent) {
            if (!m_replies.empty()) m_replies.pop_front();  // the answer is lost
        } else if (!m_replies.empty()) {
            report = m_replies.front();
            m_replies.pop_front();
            m_trace.Read(&report);
            return DeviceStatus::Success();
        }
    }
    // Nothing comes: the read waits out its time limit, without the lock.
    m_clock.SleepFor(timeoutMs);
    m_trace.Read(nullptr);
    return DeviceStatus::Failure(DeviceErrorKind::kTimedOut);
}

// Does not count as a read, so draining late replies neither fires read faults nor shifts the
// counts they are keyed to.
bool EmulatedDevice::TakeWaitingReply(std::uint64_t connection, HidReport& report) {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    if (!ConnectedLocked(connection) || m_replies.empty()) return false;
    report = m_replies.front();
    m_replies.pop_front();
    m_trace.Read(&report);
    m_trace.Comment(kStaleReplyComment);
    return true;
}

bool EmulatedDevice::StringRequest(std::uint64_t connection, std::uint32_t index,
                                   std::span<std::uint8_t> buffer) {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    // Recorded before the connection test, so requests to a removed device show in the trace too.
    m_trace.StringRequest(index, buffer.size());
    if (!ConnectedLocked(connection)) return false;
    if (m_applicationMode) {
        ApplicationStringRequestLocked(index, buffer);
        return true;
    }
    // The bootloader has no strings of its own: an empty string descriptor.
    if (buffer.size() >= 2) {
        // Two bytes in all: the length, 2, and the string descriptor type, 3. A smaller buffer is
        // left untouched, yet the request succeeds.
        buffer[0] = 2;
        buffer[1] = 3;
    }
    return true;
}

void EmulatedDevice::ApplicationStringRequestLocked(std::uint32_t index,
                                                    std::span<std::uint8_t> buffer) {
    // Every request is answered normally, the entry request's too.
    FillStringDescriptor(index, buffer);
    // Recognised when the last five string requests are the entry request:
    // any other request in between breaks it.
    m_recentStrings.push_back({index, buffer.size()});
    // A sliding window of the latest requests: a wrong one spoils the match only until it has
    // moved out of the window.
    if (m_recentStrings.size() > EntryLengths.size()) m_recentStrings.pop_front();
    if (m_recentStrings.size() < EntryLengths.size()) return;
    for (std::size_t i = 0; i < EntryLengths.size(); ++i)
        if (m_recentStrings[i].first != EntryStringIndex || m_recentStrings[i].second != EntryLengths[i])
            return;

    m_recentStrings.clear();
    const auto& ignored = m_config.faults.ignoredEntryRequests;
    ++m_entryRequestsSeen;
    // Requests up to the highest listed number are ignored, listed or not: with only 3 listed, the
    // first three have no effect and the fourth restarts the device.
    if (!ignored.empty() && m_entryRequestsSeen <= *ignored.rbegin()) {
        m_unfired.ignoredEntryRequests.clear();
        m_trace.Comment("entry request ignored");
        return;
    }
    // The mode changes before the device goes, so it shows the bootloader's ids when it returns.
    // The request itself still succeeds, as its connection was tested earlier.
    m_applicationMode = false;
    m_finished = false;
    UnplugLocked("entry request: restarting into the bootloader");
    m_returnAtMs = m_clock.NowMs() + m_config.bootloaderReturnMs;
    StateChangedLocked();
}

void EmulatedDevice::HandleOutputReport(const HidReport& report) {
    // After an erase the next kDataReportsPerBlock reports are page data whatever they hold; even
    // a well-formed command sent then is stored as data. Each lands behind the last, the third at
    // offset 2 * kDataReportSize.
    if (m_dataReportsExpected > 0) {
        // Data reports are told apart from commands only by their position.
        std::copy_n(report.begin() + kDataOffset, kDataReportSize,
                    m_loadBuffer.begin() + static_cast<std::ptrdiff_t>(m_dataReportsLoaded * kDataReportSize));
        ++m_dataReportsLoaded;
        --m_dataReportsExpected;
        return;
    }
    HandleCommand(report);
}

void EmulatedDevice::HandleCommand(const HidReport& report) {
    const std::uint8_t opcode = report[kCmdOpcodeOffset];
    if (!IsCommandHeader(report, opcode)) {
        m_trace.Comment("not a command; ignored");
        return;
    }
    const std::uint32_t address = LoadLe32(report, kCmdAddressOffset);
    const std::uint8_t ok[1] = {0x00};
    switch (opcode) {
    case CMD_READ_INFO: {
        std::uint32_t release = ReleaseLocked();
        // The release goes out high byte first, unlike the little-endian address and checksum:
        // 0x0123 is sent as 01 23. Only its low 16 bits fit.
        const std::uint8_t info[4] = {m_config.identityHighByte, m_config.identityByte,
                                      static_cast<std::uint8_t>(release >> 8),
                                      static_cast<std::uint8_t>(release)};
        QueueReply(report, info);
        break;
    }
    // Gets no reply, so a read that waits for one runs into its time limit.
    case CMD_KEEP_ALIVE:
        break;
    case CMD_ERASE_PAGE:
        // The address in the command decides; byte 9 (the block) is only logged.
        m_flash.ErasePage(address);
        m_flashChanged = true;
        m_erasedAddress = address;
        // Bytes that no data report fills stay 0xFF when the page is programmed. The reply is
        // queued at once, before any data has come.
        std::fill(m_loadBuffer.begin(), m_loadBuffer.end(), 0xFF);
        m_dataReportsLoaded = 0;
        m_dataReportsExpected = kDataReportsPerBlock;
        m_trace.Comment("erase " + HexLowerMin4(address) + " block " + std::to_string(report[kCmdArgumentOffset]));
        QueueReply(report, ok);
        StateChangedLocked();
        break;
    case CMD_WRITE_PAGE:
        // The page programmed is the last one erased; the address in this command is not used.
        // With no erase before it nothing is programmed, but the reply is the same.
        if (m_erasedAddress) {
            m_flash.ProgramPage(*m_erasedAddress,
                                std::span<const std::uint8_t>(m_loadBuffer).first(kBlockSize));
            m_flashChanged = true;
            m_trace.Comment("write " + HexLowerMin4(*m_erasedAddress));
        }
        QueueReply(report, ok);
        StateChangedLocked();
        break;
    case CMD_READ_CHECKSUM: {
        std::uint32_t sum = PageChecksumLocked(address);
        for (std::uint32_t block : m_config.faults.wrongChecksumBlock) {
            if (address != FlashAddressOfBlock(block)) continue;
            // Flips one bit, so 0x00001234 becomes 0x00011234. This repeats at each request for
            // the block, so asking again does not help.
            sum ^= 0x00010000u;
            m_unfired.wrongChecksumBlock.erase(block);
        }
        std::uint8_t payload[4];
        StoreLe32(payload, 0, sum);
        QueueReply(report, payload);
        break;
    }
    case CMD_FINISH:
        m_finished = true;
        ++m_finishCommands;
        // Leaving clears the reply queue, and no reply is queued for this command either way.
        if (m_config.leavesOnFinish) UnplugLocked("finish: leaving the bootloader");
        StateChangedLocked();
        break;
    default:
        m_trace.Comment("unknown opcode; ignored");
        break;
    }
}

// Echoes the command's first four bytes, from which a reader can tell what is being answered. The
// rest is zero apart from the payload, which must fit behind the header.
void EmulatedDevice::QueueReply(const HidReport& command, std::span<const std::uint8_t> payload) {
    HidReport reply{};
    std::copy_n(command.begin() + kCmdLeadOffset, 4, reply.begin() + kCmdLeadOffset);
    std::copy(payload.begin(), payload.end(), reply.begin() + kReplyPayloadOffset);
    m_replies.push_back(reply);
}

std::uint32_t EmulatedDevice::PageChecksumLocked(std::uint32_t address) const {
    const auto page = m_flash.Page(address);
    if (page.empty()) return 0;
    // The lower bound comes first because the subtraction is unsigned and would wrap for an
    // address below block 0.
    if (address >= FlashAddressOfBlock(0) && (address - FlashAddressOfBlock(0)) % kBlockSize == 0) {
        const std::size_t block = (address - FlashAddressOfBlock(0)) / kBlockSize;
        for (const KnownImage& known : m_config.knownImages) {
            // An image without a checksum table, or too short to hold this block whole, is passed
            // over: block 2 needs at least three blocks of image.
            if (block >= known.blockChecksums.size() || known.image.size() < (block + 1) * kBlockSize) continue;
            if (std::ranges::equal(page, std::span(known.image).subspan(block * kBlockSize, kBlockSize)))
                return known.blockChecksums[block];
        }
    }
    return EmulatedBlockChecksum(page);
}

// Until the first erase or write command the configured release is told, whatever the flash holds.
// After that the whole flash must equal a known image, so a half-written update reads as 0.
std::uint32_t EmulatedDevice::ReleaseLocked() const {
    if (!m_flashChanged) return m_config.initialRelease;
    const auto bytes = m_flash.Bytes();
    for (const KnownImage& known : m_config.knownImages)
        if (std::ranges::equal(bytes, known.image)) return known.release;
    return 0;
}

void EmulatedDevice::UnplugLocked(const char* why) {
    if (!m_present) return;
    m_present = false;
    // Replies not yet read are lost, and an unfinished page load is dropped so that the first
    // report after a replug is read as a command.
    m_replies.clear();
    m_dataReportsExpected = 0;
    m_trace.Comment(std::string("unplugged: ") + why);
    if (m_presenceObserver) m_presenceObserver();
}

void EmulatedDevice::PlugLocked(const char* why) const {
    if (m_present) return;
    m_present = true;
    // Raised on arrival, not on removal: this is what makes older handles invalid. The observer
    // below runs with m_mutex held.
    ++m_connection;
    m_trace.Comment(why);
    if (m_presenceObserver) m_presenceObserver();
}

void EmulatedDevice::SetPresenceObserver(std::function<void()> observer) {
    std::lock_guard lock(m_mutex);
    m_presenceObserver = std::move(observer);
}

void EmulatedDevice::SetStateObserver(std::function<void(const EmulatedState&)> observer) {
    std::lock_guard lock(m_mutex);
    m_stateObserver = std::move(observer);
}

// Setting an observer does not call it; this hands it the current state without waiting for a
// change.
void EmulatedDevice::TellState() const {
    std::lock_guard lock(m_mutex);
    StateChangedLocked();
}

void EmulatedDevice::StateChangedLocked() const {
    // The state includes a copy of the whole flash, so it is built only when someone listens.
    if (m_stateObserver) m_stateObserver(StateLocked());
}

bool EmulatedDevice::Present() const {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    return m_present;
}

std::uint64_t EmulatedDevice::Connection() const {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    return m_connection;
}

HidIds EmulatedDevice::Ids() const {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    return IdsLocked();
}

std::optional<HidIds> EmulatedDevice::AttributesFor(std::uint64_t connection) const {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    if (!ConnectedLocked(connection)) return std::nullopt;
    return IdsLocked();
}

std::optional<HidIds> EmulatedDevice::PresentIds() const {
    std::lock_guard lock(m_mutex);
    SettleLocked();
    if (!m_present) return std::nullopt;
    return IdsLocked();
}

// Needs no settling: the mode changes as the entry request is accepted, not when the device
// returns.
bool EmulatedDevice::InApplicationMode() const {
    std::lock_guard lock(m_mutex);
    return m_applicationMode;
}

void EmulatedDevice::Unplug() {
    std::lock_guard lock(m_mutex);
    m_returnAtMs.reset();  // pulled out: a restart in progress does not come back by itself
    UnplugLocked("by request");
}

void EmulatedDevice::Plug() {
    std::lock_guard lock(m_mutex);
    // Plugging in during a restart ends the wait at once, and the device appears as the
    // bootloader. If it is already present, nothing else changes and m_finished is kept.
    m_returnAtMs.reset();
    if (m_present) return;
    m_finished = false;
    PlugLocked("plugged in");
}

std::uint32_t EmulatedDevice::Release() const {
    std::lock_guard lock(m_mutex);
    return ReleaseLocked();
}

std::vector<std::uint8_t> EmulatedDevice::FlashImage() const {
    std::lock_guard lock(m_mutex);
    auto bytes = m_flash.Bytes();
    return {bytes.begin(), bytes.end()};
}

bool EmulatedDevice::Finished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::uint32_t EmulatedDevice::FinishCommands() const {
    std::lock_guard lock(m_mutex);
    return m_finishCommands;
}

EmulatedState EmulatedDevice::State() const {
    std::lock_guard lock(m_mutex);
    return StateLocked();
}

EmulatedState EmulatedDevice::StateLocked() const {
    const auto bytes = m_flash.Bytes();
    return {{bytes.begin(), bytes.end()}, ReleaseLocked(), m_applicationMode, m_finished};
}

EmulatedFaults EmulatedDevice::UnfiredFaults() const {
    std::lock_guard lock(m_mutex);
    return m_unfired;
}

std::uint32_t EmulatedDevice::OutputReports() const {
    std::lock_guard lock(m_mutex);
    return m_outputReports;
}

std::uint32_t EmulatedDevice::Reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

std::uint32_t EmulatedDevice::OpenCount() const {
    std::lock_guard lock(m_mutex);
    return m_opens;
}

std::uint32_t EmulatedDevice::LiveHandles() const {
    std::lock_guard lock(m_mutex);
    return m_liveHandles;
}

// Must be paired with one HandleClosed for each handle; m_opens never goes down, while
// m_liveHandles follows the handles still open.
void EmulatedDevice::HandleOpened() {
    std::lock_guard lock(m_mutex);
    ++m_opens;
    ++m_liveHandles;
}

void EmulatedDevice::HandleClosed() {
    std::lock_guard lock(m_mutex);
    --m_liveHandles;
}

void HoldPackageImage(EmulatedDeviceConfig& config, const FirmwarePackage& package, std::uint32_t release) {
    const auto image = package.Image();
    config.initialImage.resize(image.size());
    // Inverting makes every byte differ from the package's, 0x3C becoming 0xC3, so no block
    // matches before it is updated. The cast cuts the int that ~ yields back to a byte.
    std::ranges::transform(image, config.initialImage.begin(), [](std::uint8_t b) { return std::uint8_t(~b); });
    config.initialRelease = release;
    // Replaces any images already known. The starting image has no checksum table, so its blocks
    // get the computed sum. blockCount is not set here: a release is recognised after a change
    // only if the flash is exactly as long as the image.
    config.knownImages = {{{image.begin(), image.end()},
                           package.fileRelease,
                           {package.blockChecksums.begin(), package.blockChecksums.end()}},
                          {config.initialImage, release, {}}};
}

}  // namespace updater
