// The downgrade override's key state on Windows.
#pragma once

namespace updater::win32 {

// Whether the left or the right Shift key is down for this thread now
// (GetKeyState of VK_LSHIFT and VK_RSHIFT, high-order bit).
bool IsEitherShiftDown();

}  // namespace updater::win32
