#pragma once

// The main window's menu drawn and run as a bar inside the game window.

#include "host/user32/user32_state.h"

#include <cstdint>
#include <span>
#include <utility>

namespace recomp {

struct HostState;

// Runs the menu until the player chooses or leaves: (chosen, command id). (false, 0) at once when
// no top-level item can be selected.
std::pair<bool, int32_t> run_window_menu(HostState& host, std::span<const MenuItem> items);

// Scripted runs: the menu with its first popup open, as "menu.png" in the script's output folder.
void save_menu_picture(HostState& host, std::span<const MenuItem> items);

} // namespace recomp
