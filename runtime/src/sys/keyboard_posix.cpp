/*
 * Asks the X server which keys are down and looks for either Shift key among them. The functions
 * are looked up in libX11 at run time, so the program starts without it, and a step that can't be
 * done gives false.
 */
#include "sys/keyboard.h"

#include "sys/platform.h"

namespace recomp::sys {

bool shift_key_held() {
    // Wayland has no way to ask and SDL can't tell before a window exists; the X keymap can.
    if (!get_environment("DISPLAY"))
        return false;
    auto x11 = load_library("libX11.so.6");
    if (!x11)
        return false;
    using OpenDisplay = void* (*)(char const*);
    using CloseDisplay = int (*)(void*);
    using QueryKeymap = int (*)(void*, char*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    auto open_display = reinterpret_cast<OpenDisplay>(library_symbol(*x11, "XOpenDisplay"));
    auto close_display = reinterpret_cast<CloseDisplay>(library_symbol(*x11, "XCloseDisplay"));
    auto query_keymap = reinterpret_cast<QueryKeymap>(library_symbol(*x11, "XQueryKeymap"));
    auto to_keycode = reinterpret_cast<KeysymToKeycode>(library_symbol(*x11, "XKeysymToKeycode"));
    if (!open_display || !close_display || !query_keymap || !to_keycode)
        return false;
    void* display = open_display(nullptr);
    if (!display)
        return false;
    // One bit for each of 256 keycodes.
    char keys[32] = {};
    query_keymap(display, keys);
    bool held = false;
    for (unsigned long keysym : {0xFFE1ul, 0xFFE2ul}) { // XK_Shift_L, XK_Shift_R
        // Keycode 50, for example, is bit 2 of byte 6. Code 0 means no key has this keysym.
        unsigned code = to_keycode(display, keysym);
        if (code != 0 && (keys[code / 8] >> (code % 8)) & 1)
            held = true;
    }
    close_display(display);
    return held;
}

} // namespace recomp::sys
