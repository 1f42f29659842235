#include "tests/e2e_usb/usb_front/reply_tracker.h"

#include "device/bootloader_protocol.h"

namespace updater::e2e {

bool ReplyTracker::Accepted(const HidReport& report) {
    // The 16 data reports after an erase carry no header and get no reply.
    if (m_dataReportsToCome > 0) {
        --m_dataReportsToCome;
        return false;
    }
    const std::uint8_t opcode = report[kCmdOpcodeOffset];
    if (!IsCommandHeader(report, opcode)) return false;
    switch (opcode) {
    case CMD_ERASE_PAGE:
        m_dataReportsToCome = kDataReportsPerBlock;
        return true;
    case CMD_READ_INFO:
    case CMD_WRITE_PAGE:
    case CMD_READ_CHECKSUM:
        return true;
    default:  // CMD_KEEP_ALIVE, CMD_FINISH and unknown opcodes
        return false;
    }
}

}  // namespace updater::e2e
