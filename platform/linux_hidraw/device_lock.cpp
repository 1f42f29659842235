/*
 * Takes a non-blocking exclusive flock, retrying when a signal interrupts it, and turns a refusal
 * into an OpenError.
 */
#include "platform/linux_hidraw/device_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "platform/linux_hidraw/lock_holder.h"

namespace updater {

bool LockExclusive(int fd, const std::string& procRoot, OpenError& error) {
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        error = OpenError();
        return true;
    }
    // Saved first, since the calls below may change errno.
    const int code = errno;
    error = LockOpenError(code);
    if (code == EWOULDBLOCK) {
        // LockOpenError gives kOther; only a lock held elsewhere becomes kBusy and has its holder
        // looked up.
        error.kind = OpenErrorKind::kBusy;
        error.holder = FlockHolder(procRoot, fd);
    }
    return false;
}

OpenError LockOpenError(int errnoCode) {
    OpenError error;
    error.kind = OpenErrorKind::kOther;
    error.systemCode = errnoCode;
    error.systemText = std::generic_category().message(errnoCode);
    return error;
}

}  // namespace updater
