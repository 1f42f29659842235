/*
 * Repeats an attempt refused for permission; the node's age is asked anew each round, so a further
 * change extends the retries.
 */
#include "platform/linux_hidraw/permission_grace.h"

#include <cerrno>

namespace updater {

int AttemptWithPermissionGrace(const PermissionProbe& probe) {
    for (;;) {
        const int error = probe.attempt();
        if (error != EACCES && error != EPERM) return error;
        auto age = probe.nodeAgeMs();
        if (!age || *age >= kPermissionGraceMs) return error;
        probe.sleep(kPermissionRetryStepMs);
    }
}

}  // namespace updater
