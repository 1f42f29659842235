/*
 * Checks that a HID interface is shown by its location, or by its path without one, and that
 * either text, matched whole, picks it out again.
 */
#include "device/device_name.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(DeviceName, TheLocationWhereKnownElseThePath) {
    EXPECT_EQ(DeviceName(HidInterfaceInfo{"/dev/hidraw3", std::nullopt, "usb:1-2.3"}), "usb:1-2.3");
    // With the location left out, only the path remains to show.
    EXPECT_EQ(DeviceName(HidInterfaceInfo{"/dev/hidraw3", std::nullopt}), "/dev/hidraw3");
}

TEST(DeviceName, ANameAnswersToItsPathOrItsLocationOnly) {
    const HidInterfaceInfo located{"/dev/hidraw3", std::nullopt, "usb:1-2"};
    const HidInterfaceInfo unlocated{"/dev/hidraw4", std::nullopt};
    struct Case {
        const char* name;
        // Held by reference, so both interfaces must outlive the table.
        const HidInterfaceInfo& info;
        bool names;
    };
    const Case cases[] = {
        {"/dev/hidraw3", located, true},
        {"usb:1-2", located, true},
        {"usb:1-2.3", located, false},  // a port of a hub there is another device
        {"usb:1", located, false},
        {"/dev/hidraw4", located, false},
        {"", located, false},
        {"/dev/hidraw4", unlocated, true},
        {"usb:1-2", unlocated, false},
        {"usb:", unlocated, false},  // an empty location is no place
    };
    // The path tells failures apart, as "usb:1-2" is tried on both interfaces.
    for (const Case& c : cases) EXPECT_EQ(NamesDevice(c.name, c.info), c.names) << c.name << " / " << c.info.path;
}

}  // namespace
}  // namespace updater
