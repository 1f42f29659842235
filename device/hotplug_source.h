// Hotplug port: tells that the system's set of HID devices may have changed,
// so a search can run at once instead of at its next timed pass. Adapters:
// udev or the kernel's events on Linux, device notifications on Windows,
// and the emulated bus.
#pragma once

#include <cstdint>
#include <functional>

namespace updater {

class HotplugSource {
public:
    virtual ~HotplugSource() = default;
    // Starts watching; `changed` is called (from any thread) once per burst of
    // arrivals/removals, after the burst has been quiet for the coalescing window.
    // False when the system offers no such events (the caller then relies on its timed passes).
    virtual bool Start(std::function<void()> changed) = 0;
    // Stops; no call of `changed` starts after it returns. Safe to call twice.
    virtual void Stop() = 0;
};

}  // namespace updater
