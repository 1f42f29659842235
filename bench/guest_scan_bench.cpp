// The receiver program's scan through the real Linux HID stack, against one
// bare hidapi enumeration of the same interfaces. Run inside the end-to-end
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
//              filtered_enumeration_median_us (hid_enumerate given our ids)
#include <hidapi/hidapi.h>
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
#include "platform/linux_hidapi/hidapi_hid_bus.h"

namespace {

using namespace updater;
using bench::NowUs;
using bench::TimedHidBus;

using bench::Median;

// hidapi lists one entry per top-level collection: several per interface.
struct Counts {
    std::size_t interfaces = 0, entries = 0;
};

Counts CountInterfaces() {
    std::set<std::string> paths;
    Counts counts;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* it = list; it; it = it->next, ++counts.entries) paths.insert(it->path ? it->path : "");
    hid_free_enumeration(list);
    counts.interfaces = paths.size();
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);

    SystemClock clock;
    auto hidapi = MakeHidapiHidBus();  // keeps hid_init'ed for the bare enumerations too
    TimedHidBus bus(*hidapi);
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
        hid_device_info* list = hid_enumerate(0, 0);
        hid_free_enumeration(list);
        enumerations.push_back(NowUs() - t);

        // hidapi skips the costly part of an entry (report descriptor,
        // strings) for interfaces whose ids the filter rules out.
        t = NowUs();
        list = hid_enumerate(kBootloaderVendorId, kBootloaderProductId);
        hid_free_enumeration(list);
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
