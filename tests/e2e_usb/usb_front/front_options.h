// The command line of usb_front: which device it plays and how.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_bus.h"
#include "emulated/emulated_device.h"

namespace updater::e2e {

// Picks the device profile whose block count bounds the faults.
enum class Product { kReceiver, kGamepad };
// What the device runs as when the front comes up.
enum class StartMode { kBootloader, kApplication };

struct FrontOptions {
    std::string socketPath;
    std::string traceFile;
    Product product = Product::kReceiver;
    StartMode start = StartMode::kBootloader;
    std::optional<std::uint32_t> deviceRelease;  // default: one below the packaged release
    EmulatedFaults faults;
    std::optional<std::uint8_t> identityByte;
    std::optional<HidIds> foreignIds;
    // Plugged in again, in its bootloader, this long after it left on the
    // finish command.
    std::optional<std::uint32_t> replugAfterFinishMs;
};

inline constexpr const char* kFrontUsage =
    "usage: usb_front --socket PATH [--trace FILE] [--product receiver|gamepad]\n"
    "                 [--start bootloader|application] [--device-release 0xNNNN]\n"
    "                 [--fault KIND:N]... [--foreign VID:PID] [--replug MS]\n"
    "Plays the emulated device as a full-speed USB HID device behind QEMU's\n"
    "usb-redir: listens on PATH (QEMU connects to it as a socket chardev) and\n"
    "writes the device's wire trace to FILE when QEMU closes the link.\n"
    "  --fault KIND:N   as the updater CLIs take it: write, read, silent,\n"
    "                   unplug (the N-th of them, from 1), stall:N:MS,\n"
    "                   checksum:B (block B, from 0), identity:BYTE and,\n"
    "                   for the receiver, entry:N\n"
    "  --foreign V:P    show the USB ids V:P: somebody else's HID device,\n"
    "                   which no updater may open\n"
    "  --replug MS      after each finish command, plug the device in again,\n"
    "                   in its bootloader, MS milliseconds after it left\n";

// Parses argv; on error returns nothing and sets `error`.
std::optional<FrontOptions> ParseFrontOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace updater::e2e
