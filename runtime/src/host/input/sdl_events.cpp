#include "host/input/sdl_events.h"

#include "sys/platform.h"

namespace recomp {

void handle_sdl_event(CpuContext&, const SDL_Event& event) {
    if (event.type == SDL_EVENT_QUIT)
        sys::exit_process(0);
}

} // namespace recomp
