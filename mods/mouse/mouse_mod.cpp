/*
 * Wraps the translated mouse routine between two position copies, one in each direction. Before
 * the routine runs, a guest pointer that differs from the position last stored here is sent out to
 * the system cursor; afterwards the cursor is scaled, clamped and written over the routine's
 * result. The stored position, guarded by a mutex, is what tells a move by the game from one made
 * here.
 */
#include "mods/mouse/mouse_mod.h"

#include "cpu/memory.h"
#include "host/input/cursor.h"
#include "host/mod/host_state.h"
#include "loader/game_start.h"
#include "sys/fatal.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>

namespace recomp {

namespace {

// Guest addresses of 32-bit words; the word at 0x5ECA18, between the bounds and the movement,
// isn't touched here.
constexpr uint32_t pointer_x = 0x5ECA00;
constexpr uint32_t pointer_y = 0x5ECA04;
constexpr uint32_t smallest_x = 0x5ECA08;
constexpr uint32_t largest_x = 0x5ECA0C;
constexpr uint32_t smallest_y = 0x5ECA10;
constexpr uint32_t largest_y = 0x5ECA14;
constexpr uint32_t movement_x = 0x5ECA1C;
constexpr uint32_t movement_y = 0x5ECA20;

struct StoredPosition {
    bool stored = false;
    int32_t x = 0;
    int32_t y = 0;
};

std::mutex stored_mutex;
StoredPosition stored_position;

int32_t read_i32(CpuContext& context, uint32_t address) {
    return int32_t(read_u32(context, address));
}

// Raised to the smallest, then lowered to the largest: when the game's bounds cross, the
// largest wins, as the game's own clamping would leave it.
int32_t held_within(int64_t value, int32_t smallest, int32_t largest) {
    if (value < smallest)
        value = smallest;
    if (value > largest)
        value = largest;
    return int32_t(value);
}

} // namespace

void reset_mouse_mod() {
    std::lock_guard lock(stored_mutex);
    stored_position = {};
}

void mouse_mod(CpuContext& context) {
    TranslatedFunction translation = replaced_function(mouse_routine_address);
    if (!translation)
        sys::fatal_error(fmt::format("there is no translation of the routine at {:#x} to wrap",
                                     mouse_routine_address));

    int32_t x0 = read_i32(context, pointer_x);
    int32_t y0 = read_i32(context, pointer_y);
    bool game_moved = false;
    {
        std::lock_guard lock(stored_mutex);
        // Until a pass has stored a position there is nothing to compare with, so the first call
        // never counts as a move.
        game_moved = stored_position.stored && (x0 != stored_position.x || y0 != stored_position.y);
    }
    // Quarter pixels become whole ones: 1283 gives 320, and negative values are raised to 0 first.
    if (game_moved)
        set_cursor_position(context, std::max(x0, 0) / 4, std::max(y0, 0) / 4);

    translation(context);
    // On 0 the routine's own position stands and the stored one stays as it was.
    if (context.eax == 0)
        return;

    CursorPosition cursor = context.host->cursor_pos;
    // Widened before scaling, so a large coordinate can't overflow ahead of the clamp: 700 becomes
    // 2800, then 2556 if that is the largest.
    int32_t x = held_within(int64_t(cursor.x) * 4, read_i32(context, smallest_x),
                            read_i32(context, largest_x));
    int32_t y = held_within(int64_t(cursor.y) * 4, read_i32(context, smallest_y),
                            read_i32(context, largest_y));
    write_u32(context, pointer_x, uint32_t(x));
    write_u32(context, pointer_y, uint32_t(y));
    {
        std::lock_guard lock(stored_mutex);
        stored_position = {true, x, y};
    }
    // Measured from the position before the routine ran; a move from 100 to 96 wraps to
    // 0xFFFFFFFC, which is -4 when read as signed.
    write_u32(context, movement_x, uint32_t(x) - uint32_t(x0));
    write_u32(context, movement_y, uint32_t(y) - uint32_t(y0));
}

} // namespace recomp
