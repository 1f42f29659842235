// The output reports a full update must send, in order: the tests' own
// statement of the protocol, written out rather than derived from the
// engine's logic.
#pragma once

#include <array>
#include <vector>

#include "firmware/firmware_package.h"
#include "update/update_messages.h"

namespace updater::testing {

enum class ReportKind { kInfo, kErase, kData, kWrite, kChecksum, kFinish };

struct ExpectedReport {
    ReportKind kind;
    std::uint32_t address = 0;  // erase, checksum
    std::uint8_t argument = 0;  // erase: block byte; checksum: 1
    std::uint32_t block = 0;    // data: whose window
    std::uint32_t packet = 0;   // data: 0 to 15
    bool lastInfo = false;
};

// The receiver's page at 0x5000 (block 28) is erased first, with block byte
// 0 and block 0's window but no write, and programmed last.
inline constexpr std::array<std::uint32_t, 30> kReceiverBlockOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 28};
inline constexpr std::uint32_t kReceiverHeldBackAddress = 0x5000;

inline std::vector<ExpectedReport> ExpectedUpdateReports(std::size_t blockCount) {
    std::vector<ExpectedReport> reports;
    auto window = [&](std::uint32_t block) {
        for (std::uint32_t k = 0; k < 16; ++k) reports.push_back({ReportKind::kData, 0, 0, block, k});
    };
    auto transaction = [&](std::uint32_t block) {
        const std::uint32_t address = (block + 12) * 512;
        reports.push_back({ReportKind::kErase, address, static_cast<std::uint8_t>(block)});
        window(block);
        reports.push_back({ReportKind::kWrite});
        reports.push_back({ReportKind::kChecksum, address, 1});
    };
    reports.push_back({ReportKind::kInfo});
    if (blockCount == kReceiverBlockOrder.size()) {
        reports.push_back({ReportKind::kErase, kReceiverHeldBackAddress, 0});
        window(0);
        for (std::uint32_t block : kReceiverBlockOrder) transaction(block);
    } else {
        for (std::uint32_t b = 0; b < blockCount; ++b) transaction(b);
    }
    reports.push_back({ReportKind::kInfo, 0, 0, 0, 0, true});
    reports.push_back({ReportKind::kFinish});
    return reports;
}

// The message a failed write of this report must show; null: none (the
// finish command's result is ignored).
inline const char* MessageForFailedWrite(const ExpectedReport& report) {
    switch (report.kind) {
    case ReportKind::kInfo: return report.lastInfo ? kMsgFirmwareVersionError : kMsgVersionReadError;
    case ReportKind::kErase: return kMsgEraseError;
    case ReportKind::kData: return kMsgUpdateError;
    case ReportKind::kWrite: return kMsgWriteError;
    case ReportKind::kChecksum: return kMsgChecksumReadError;
    case ReportKind::kFinish: return nullptr;
    }
    return nullptr;
}

inline bool ExpectsReply(ReportKind kind) {
    return kind == ReportKind::kInfo || kind == ReportKind::kErase || kind == ReportKind::kWrite ||
           kind == ReportKind::kChecksum;
}

}  // namespace updater::testing
