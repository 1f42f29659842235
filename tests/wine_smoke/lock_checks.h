// The Win32 HID bus's device locks between two processes under Wine: this
// program started again as the holder of one of Wine's HID interfaces.
#pragma once

namespace wine_locks {

// The options that start this program as the holder: of an open
// interface, or of a claim on its place.
inline constexpr const char* kHoldOption = "--hold-lock";
inline constexpr const char* kClaimOption = "--claim-lock";

// The holder: opens the interface at `path` through the system's bus (or
// claims its place), says "held" (or "refused") on its standard output, and
// keeps it until its standard input ends. Its exit status: 0 when it held
// the interface.
int HoldUntilInputEnds(const char* path, bool claim);

// Starts a holder and checks that this process is refused while it holds
// the interface, with the holder named, and gets it once the holder has
// ended, by itself and when it is killed.
void CheckAcrossProcesses();

}  // namespace wine_locks
