// The state file on POSIX: flock() on a lock file beside the state, which
// survives the renames that replace the state itself.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "emulated/emulated_state_file_io.h"

namespace updater {

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

// Owns the descriptor that carries the lock: closing it lets the lock go, while the lock file
// stays on disk. A copy would close the same descriptor twice.
class PosixStateLock final : public EmulatedStateLock {
public:
    explicit PosixStateLock(int fd) : m_fd(fd) {}
    ~PosixStateLock() override { ::close(m_fd); }
    PosixStateLock(const PosixStateLock&) = delete;
    PosixStateLock& operator=(const PosixStateLock&) = delete;

private:
    int m_fd;
};

// Retries an open that a signal interrupted. O_CLOEXEC keeps the descriptor, and the lock on it,
// from passing to a program this process executes.
int OpenRetrying(const std::filesystem::path& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

EmulatedStateLockResult LockEmulatedStateFile(const std::filesystem::path& target) {
    const std::filesystem::path lockPath = std::filesystem::path(target).concat(".lock");
    const int fd = OpenRetrying(lockPath, O_RDWR | O_CREAT);
    if (fd < 0) return {nullptr, false, "its lock '" + lockPath.string() + "' could not be opened: " + SystemReason(errno)};
    int result;
    do result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        // Only this error means that another run holds the lock; the others leave inUse false, and
        // the caller goes on without a lock.
        if (error == EWOULDBLOCK) return {nullptr, true, "in use by another run"};
        return {nullptr, false, "its lock '" + lockPath.string() + "' could not be taken: " + SystemReason(error)};
    }
    return {std::make_unique<PosixStateLock>(fd), false, {}};
}

std::string WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return "'" + path.string() + "' could not be created: " + SystemReason(errno);
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from the count reached.
        const ssize_t result = ::write(fd, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            // A write that returns zero sets no errno, so a full disk is reported in its place.
            error = result < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    // Closing can report a delayed write failure; an earlier error keeps precedence, and an
    // interrupted close does not count as a failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0) return {};
    ::unlink(path.c_str());
    return "'" + path.string() + "' could not be written: " + SystemReason(error);
}

std::filesystem::path ProcessTemporaryPath(const std::filesystem::path& target) {
    return std::filesystem::path(target).concat(".tmp." + std::to_string(::getpid()));
}

}  // namespace updater
