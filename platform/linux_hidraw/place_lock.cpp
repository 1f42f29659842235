#include "platform/linux_hidraw/place_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux_hidraw/device_lock.h"

namespace updater {

PlaceHold::PlaceHold(PlaceHold&& other) noexcept
    : m_table(other.m_table), m_directory(std::move(other.m_directory)), m_owner(other.m_owner) {
    other.m_table = nullptr;
}

PlaceHold& PlaceHold::operator=(PlaceHold&& other) noexcept {
    if (this != &other) {
        Release();
        m_table = other.m_table;
        m_directory = std::move(other.m_directory);
        m_owner = other.m_owner;
        other.m_table = nullptr;
    }
    return *this;
}

PlaceHold::~PlaceHold() { Release(); }

void PlaceHold::Release() {
    if (m_table) m_table->Release(m_directory, m_owner);
    m_table = nullptr;
}

PlaceLockTable& PlaceLockTable::OfProcess() {
    // Never destroyed: a device or claim that outlives main still lets go.
    static PlaceLockTable* const table = new PlaceLockTable;
    return *table;
}

bool PlaceLockTable::Acquire(const std::string& directory, const std::string& procRoot, PlaceHold& hold,
                             OpenError& error) {
    // Let go of what `hold` had before the table is locked: its release
    // takes the table's lock too.
    hold = PlaceHold();
    std::lock_guard lock(m_mutex);
    ForgetInheritedLocked();
    auto found = m_entries.find(directory);
    if (found == m_entries.end()) {
        // Read-only on a directory: what every user may do in sysfs.
        const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int code = errno;
            if (code == ENOENT || code == ENOTDIR) {
                error = OpenError();
                return true;
            }
            error = LockOpenError(code);
            return false;
        }
        if (!LockExclusive(fd, procRoot, error)) {
            close(fd);
            return false;
        }
        found = m_entries.emplace(directory, Entry{fd, 0}).first;
    }
    ++found->second.shares;
    hold = PlaceHold(this, directory, m_owner);
    error = OpenError();
    return true;
}

void PlaceLockTable::Release(const std::string& directory, pid_t owner) {
    std::lock_guard lock(m_mutex);
    ForgetInheritedLocked();
    // A share the parent took before a fork is not the child's.
    if (owner != m_owner) return;
    const auto found = m_entries.find(directory);
    if (found == m_entries.end() || --found->second.shares > 0) return;
    close(found->second.fd);
    m_entries.erase(found);
}

void PlaceLockTable::ForgetInheritedLocked() {
    const pid_t self = getpid();
    if (m_owner == self) return;
    for (const auto& [directory, entry] : m_entries) close(entry.fd);
    m_entries.clear();
    m_owner = self;
}

}  // namespace updater
