// The output reports a full update must send, in order: the tests' own
// statement of the protocol, written out rather than derived from the
// engine's logic.
#pragma once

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

// A held-back block (the receiver's 28, at 0x5000) is erased first, with
// block byte 0 and block 0's window but no write, and programmed last.
inline std::vector<ExpectedReport> ExpectedUpdateReports(std::size_t blockCount, int heldBackBlock) {
    std::vector<ExpectedReport> reports;
    auto address = [](std::uint32_t block) { return (block + 12) * 512; };
    auto window = [&](std::uint32_t block) {
        for (std::uint32_t k = 0; k < 16; ++k) reports.push_back({ReportKind::kData, 0, 0, block, k});
    };
    auto transaction = [&](std::uint32_t block) {
        reports.push_back({ReportKind::kErase, address(block), static_cast<std::uint8_t>(block)});
        window(block);
        reports.push_back({ReportKind::kWrite});
        reports.push_back({ReportKind::kChecksum, address(block), 1});
    };
    reports.push_back({ReportKind::kInfo});
    const bool holdsBack = heldBackBlock >= 0;
    const auto heldBack = static_cast<std::uint32_t>(heldBackBlock);
    if (holdsBack) {
        reports.push_back({ReportKind::kErase, address(heldBack), 0});
        window(0);
    }
    for (std::uint32_t b = 0; b < blockCount; ++b)
        if (!holdsBack || b != heldBack) transaction(b);
    if (holdsBack) transaction(heldBack);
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
