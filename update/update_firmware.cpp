// The block-by-block update with checksum verification.
#include <algorithm>
#include <cstdio>

#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "device/bootloader_protocol.h"
#include "firmware/release_word.h"
#include "firmware/selected_profile.h"
#include "update/update_messages.h"

#ifndef UPDATER_SAMPLE_ON_DEVICES
#define UPDATER_SAMPLE_ON_DEVICES 0
#endif

namespace updater {

namespace {
constexpr bool kSampleAllowedOnDevices = UPDATER_SAMPLE_ON_DEVICES != 0;
}

template <class Profile>
const char* CUpdateFirmwareDlg<Profile>::SendErasePage(std::uint32_t address) {
    m_dwAddress = address;
    SetCommandHeader(m_OutReport, CMD_ERASE_PAGE);
    SetCommandAddress(m_OutReport, m_dwAddress);
    m_OutReport[kCmdArgumentOffset] = m_nBlock;
    if (!WriteReport()) return kMsgEraseError;
    ReadReport();  // the reply's content and success are not examined
    return nullptr;
}

template <class Profile>
const char* CUpdateFirmwareDlg<Profile>::SendWindow(const FirmwarePackage& package,
                                                    std::uint32_t block) {
    for (m_nPacket = 0; m_nPacket < kDataReportsPerBlock; ++m_nPacket) {
        auto data = package.DataReport(block, m_nPacket);
        m_OutReport[kCmdReportIdOffset] = 0x00;
        std::copy(data.begin(), data.end(), m_OutReport.begin() + kDataOffset);
        if (!WriteReport()) return kMsgUpdateError;
    }
    return nullptr;
}

template <class Profile>
const char* CUpdateFirmwareDlg<Profile>::SendWritePage() {
    SetCommandHeader(m_OutReport, CMD_WRITE_PAGE);
    if (!WriteReport()) return kMsgWriteError;
    ReadReport();  // the reply's content and success are not examined
    return nullptr;
}

template <class Profile>
const char* CUpdateFirmwareDlg<Profile>::VerifyChecksum(const FirmwarePackage& package,
                                                       std::uint32_t address) {
    SetCommandHeader(m_OutReport, CMD_READ_CHECKSUM);
    SetCommandAddress(m_OutReport, address);
    m_OutReport[kCmdArgumentOffset] = kChecksumArgument;
    if (!WriteReport()) return kMsgChecksumReadError;
    m_dwExpectedSum = package.blockChecksums[m_nBlock];
    // Without a reply the input buffer still holds an earlier checksum, which
    // would "verify" a block of equal content: an unread checksum is an error.
    if (!ReadReport()) return kMsgChecksumReadError;
    m_dwDeviceSum = ReplyChecksum(m_InReport);
    g_CheckSum += m_dwDeviceSum;
    if (m_dwExpectedSum != m_dwDeviceSum) return kMsgChecksumError;
    return nullptr;
}

template <class Profile>
const char* CUpdateFirmwareDlg<Profile>::BlockTransaction(const FirmwarePackage& package,
                                                          std::uint32_t block,
                                                          std::uint32_t address) {
    m_nBlock = static_cast<std::uint8_t>(block);
    if (auto error = SendErasePage(address)) return error;
    if (auto error = SendWindow(package, block)) return error;
    if (auto error = SendWritePage()) return error;
    if (auto error = VerifyChecksum(package, address)) return error;
    m_view.ProgressStepIt();
    return nullptr;
}

template <class Profile>
const char* CUpdateFirmwareDlg<Profile>::FlashBlocks(const FirmwarePackage& package) {
    const auto blockCount = static_cast<std::uint32_t>(Profile::kBlockCount);
    if constexpr (Profile::kHeldBackBlock == kNoHeldBackBlock) {
        for (std::uint32_t b = 0; b < blockCount; ++b)
            if (auto error = BlockTransaction(package, b, FlashAddressOfBlock(b))) return error;
    } else {
        // The held-back page is erased before anything else is written and
        // programmed last, so an interrupted update never leaves it valid
        // beside a half-written image. Its first erase is followed by block
        // 0's window (with m_nBlock still 0) but by no write.
        constexpr auto held = static_cast<std::uint32_t>(Profile::kHeldBackBlock);
        if (auto error = SendErasePage(FlashAddressOfBlock(held))) return error;
        if (auto error = SendWindow(package, 0)) return error;
        for (std::uint32_t b = 0; b < blockCount; ++b) {
            if (b == held) continue;
            if (auto error = BlockTransaction(package, b, FlashAddressOfBlock(b))) return error;
        }
        if (auto error = BlockTransaction(package, held, FlashAddressOfBlock(held))) return error;
    }
    return nullptr;
}

template <class Profile>
UpdateResult CUpdateFirmwareDlg<Profile>::FailUpdate(const char* text, UpdateResult result) {
    m_view.EndWaitCursor();
    m_view.ShowMessageBox(text, kCaptionError);
    return result;
}

template <class Profile>
UpdateResult CUpdateFirmwareDlg<Profile>::UpdateFirmware(const FirmwarePackage& firmwareImage) {
    m_nBlock = 0;
    m_dwExpectedSum = 0;
    m_dwDeviceSum = 0;
    m_nPacket = 0;

    if (firmwareImage.isSample && !kSampleAllowedOnDevices &&
        !(m_hBootDevice && m_hBootDevice->IsEmulated())) {
        m_view.ShowMessageBox(kMsgSampleRefused, kCaptionError);
        return UpdateResult::kSampleRefused;
    }
    m_view.BeginWaitCursor();

    SetCommandHeader(m_OutReport, CMD_READ_INFO);
    if (!WriteReport()) return FailUpdate(kMsgVersionReadError);
    if (ReadReport()) g_DeviceRelease = ReplyRelease(m_InReport);

    m_view.SetProgressRange(0, Profile::kProgressRange);
    m_view.SetProgressStep(1);
    m_view.SetProgressPos(0);

    if (g_DeviceRelease > firmwareImage.fileRelease && !m_view.IsShiftDown())
        return FailUpdate(kMsgDowngrade, UpdateResult::kDowngradeRefused);

    g_CheckSum = 0;
    if (auto error = FlashBlocks(firmwareImage)) return FailUpdate(error);

    SetCommandHeader(m_OutReport, CMD_READ_INFO);
    if (!WriteReport()) return FailUpdate(kMsgFirmwareVersionError);
    if (ReadReport()) g_DeviceRelease = ReplyRelease(m_InReport);

    m_view.SetFieldText(DialogField::kDeviceVersion, FormatRelease(g_DeviceRelease));
    m_view.ProgressStepIt();
    m_view.EndWaitCursor();

    char message[96];
    std::snprintf(message, sizeof message, kMsgSuccessFormat, static_cast<unsigned>(g_CheckSum.load()),
                  static_cast<unsigned>(g_DeviceRelease.load()));
    m_view.ShowMessageBox(message, kCaptionOk);

    SetCommandHeader(m_OutReport, CMD_FINISH);
    WriteReport();  // the device leaves its bootloader; nothing to read
    return UpdateResult::kVerified;
}

template UpdateResult CUpdateFirmwareDlg<SelectedProfile>::UpdateFirmware(const FirmwarePackage&);

}  // namespace updater
