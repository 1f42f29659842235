// Which output reports the bootloader answers. On USB the device pushes its
// reply on the interrupt IN endpoint; it never sees the program's reads. The
// front asks the emulated device for a reply exactly once per command that
// has one, so the device's read count (which its faults are numbered by)
// matches the reads the program makes.
#pragma once

#include <cstddef>

#include "device/hid_report.h"

namespace updater::e2e {

class ReplyTracker {
public:
    // Call for every output report the device accepted; true when the device
    // answers it.
    bool Accepted(const HidReport& report);

    // The device left (unplugged): a half-loaded page is forgotten.
    void Reset() { m_dataReportsToCome = 0; }

private:
    std::size_t m_dataReportsToCome = 0;
};

}  // namespace updater::e2e
