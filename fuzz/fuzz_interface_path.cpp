// The ids in a Windows HID interface path ("\\?\hid#vid_0079&pid_1836#..."),
// read without opening the interface, so a foreign device is never opened
// for use: case does not matter, and what is read is what the path says.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/win32_hid/win32_hid_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace updater;
    using fuzz::Require;
    const std::string path(reinterpret_cast<const char*>(data), size);
    const auto ids = win32::IdsFromInterfacePath(path);
    if (!ids) return 0;
    char named[32];
    std::snprintf(named, sizeof named, "vid_%04x&pid_%04x", ids->vendorId, ids->productId);
    std::string lower(path);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    Require(lower.find(named) != std::string::npos, "ids the path does not name");
    const auto fromLower = win32::IdsFromInterfacePath(lower);
    Require(fromLower && *fromLower == *ids, "the ids depend on case");
    return 0;
}
