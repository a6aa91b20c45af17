/*
 * Answers the INT 33h mouse functions from the host cursor and the DosMouse state, and calls the
 * game's own mouse handler when something it asked for happens. The cursor stays in 640x480 screen
 * pixels; positions are scaled to the game's ranges only as they pass to or from the guest. The
 * motion counters and the handler step each remember their own last point, so reading one doesn't
 * use up the other's movement. A reset invalidates both points, and the next use of each starts
 * afresh.
 */
#include "host/dos/mouse.h"

#include "cpu/translated.h"
#include "host/dinput/dinput.h"
#include "host/input/cursor.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/mod/saved_guest_state.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

namespace {

constexpr int32_t screen_width = 640;
constexpr int32_t screen_height = 480;

// A cursor coordinate on a screen of `extent` pixels in the driver's range. The last two pixels
// both give the maximum, so that the range's end is reachable.
int32_t to_driver(int32_t cursor, int32_t extent, int32_t low, int32_t high) {
    // With a range of 0 to 1279, pixel 639 would scale to 1280 * 639 / 640 = 1278 and never reach
    // 1279.
    if (cursor > extent - 2)
        return high;
    int64_t clamped = std::clamp(cursor, 0, extent - 1);
    int64_t span = int64_t(high) - low;
    // Scales by the number of values in the range, not by their distance: in 0 to 319, pixel 320
    // gives 320 * 320 / 640 = 160.
    return static_cast<int32_t>(low + std::min(span, (span + 1) * clamped / extent));
}

// The inverse for function 04h: a driver coordinate as a cursor coordinate on the screen.
int32_t to_cursor(int32_t value, int32_t extent, int32_t low, int32_t high) {
    // Values outside the range land on its nearer end. In 0 to 319, 160 becomes pixel 320, and 319
    // becomes 638, which to_driver turns back into 319.
    if (value < low)
        return 0;
    int64_t span = std::max<int64_t>(int64_t(high) - low + 1, 1);
    int64_t cursor = (int64_t(std::min(value, high)) - low) * extent / span;
    return static_cast<int32_t>(std::clamp<int64_t>(cursor, 0, extent - 1));
}

MousePoint cursor(const HostState& host) {
    return {host.cursor_pos.x, host.cursor_pos.y};
}

MousePoint driver_position(const HostState& host) {
    const DosMouse& mouse = host.dos_mouse;
    return {to_driver(host.cursor_pos.x, screen_width, mouse.x_min, mouse.x_max),
            to_driver(host.cursor_pos.y, screen_height, mouse.y_min, mouse.y_max)};
}

// Coordinates are signed 16-bit values, so 0xFFFF is -1 and not 65535.
int16_t signed_cx(const CpuContext& context) {
    return static_cast<int16_t>(low_word(context.ecx));
}

int16_t signed_dx(const CpuContext& context) {
    return static_cast<int16_t>(low_word(context.edx));
}

// The handler's address and mask stay, but handler_on stops calls until the guest installs one
// again. The last position and buttons may stay too, since last_known marks them as stale.
void reset(DosMouse& mouse) {
    mouse.motion_valid = false;
    mouse.handler_on = false;
    mouse.last_known = false;
    mouse.x_min = 0;
    mouse.x_max = screen_width - 1;
    mouse.y_min = 0;
    mouse.y_max = screen_height - 1;
    mouse.mickeys_x = 8;
    mouse.mickeys_y = 16;
    mouse.mickey_total_x = 0;
    mouse.mickey_total_y = 0;
}

void set_position(CpuContext& context) {
    HostState& host = *context.host;
    const DosMouse& mouse = host.dos_mouse;
    // Kept before the overwrite, because cursor_jumped needs the old position besides the new one.
    CursorPosition before = host.cursor_pos;
    host.cursor_pos.x = to_cursor(signed_cx(context), screen_width, mouse.x_min, mouse.x_max);
    host.cursor_pos.y = to_cursor(signed_dx(context), screen_height, mouse.y_min, mouse.y_max);
    cursor_jumped(context, before);
}

// Mickeys for a move of `pixels` at `ratio` mickeys per 8 pixels; totals add them modulo 2^32.
uint32_t mickeys(int32_t pixels, int32_t ratio) {
    // The division drops fractions towards zero: -3 pixels at ratio 16 give -6, while 1 pixel at
    // ratio 4 gives 0. As unsigned, -6 has the low word 0xFFFA, which the guest reads as -6 again.
    return static_cast<uint32_t>(int64_t(pixels) * ratio / 8);
}

void motion_counters(CpuContext& context) {
    HostState& host = *context.host;
    DosMouse& mouse = host.dos_mouse;
    MousePoint now = cursor(host);
    MousePoint moved;
    // The first call after a reset has no earlier point and reports no movement. Later calls
    // report the movement since the previous one.
    if (mouse.motion_valid)
        moved = {now.x - mouse.motion_last.x, now.y - mouse.motion_last.y};
    mouse.motion_last = now;
    mouse.motion_valid = true;
    set_low_word(context.ecx, static_cast<uint16_t>(mickeys(moved.x, mouse.mickeys_x)));
    set_low_word(context.edx, static_cast<uint16_t>(mickeys(moved.y, mouse.mickeys_y)));
}

void set_handler(CpuContext& context) {
    DosMouse& mouse = context.host->dos_mouse;
    uint16_t mask = low_word(context.ecx);
    if (context.trace)
        print_line(fmt::format("  mouse handler at {:#x}, events {:#x}", context.edx, mask));
    // A zero mask or a zero address switches the handler off, so handler_on guarantees a non-null
    // address to dispatch to.
    mouse.handler_on = mask != 0 && context.edx != 0;
    mouse.handler = context.edx;
    mouse.handler_mask = mask;
}

} // namespace

bool dos_mouse_interrupt(CpuContext& context) {
    HostState& host = *context.host;
    DosMouse& mouse = host.dos_mouse;
    switch (low_word(context.eax)) {
    case 0x00:
    case 0x21:
        reset(mouse);
        set_low_word(context.eax, 0xFFFF);
        context.ebx = 2;
        return true;
    case 0x01: // the game draws its own pointer
    case 0x02:
    case 0x09:
    case 0x0A:
    case 0x10:
    case 0x13:
    case 0x1A:
    case 0x1D:
        return true;
    case 0x03: {
        context.ebx = mouse_buttons_state(host);
        MousePoint position = driver_position(host);
        set_low_word(context.ecx, static_cast<uint16_t>(position.x));
        set_low_word(context.edx, static_cast<uint16_t>(position.y));
        return true;
    }
    case 0x04:
        set_position(context);
        return true;
    case 0x07:
        // The guest may give the limits in either order: CX=500 and DX=100 set 100 to 500. This
        // keeps minimum <= maximum, which std::clamp-style scaling in both directions relies on.
        mouse.x_min = std::min(signed_cx(context), signed_dx(context));
        mouse.x_max = std::max(signed_cx(context), signed_dx(context));
        return true;
    case 0x08:
        mouse.y_min = std::min(signed_cx(context), signed_dx(context));
        mouse.y_max = std::max(signed_cx(context), signed_dx(context));
        return true;
    case 0x0B:
        motion_counters(context);
        return true;
    case 0x0C:
        set_handler(context);
        return true;
    case 0x0F:
        // Zero and negative ratios become 1, so movement never reverses.
        mouse.mickeys_x = std::max<int32_t>(signed_cx(context), 1);
        mouse.mickeys_y = std::max<int32_t>(signed_dx(context), 1);
        return true;
    case 0x14: {
        // Read before set_handler replaces them. CX and EDX get the old values only afterwards, as
        // they carry the new ones in. A handler that is off is reported as 0 with mask 0.
        uint16_t previous_mask = mouse.handler_on ? mouse.handler_mask : 0;
        uint32_t previous_handler = mouse.handler_on ? mouse.handler : 0;
        set_handler(context);
        set_low_word(context.ecx, previous_mask);
        context.edx = previous_handler;
        return true;
    }
    case 0x24:
        context.ebx = 0x0820;
        set_low_word(context.ecx, 0x0400);
        return true;
    default:
        return false;
    }
}

void call_mouse_handler(CpuContext& context) {
    if (!context.host->dos_mouse.handler_on)
        return;
    mouse_handler_step(context, mouse_buttons_state(*context.host));
}

void mouse_handler_step(CpuContext& context, uint32_t buttons) {
    HostState& host = *context.host;
    DosMouse& mouse = host.dos_mouse;
    if (!mouse.handler_on)
        return;
    bool left = buttons & 1;
    bool right = buttons & 2;
    bool was_left = mouse.last_buttons & 1;
    bool was_right = mouse.last_buttons & 2;
    MousePoint now = cursor(host);

    // Bit 0 is set in advance and taken away again if the cursor hasn't moved: a left press is 3
    // with movement and 2 without, and a left release with a right press while moving is 5 + 8 =
    // 13. The first step has nothing to compare with, so it counts as a plain move and adds no
    // mickeys.
    uint32_t events = 1; // a move
    if (mouse.last_known) {
        if (left && !was_left)
            events = 3;
        else if (!left && was_left)
            events = 5;
        if (now == mouse.last_position)
            events -= 1;
        if (right && !was_right)
            events += 8;
        else if (!right && was_right)
            events += 16;
        else if (events == 0)
            return;
        mouse.mickey_total_x += mickeys(now.x - mouse.last_position.x, mouse.mickeys_x);
        mouse.mickey_total_y += mickeys(now.y - mouse.last_position.y, mouse.mickeys_y);
    }
    // Recorded before the mask is applied, so an event the game didn't ask for is used up and not
    // delivered late.
    mouse.last_known = true;
    mouse.last_position = now;
    mouse.last_buttons = static_cast<uint8_t>((right ? 2 : 0) | (left ? 1 : 0));

    uint32_t delivered = events & mouse.handler_mask;
    if (delivered == 0)
        return;

    // The handler runs in the middle of other guest code, so that code's state is saved before the
    // registers are loaded with the handler's arguments.
    SavedGuestState saved(context);
    MousePoint position = driver_position(host);
    context.eax = delivered;
    context.ebx = buttons & 3;
    context.ecx = static_cast<uint32_t>(position.x);
    context.edx = static_cast<uint32_t>(position.y);
    context.esi = mouse.mickey_total_x & 0xFFFF;
    context.edi = mouse.mickey_total_y & 0xFFFF;
    context.df = 0;
    // Selector first, then offset, so that the offset lies on top, where a far return pops it
    // first.
    push32(context, 0x2B);
    push32(context, 0); // the far return frame the handler's RETF removes
    context.interrupts_off = 1;
    dispatch(context, mouse.handler);
    saved.restore(context);
    // Comes after the restore, so the step ends with interrupts on whatever the saved state held.
    context.interrupts_off = 0;
}

} // namespace recomp
