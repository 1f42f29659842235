// What the command line says when the search did not end at our bootloader.
#pragma once

#include <string>

#include "cli/product.h"
#include "device/device_scan.h"
#include "firmware/device_profile.h"

namespace updater::cli {

// "No receiver was found, ..."
std::string NoDeviceText(const ProgramInfo& program);

// "No receiver bootloader at PATH ...": the one --device chose is absent.
std::string NoDeviceAtText(const ProgramInfo& program, const std::string& path);
// Several of the product's bootloaders and none chosen.
std::string SeveralBootloadersText(const ProgramInfo& program);

std::string NoBootloaderAfterEntryText(const ProgramInfo& program);
// After the entry request, a bootloader other than ours answered.
std::string OtherBootloaderAfterEntryText(const ProgramInfo& program);

// What a device asked into its bootloader is left in, and how to get it
// back, after the update ended without flashing it: "The receiver ...".
std::string LeftInBootloaderText(const ProgramInfo& program);
// The same, for an interruption before flashing.
std::string InterruptedInBootloaderText(const ProgramInfo& program);

// A refused bootloader's identity as shown ("0xBD"), and the product of
// the registry it names (null for none).
std::string IdentityText(std::uint32_t identity);
const DeviceProfile* ProductOfIdentity(std::uint32_t identity);

// What was found instead, a line each: a bootloader that is another
// product's, or one that did not answer, with why ("(report 1: the
// device's reply did not come in time)"). Empty when there was none.
std::string FoundInsteadText(const ScanReport& report);

// Who holds a device, as far as the system told: "(receiver_updater,
// process 4711)", "(process 4711)", "(receiver_updater)", or empty.
std::string HolderText(const std::optional<DeviceHolder>& holder);
// "in use by another program (receiver_updater, process 4711)".
std::string InUseByText(const std::optional<DeviceHolder>& holder);
// "The receiver at PATH is in use by another program (...). Close it and
// run again."
std::string DeviceInUseText(const ProgramInfo& program, const ScanReport::Unopened& inUse);

// An interface's ids as shown ("0079:1836"; "????:????" when unknown).
std::string IdsText(const std::optional<HidIds>& ids);

// Why an interface could not be opened: the fixed text ("cannot be
// opened"), then the system's reason where it gave one
// ("cannot be opened: Input/output error (code 5)").
std::string OpenFailureText(const OpenError& error);

// The interfaces that could not be opened, a line each:
// "  PATH  IDS  WHY\n". Empty when there was none.
std::string UnopenedText(const std::vector<ScanReport::Unopened>& unopened);

}  // namespace updater::cli
