/*
 * Carries out the rumble port's requests as plain system calls and reports failure through return
 * values, not exceptions. SystemCalls holds no state: descriptors and effect ids belong to the
 * caller, who must close and remove them. One shared instance serves the process.
 */
#include "platform/linux_input/evdev_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace updater {

namespace {

constexpr std::size_t kBitsPerLong = sizeof(unsigned long) * CHAR_BIT;

// Reads one of the device's capability bitmaps (EVIOCGBIT) into a bitset.
template <std::size_t N>
bool ReadBits(int fd, unsigned type, std::bitset<N>& bits) {
    // Rounded up to whole longs: with 64-bit longs, 768 keys take 12 words. Bit 304 is then read
    // from word 4, bit 48.
    unsigned long words[(N + kBitsPerLong - 1) / kBitsPerLong] = {};
    if (ioctl(fd, EVIOCGBIT(type, sizeof words), words) < 0) return false;
    for (std::size_t i = 0; i < N; ++i)
        bits[i] = (words[i / kBitsPerLong] >> (i % kBitsPerLong)) & 1u;
    return true;
}

class SystemCalls final : public EvdevCalls {
public:
    std::vector<std::string> ListFolder(const std::string& dir) override {
        std::vector<std::string> names;
        if (DIR* folder = opendir(dir.c_str())) {
            while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
            closedir(folder);
        }
        return names;
    }

    std::optional<EvdevNodeStat> StatCharDevice(const std::string& path) override {
        // stat() follows links, so a link to a character device counts as that device.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
        // The seconds are widened before multiplying, so a 32-bit time_t cannot overflow here.
        return EvdevNodeStat{st.st_rdev,
                             static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    }

    int Open(const std::string& path) override { return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

    std::optional<EvdevCapabilities> ReadCapabilities(int fd) override {
        EvdevCapabilities capabilities;
        if (!ReadBits(fd, EV_KEY, capabilities.keys) || !ReadBits(fd, EV_FF, capabilities.forceFeedback))
            return std::nullopt;
        return capabilities;
    }

    // The kernel writes the id it chose into `effect`, which is why the reference is not const.
    bool UploadEffect(int fd, ff_effect& effect) override { return ioctl(fd, EVIOCSFF, &effect) >= 0; }

    void RemoveEffect(int fd, int effectId) override { ioctl(fd, EVIOCRMFF, effectId); }

    bool WriteEvent(int fd, const input_event& event) override {
        ssize_t written;
        do {
            written = write(fd, &event, sizeof event);
        } while (written < 0 && errno == EINTR);
        // A partly written event counts as a failure too.
        return written == static_cast<ssize_t>(sizeof event);
    }

    void Close(int fd) override { close(fd); }
};

}  // namespace

EvdevCalls& SystemEvdevCalls() {
    static SystemCalls calls;
    return calls;
}

}  // namespace updater
