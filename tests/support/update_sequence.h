// The output reports a full update must send, in order, built from the
// profile's block order: the tests' independent statement of the protocol.
#pragma once

#include <vector>

#include "firmware/device_profile.h"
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

template <class Profile>
std::vector<ExpectedReport> ExpectedUpdateReports() {
    std::vector<ExpectedReport> reports;
    auto window = [&](std::uint32_t block) {
        for (std::uint32_t k = 0; k < 16; ++k) reports.push_back({ReportKind::kData, 0, 0, block, k});
    };
    auto transaction = [&](std::uint32_t block, std::uint32_t address) {
        reports.push_back({ReportKind::kErase, address, static_cast<std::uint8_t>(block)});
        window(block);
        reports.push_back({ReportKind::kWrite});
        reports.push_back({ReportKind::kChecksum, address, 1});
    };
    reports.push_back({ReportKind::kInfo});
    if constexpr (Profile::kHeldBackBlock != kNoHeldBackBlock) {
        const auto held = static_cast<std::uint32_t>(Profile::kHeldBackBlock);
        reports.push_back({ReportKind::kErase, FlashAddressOfBlock(held), 0});
        window(0);
        for (std::uint32_t b = 0; b < Profile::kBlockCount; ++b)
            if (b != held) transaction(b, FlashAddressOfBlock(b));
        transaction(held, FlashAddressOfBlock(held));
    } else {
        for (std::uint32_t b = 0; b < Profile::kBlockCount; ++b) transaction(b, FlashAddressOfBlock(b));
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
