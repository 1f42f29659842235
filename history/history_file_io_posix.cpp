// The history file on POSIX: O_APPEND makes each record's single write land
// whole at the end, and flock() on a lock file beside it keeps a trim from
// renaming the file away under a concurrent append.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/history_file_io.h"
#include "history/history_tail.h"

namespace updater {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

HistoryError SystemError(const std::filesystem::path& path, int error) {
    return {PathText(path), std::strerror(error)};
}

int OpenRetrying(const std::filesystem::path& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool LockExclusive(int fd) {
    int result;
    do result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// A line cut short by a crash would swallow the next record: it gets its newline first.
bool EndsMidLine(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

std::optional<HistoryError> WriteAll(const std::filesystem::path& path, int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(fd, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return SystemError(path, result < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(result);
    }
    return std::nullopt;
}

void TrimIfOver(const std::filesystem::path& path, std::size_t maxRecords) {
    const auto keptFrom = NewestLinesOffset(path, maxRecords);
    if (!keptFrom) return;
    const std::filesystem::path trimmed = TrimPathOf(path);
    const FileDescriptor out(OpenRetrying(trimmed, O_WRONLY | O_CREAT | O_TRUNC));
    const auto copy = [&](std::string_view chunk) { return !WriteAll(trimmed, out.Get(), std::string(chunk)); };
    // Written and on disk before the rename, so a crash leaves the old file or the new one.
    if (!out.Valid() || !StreamFileFrom(path, *keptFrom, copy) || ::fsync(out.Get()) != 0 ||
        ::rename(trimmed.c_str(), path.c_str()) != 0)
        ::unlink(trimmed.c_str());
}

}  // namespace

std::optional<HistoryError> AppendUnderLock(const std::filesystem::path& path,
                                            const std::function<std::string()>& makeLine, std::size_t maxRecords) {
    const FileDescriptor lock(OpenRetrying(LockPathOf(path), O_RDWR | O_CREAT));
    if (!lock.Valid()) return SystemError(LockPathOf(path), errno);
    if (!LockExclusive(lock.Get())) return SystemError(LockPathOf(path), errno);

    // Opened under the lock: a trim before it has renamed its file in place.
    const FileDescriptor file(OpenRetrying(path, O_RDWR | O_APPEND | O_CREAT));
    if (!file.Valid()) return SystemError(path, errno);
    const std::string line = makeLine();
    if (auto error = WriteAll(path, file.Get(), EndsMidLine(file.Get()) ? "\n" + line : line)) return error;
    TrimIfOver(path, maxRecords);
    return std::nullopt;  // the lock goes with its descriptor
}

}  // namespace updater
