#pragma once

#include "sys/sdl3_abi.h"

namespace recomp {

struct CpuContext;

// One SDL event for the game's input. SDL's quit event ends the process with code 0; the game
// takes no other event yet.
void handle_sdl_event(CpuContext& context, const SDL_Event& event);

} // namespace recomp
