/*
 * Places the guest cursor and keeps the mouse state in step: set_cursor_position moves it, then
 * cursor_jumped shifts DirectInput's last position by the same distance.
 */
#include "host/input/cursor.h"

#include "host/mod/host_state.h"

#include <algorithm>

namespace recomp {

void set_cursor_position(CpuContext& context, int32_t x, int32_t y) {
    HostState& host = *context.host;
    // Saved before the move, since cursor_jumped works from the distance after clamping, not the
    // requested one.
    CursorPosition before = host.cursor_pos;
    host.cursor_pos.x = std::clamp(x, 0, 639);
    host.cursor_pos.y = std::clamp(y, 0, 479);
    cursor_jumped(context, before);
}

void cursor_jumped(CpuContext& context, CursorPosition before) {
    HostState& host = *context.host;
    DirectInputState& dinput = host.dinput;
    if (dinput.mouse_last_valid) {
        // Wrapping: many jumps between two reads may carry the last position far off screen.
        dinput.mouse_last_x =
            int32_t(uint32_t(dinput.mouse_last_x) + uint32_t(host.cursor_pos.x - before.x));
        dinput.mouse_last_y =
            int32_t(uint32_t(dinput.mouse_last_y) + uint32_t(host.cursor_pos.y - before.y));
    }
    VideoState* video = host.video.get();
    if (!video || video->held_buttons == 0 || video->relative_mouse)
        return;
    video->relative_mouse = true;
    // Cleared so that a fraction from before the jump isn't added to the next step.
    video->motion_remainder = {0.0f, 0.0f};
    video->sdl.SDL_SetWindowRelativeMouseMode(video->window, true);
}

} // namespace recomp
