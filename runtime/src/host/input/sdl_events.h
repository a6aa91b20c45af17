#pragma once

#include "sys/sdl3_abi.h"

namespace recomp {

struct CpuContext;

// One SDL event for the game's input, with mouse motion already in 640 x 480 screen pixels.
// SDL's quit event ends the process with code 0; the hotkeys act here; keys and buttons reach
// DirectInput, the message ring (outside the DOS release) and the DOS keyboard; motion moves the
// guest cursor; gamepad events go to the gamepad.
void handle_sdl_event(CpuContext& context, const SDL_Event& event);

} // namespace recomp
