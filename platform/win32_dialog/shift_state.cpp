/*
 * Tests each Shift key by GetKeyState's high bit; the low bit only tells toggling.
 */
#include "platform/win32_dialog/shift_state.h"

#include <windows.h>

namespace updater::win32 {

bool IsEitherShiftDown() {
    auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    return down(VK_LSHIFT) || down(VK_RSHIFT);
}

}  // namespace updater::win32
