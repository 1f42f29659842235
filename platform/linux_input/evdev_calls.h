// The seam between the evdev rumble port and the kernel: one method per
// system call the port makes, in the kernel's own types. The port's logic
// sits above it and is tested against a fake; evdev_calls.cpp is the
// system's side.
#pragma once

#include <linux/input.h>
#include <sys/types.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// What an event device says it can do.
struct EvdevCapabilities {
    std::bitset<KEY_CNT> keys;
    std::bitset<FF_CNT> forceFeedback;
};

// A character device node as stat() shows it: the same path with the same
// numbers and change time is the same device.
struct EvdevNodeStat {
    dev_t rdev = 0;
    std::int64_t ctimeNs = 0;
};

class EvdevCalls {
public:
    virtual ~EvdevCalls() = default;

    // The names in `dir` (readdir); none when it cannot be read.
    virtual std::vector<std::string> ListFolder(const std::string& dir) = 0;
    // stat(); nothing unless `path` is a character device.
    virtual std::optional<EvdevNodeStat> StatCharDevice(const std::string& path) = 0;
    // open() for reading and writing (playing effects needs it), non-blocking;
    // -1 when it fails.
    virtual int Open(const std::string& path) = 0;
    // EVIOCGBIT for EV_KEY and EV_FF; nothing when either fails.
    virtual std::optional<EvdevCapabilities> ReadCapabilities(int fd) = 0;
    // EVIOCSFF: uploads `effect` (id -1: a new one) and sets its id.
    virtual bool UploadEffect(int fd, ff_effect& effect) = 0;
    // EVIOCRMFF.
    virtual void RemoveEffect(int fd, int effectId) = 0;
    // write() of one input event, retried when interrupted.
    virtual bool WriteEvent(int fd, const input_event& event) = 0;
    virtual void Close(int fd) = 0;
};

EvdevCalls& SystemEvdevCalls();

}  // namespace updater
