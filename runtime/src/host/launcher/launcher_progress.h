#pragma once

#include "host/launcher/launcher_canvas.h"
#include "loader/profile.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

// The screen an install job draws while it unpacks or copies the game.
namespace recomp {

struct LauncherProgress {
    LauncherCanvas* canvas = nullptr;
    ProgramDescriptor const* program = nullptr;
    std::string label;
    std::uint64_t last_percent = std::numeric_limits<std::uint64_t>::max();
    // Drops the events that came in since the last frame.
    std::function<void()> drop_events;
};

// Redraws the bar when the whole percentage changed.
void draw_progress_screen(LauncherProgress& progress, std::uint64_t done, std::uint64_t total);

} // namespace recomp
