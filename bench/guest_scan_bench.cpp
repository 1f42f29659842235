// The receiver program's scan through the real Linux HID stack, against one
// bare listing of every hidraw interface from sysfs (what `list` walks).
// Run inside the end-to-end
// guest (tests/e2e_usb/bench-scan); the two are measured alternately, so
// both see the same noise, and their medians are compared.
//
//   guest_scan_bench [--seconds S]
//
// Prints one line of key=value pairs:
//   scan_bench interfaces=N entries=E enumerations_per_scan=1 opened_per_scan=1 found=1
//              reps=R scan_median_us=... enumeration_median_us=...
//              and the scan's phases: snapshot_, open_, attributes_, write_,
//              read_median_us (where a scan's time goes), and
//              filtered_enumeration_median_us (the listing for our ids)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device/bootloader_link.h"
#include "firmware/device_profile.h"
#include "common/system_clock.h"
#include "device/bootloader_protocol.h"
#include "bench/timed_hid_bus.h"
#include "device/system_hid_bus.h"
#include "platform/linux_hidraw/sysfs_hid_scan.h"

namespace {

using namespace updater;
using bench::NowUs;
using bench::TimedHidBus;

using bench::Median;

// The listing has one entry per interface; `entries` is kept for the
// reports that compare with runs of earlier builds.
struct Counts {
    std::size_t interfaces = 0, entries = 0;
};

Counts CountInterfaces() {
    std::set<std::string> paths;
    Counts counts;
    for (const HidInterfaceInfo& info : FindEveryHidraw("/sys")) {
        paths.insert(info.path);
        ++counts.entries;
    }
    counts.interfaces = paths.size();
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);

    SystemClock clock;
    auto system = MakeSystemHidBus();
    TimedHidBus bus(*system);
    BootloaderLink link(bus);

    const Counts counts = CountInterfaces();
    ScanReport first;
    const bool found = FindBootloaderDevice(link, kReceiverProfile.identityByte, nullptr, &first).has_value();
    const long opened = std::count_if(first.examined.begin(), first.examined.end(),
                                      [](const ScanReport::Examined& e) { return e.opened; });
    link.Close();
    const long enumerationsPerScan = bus.phases.enumerations;

    std::vector<double> scans, enumerations, filtered, snapshots, opens, attributes, writes, reads;
    const double end = NowUs() + seconds * 1e6;
    while (scans.size() < 5 || (NowUs() < end && scans.size() < 2000)) {
        bus.phases = {};
        double t = NowUs();
        FindBootloaderDevice(link, kReceiverProfile.identityByte);
        scans.push_back(NowUs() - t);
        snapshots.push_back(bus.phases.snapshotUs);
        opens.push_back(bus.phases.openUs);
        attributes.push_back(bus.phases.attributesUs);
        writes.push_back(bus.phases.writeUs);
        reads.push_back(bus.phases.readUs);
        link.Close();  // closing is not part of the scan

        t = NowUs();
        (void)FindEveryHidraw("/sys");
        enumerations.push_back(NowUs() - t);

        const HidIds ours[] = {{kBootloaderVendorId, kBootloaderProductId}};
        t = NowUs();
        (void)FindHidrawByIds("/sys", ours);
        filtered.push_back(NowUs() - t);
    }

    std::printf("scan_bench interfaces=%zu entries=%zu enumerations_per_scan=%ld opened_per_scan=%ld found=%d reps=%zu "
                "scan_median_us=%.0f enumeration_median_us=%.0f filtered_enumeration_median_us=%.0f snapshot_median_us=%.0f open_median_us=%.0f "
                "attributes_median_us=%.0f write_median_us=%.0f read_median_us=%.0f\n",
                counts.interfaces, counts.entries, enumerationsPerScan, opened, found ? 1 : 0, scans.size(), Median(scans),
                Median(enumerations), Median(filtered), Median(snapshots), Median(opens), Median(attributes), Median(writes),
                Median(reads));
    return found ? 0 : 1;
}
