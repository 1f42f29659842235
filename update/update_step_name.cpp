/*
 * Maps an update step to a string literal, so callers have nothing to free.
 */
#include "update/update_step_name.h"

namespace updater {

const char* UpdateStepName(UpdateStep step) {
    switch (step) {
    case UpdateStep::kNone: return nullptr;
    case UpdateStep::kSampleGate: return "sample-gate";
    case UpdateStep::kReadRelease: return "read-release";
    case UpdateStep::kReleaseGate: return "release-gate";
    case UpdateStep::kErase: return "erase";
    case UpdateStep::kData: return "data";
    case UpdateStep::kWrite: return "write";
    case UpdateStep::kChecksumRead: return "checksum-read";
    case UpdateStep::kChecksum: return "checksum";
    case UpdateStep::kReadReleaseAfter: return "read-release-after";
    case UpdateStep::kStopped: return "stopped";
    }
    // Only a value outside the enumerators gets here; without a default label, compilers can warn
    // when a new step lacks its case.
    return nullptr;
}

}  // namespace updater
