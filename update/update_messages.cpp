/*
 * Turns the step or outcome an update ended with into the text for the user, filling in numbers
 * only on success.
 */
#include "update/update_messages.h"

#include <cstdio>

namespace updater {

const char* MessageForStep(UpdateStep step) {
    switch (step) {
    case UpdateStep::kNone: return nullptr;
    case UpdateStep::kSampleGate: return kMsgSampleRefused;
    case UpdateStep::kReadRelease: return kMsgVersionReadError;
    case UpdateStep::kReleaseGate: return kMsgDowngrade;
    case UpdateStep::kErase: return kMsgEraseError;
    case UpdateStep::kData: return kMsgUpdateError;
    case UpdateStep::kWrite: return kMsgWriteError;
    case UpdateStep::kChecksumRead: return kMsgChecksumReadError;
    case UpdateStep::kChecksum: return kMsgChecksumError;
    case UpdateStep::kReadReleaseAfter: return kMsgFirmwareVersionError;
    case UpdateStep::kStopped: return kMsgStopped;
    }
    return nullptr;
}

std::string SuccessMessage(const UpdateOutcome& outcome) {
    char text[96];
    // %04X is a minimum width, so a release above 0xFFFF prints in full; the longest text, 60
    // characters, still fits.
    std::snprintf(text, sizeof text, kMsgSuccessFormat, static_cast<unsigned>(outcome.checksumTotal),
                  static_cast<unsigned>(outcome.releaseAfter.value_or(0)));
    if (outcome.releaseAfter) return text;
    std::string twoLines(text);
    // Cuts after the last newline: the placeholder "Release:0x0000" goes, and the checksum line
    // keeps its line break.
    twoLines.erase(twoLines.rfind('\n') + 1);
    return twoLines + kMsgReleaseNotReadBack;
}

}  // namespace updater
