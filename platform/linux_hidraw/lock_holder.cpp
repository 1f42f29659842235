/*
 * Finds the process behind a flock by matching text from procfs. FlockHolder takes the device and
 * inode of the open descriptor, looks for them in the lock list, and uses the pid found there to
 * look up a program name. A step that fails ends the search with what is known so far, so a
 * process can come back without a program. The lock list is a snapshot: the holder may have let go
 * by the time it is read.
 */
#include "platform/linux_hidraw/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace updater {

namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // Reads until end of file instead of asking for the size first, because procfs files report a
    // size of 0.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return text;
}

template <typename Number>
bool ParseWhole(std::string_view text, Number& value, int base) {
    if (text.empty()) return false;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must use up the whole text: "4711x" is rejected, and so is a value too large for
    // the type.
    return failed == std::errc() && end == text.data() + text.size();
}

// "fe:00:10953972"
std::optional<LockedFileId> ParseLockedFile(std::string_view text) {
    const auto first = text.find(':');
    // Without a first colon the search stops here, as npos + 1 would wrap to 0 and start over. For
    // "fe:00:10953972" the colons are at 2 and 5, which gives major 254, minor 0 and the inode.
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    LockedFileId id;
    if (!ParseWhole(text.substr(0, first), id.major, 16) ||
        !ParseWhole(text.substr(first + 1, second - first - 1), id.minor, 16) ||
        !ParseWhole(text.substr(second + 1), id.inode, 10))
        return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::int64_t> FlockHolderProcess(std::string_view procLocks, const LockedFileId& file) {
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10953972 0 EOF"; a waiter is
    // "1: -> FLOCK ...".
    std::istringstream lines{std::string(procLocks)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        // On a waiter's line the "->" lands in `kind`, so this test drops it as well.
        if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
        const auto id = ParseLockedFile(where);
        if (!id || id->major != file.major || id->minor != file.minor || id->inode != file.inode) continue;
        std::int64_t process = 0;
        // The first matching line decides: a pid of 0 there ends the search with no answer.
        if (!ParseWhole(pid, process, 10) || process <= 0) return std::nullopt;
        return process;
    }
    return std::nullopt;
}

std::optional<std::string> ProgramOfProcess(const std::string& procRoot, std::int64_t pid) {
    const std::string directory = procRoot + "/" + std::to_string(pid);
    if (const auto cmdline = ReadWhole(directory + "/cmdline")) {
        // Arguments in cmdline are separated by NUL bytes; without one, the whole text is argv[0].
        const std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
        // For "/usr/bin/tool" the last slash is at 8, leaving "tool". With no slash, npos + 1
        // wraps to 0 and the whole name stays.
        const std::string name = argv0.substr(argv0.rfind('/') + 1);
        if (!name.empty()) return name;
    }
    // Reached when cmdline is unreadable or yields no name, as for a kernel thread, whose cmdline
    // is empty.
    if (auto comm = ReadWhole(directory + "/comm")) {
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        if (!comm->empty()) return comm;
    }
    return std::nullopt;
}

DeviceHolder FlockHolder(const std::string& procRoot, int fd) {
    DeviceHolder holder;
    struct stat status{};
    if (fstat(fd, &status) != 0) return holder;
    const auto locks = ReadWhole(procRoot + "/locks");
    if (!locks) return holder;
    const LockedFileId file{major(status.st_dev), minor(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    holder.process = FlockHolderProcess(*locks, file);
    if (holder.process) holder.program = ProgramOfProcess(procRoot, *holder.process);
    return holder;
}

}  // namespace updater
