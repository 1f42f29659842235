// The bootloader entry request: five indexed string requests
// with one string index and five buffer lengths, in this order. The values
// are defined by the receiver's firmware. This header is the one place they
// are written down: the sample values below, or the real ones that the build
// option UPDATER_ENTRY_REQUEST supplies (see device/CMakeLists.txt).
#pragma once

#include <array>
#include <cstdint>

#include "device/hid_report.h"

// Set by the target updater_entry_request; without it a translation unit
// could silently see other values than the rest of the program.
#ifndef UPDATER_ENTRY_REQUEST_CONFIGURED
#error "link the target updater_entry_request to use device/entry_request.h"
#endif

namespace updater {

#if defined(UPDATER_ENTRY_STRING_INDEX)
inline constexpr bool kEntryRequestIsSample = false;
inline constexpr std::uint32_t EntryStringIndex = UPDATER_ENTRY_STRING_INDEX;
inline constexpr std::array<std::uint32_t, 5> EntryLengths = {
    UPDATER_ENTRY_LENGTH_1, UPDATER_ENTRY_LENGTH_2, UPDATER_ENTRY_LENGTH_3,
    UPDATER_ENTRY_LENGTH_4, UPDATER_ENTRY_LENGTH_5};
#else
// SAMPLE values, not the receiver's: bootloader entry is unproven on
// hardware until the build is configured with the real ones. Index 0x33 is
// none of the strings a host asks for by itself (0 languages, 1 to 3 the
// device's names, 0xEE the OS descriptor); the lengths are distinct and rise
// by 12 so the sequence is easy to recognise in a trace.
inline constexpr bool kEntryRequestIsSample = true;
inline constexpr std::uint32_t EntryStringIndex = 0x33;
inline constexpr std::array<std::uint32_t, 5> EntryLengths = {7, 19, 31, 43, 55};
#endif

// Time after each of the five requests.
inline constexpr std::uint32_t kEntryRequestGapMs = 10;

static_assert(EntryStringIndex <= 0xFF, "a USB string index is one byte");
static_assert([] {
    for (auto length : EntryLengths)
        if (length < 1 || length >= kReportSize) return false;
    return true;
}(), "every entry length must fit the link's output report after its report ID (1 to 64 bytes)");

}  // namespace updater
