#pragma once

#include "host/launcher/launcher_window.h"
#include "loader/profile.h"
#include "sys/sdl3_abi.h"

#include <cstddef>

// The screen behind the launcher's "Hotkeys..." row, which rebinds the system's own two keys.
namespace recomp {

struct HotkeyScreen {
    std::size_t selected = 0;
    bool capturing = false;
    bool done = false;

    // One event; the bindings change at once.
    void handle_event(SDL_Event const& event);
    void press(std::size_t row);
};

void draw_hotkey_screen(LauncherCanvas& canvas, ProgramDescriptor const& program,
                        HotkeyScreen const& screen);

// Runs until the player leaves the screen.
void run_hotkey_screen(LauncherWindow& window, ProgramDescriptor const& program);

} // namespace recomp
