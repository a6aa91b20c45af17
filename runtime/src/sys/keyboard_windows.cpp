/*
 * Asks Windows whether either Shift key is down right now.
 */
#include "sys/keyboard.h"

#include <windows.h>

namespace recomp::sys {

bool shift_key_held() {
    return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
}

} // namespace recomp::sys
