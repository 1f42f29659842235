// What of the emulated device outlives one run (--emulate-state): its flash,
// the release it reports, its mode and whether its last update ended with
// the finish command. Scripts rehearse recovery with it: a run cut short
// leaves the device in its bootloader with its flash as it was, and the next
// run finds it so.
//
// The file is one JSON object (format 1):
//   {"format": "emulated-device-state", "version": 1, "product": "receiver",
//    "mode": "bootloader" | "application", "finished": false,
//    "release": "0x0115", "flash": ["<1024 hex digits>", ...]}
// with one text per 512-byte page, from 0x1800 on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulated/emulated_device.h"
#include "emulated/emulated_state_file_io.h"

namespace updater {

// Whose state a file may hold: that of another product is foreign.
struct EmulatedStateOwner {
    std::string product;  // the profile's name, e.g. "receiver"
    std::size_t blockCount = 0;
    // The product is seen running its firmware (application mode); the
    // others are absent to the updater then.
    bool hasApplicationMode = false;
};

// A state file's contents, as read. No state and no problem: there is no
// file, and the device starts fresh.
struct LoadedEmulatedState {
    std::optional<EmulatedState> state;
    std::string problem;  // why the file is no state of this owner's
};

// A file larger than any state of the owner's is refused unread.
LoadedEmulatedState LoadEmulatedState(const std::filesystem::path& file, const EmulatedStateOwner& owner);

// The largest file that can hold a state of the owner's, with room for one
// reformatted by hand.
std::uintmax_t MaxEmulatedStateFileSize(const EmulatedStateOwner& owner);

// The file a state is kept in: `file` itself, or where its symbolic links
// lead (the state is written through them, into their target).
std::filesystem::path EmulatedStateTarget(const std::filesystem::path& file);

// Writes a temporary file of this process's own beside the target and
// renames it over the target, so a run cut short leaves the old state or the
// new one. Returns why it could not, with the system's reason, or nothing.
std::string SaveEmulatedState(const std::filesystem::path& file, const EmulatedStateOwner& owner,
                              const EmulatedState& state);

// A state file taken for one run: locked, so that a second run on it is
// refused, then read. `problem` says why it cannot be used. Where no lock
// can be made beside it, it is read all the same (and cannot be kept).
struct OpenedEmulatedState {
    std::shared_ptr<EmulatedStateLock> lock;
    LoadedEmulatedState loaded;
};
OpenedEmulatedState OpenEmulatedState(const std::filesystem::path& file, const EmulatedStateOwner& owner);

// The file's text, and back.
std::string EmulatedStateText(const EmulatedStateOwner& owner, const EmulatedState& state);
std::optional<EmulatedState> ParseEmulatedState(std::string_view text, const EmulatedStateOwner& owner,
                                                std::string& problem);

// The device a saved state stands for, in place of a fresh one: `config`
// (made for a fresh device, with the package's images known) gets the
// saved flash and release. A device that received the finish command starts
// its firmware: in application mode where the product has one, else absent.
void RestoreEmulatedState(EmulatedDeviceConfig& config, const EmulatedState& state, const EmulatedStateOwner& owner);

}  // namespace updater
