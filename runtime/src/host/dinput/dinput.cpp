/*
 * Answers the game's DirectInput calls for mouse and keyboard from key states kept in the host.
 * Window messages and scan codes arrive through press and release, and the game reads the result
 * through GetDeviceState or mouse_buttons_state. A press sets a latch that a read clears; a
 * release that comes before the read is put off, so a short press is still seen. A reader must
 * therefore call apply_deferred_releases first, then copy the states, then clear the latches it
 * has served.
 */
#include "host/dinput/dinput.h"

#include "cpu/memory.h"
#include "host/mod/com.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/user32/window.h"

#include <algorithm>
#include <array>
#include <utility>

namespace recomp {

namespace {

constexpr uint32_t guid_sys_mouse = 0x6F1D2B60;
constexpr uint32_t guid_sys_keyboard = 0x6F1D2B61;
constexpr uint32_t regdb_e_classnotreg = 0x80040154;

// Method counts of the two vtables. A method at byte offset n sits in slot n / 4, so the device's
// 0x34 is slot 13.
constexpr uint32_t dinput_slots = 8;
constexpr uint32_t device_slots = 18;

// The game heartbeat runs from GetDeviceState when the pump has not run for this long.
constexpr uint64_t heartbeat_after_ns = 15'000'000;

// One byte per DirectInput key code.
constexpr uint32_t keyboard_state_size = 256;
// Three 32-bit axes followed by four button bytes, which puts the buttons at offset 12.
constexpr uint32_t mouse_state_size = 16;
constexpr uint32_t mouse_state_buttons = 12;
// The largest area a read clears: the whole keyboard state. DIDEVCAPS is 44 bytes.
constexpr uint32_t largest_state_clear = 256;
constexpr uint32_t didevcaps_size = 44;

constexpr uint32_t didc_attached = 1;
constexpr uint32_t didevtype_mouse = 2;
constexpr uint32_t didevtype_keyboard = 3;

// Indexed from the letter A: virtual key 65 takes entry 0, which is 30.
constexpr std::array<uint8_t, 26> letter_codes = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                  36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                  31, 20, 22, 47, 17, 45, 21, 44};

// The list's order means nothing, so a slot leaves it by taking the last one's place.
// DirectInput codes by virtual key; 0 is none.
constexpr std::array<uint8_t, 256> make_vk_codes() {
    std::array<uint8_t, 256> codes{};
    const std::pair<uint8_t, uint8_t> named[] = {
        {8, 14},   {9, 15},   {13, 28},  {27, 1},   {32, 57},  // Backspace to Space
        {16, 42},  {17, 29},  {18, 56},                        // the left modifiers
        {33, 201}, {34, 209}, {35, 207}, {36, 199},            // Page Up to Home
        {37, 203}, {38, 200}, {39, 205}, {40, 208},            // the arrows
        {45, 210}, {46, 211}, {48, 11},  {122, 87}, {123, 88}, // Insert, Delete, 0, F11, F12
    };
    for (auto [vk, code] : named)
        codes[vk] = code;
    // The digits 1 to 9 map to 2 to 10. The digit 0 follows 9 in these codes, so it is in the
    // named list as 11.
    for (uint32_t vk = 49; vk <= 57; ++vk)
        codes[vk] = uint8_t(vk - 49 + 2);
    for (uint32_t vk = 65; vk <= 90; ++vk)
        codes[vk] = letter_codes[vk - 65];
    // F1 to F10 map to 59 to 68. F11 and F12 don't continue that run and are named above.
    for (uint32_t vk = 112; vk <= 121; ++vk)
        codes[vk] = uint8_t(vk - 112 + 59);
    return codes;
}

// deferred_at holds a slot's position in the list plus one, and 0 when it isn't listed. Taking 5
// out of {5, 9, 7} moves 7 to the front, sets its position to 1 and leaves {7, 9}, without a
// search.
void erase_deferred(DirectInputState& state, uint32_t slot) {
    uint16_t at = state.deferred_at[slot];
    if (at == 0)
        return;
    auto& list = state.deferred_releases;
    uint16_t last = list.back();
    list[at - 1] = last;
    state.deferred_at[last] = at;
    list.pop_back();
    // Must come last: when the slot is itself the last entry, the move above has just written its
    // old position back.
    state.deferred_at[slot] = 0;
}

// Writes `value` at `offset` of a guest record only when the field lies wholly inside `size`.
void write_field(CpuContext& context, uint32_t record, uint32_t size, uint32_t offset,
                 uint32_t value) {
    if (size >= offset + 4)
        write_u32(context, record + offset, value);
}

void run_heartbeat_when_due(CpuContext& context) {
    HostState& host = *context.host;
    uint64_t now = host.clock.now_ns();
    uint64_t last = host.script.last_check_at;
    // The first test keeps the unsigned difference from wrapping when the clock isn't past the
    // last check. A gap of exactly 15 ms isn't due yet.
    if (now <= last || now - last <= heartbeat_after_ns)
        return;
    // A copy: the neighbours may run guest code, which may reach here again.
    const PumpNeighbours neighbours = host.pump_neighbours;
    neighbours.run_script(context);
    neighbours.present_frame(context);
    neighbours.gamepad_cursor(context);
    neighbours.mix_audio_tick(context);
}

// Whatever interface is asked for, the answer is the same object.
uint32_t query_interface(CpuContext& context, uint32_t self, uint32_t, uint32_t out) {
    write_u32(context, out, self);
    return 0;
}

// References aren't counted, so the result is a fixed number.
uint32_t add_ref(CpuContext&, uint32_t) {
    return 1;
}

// Objects are never freed.
uint32_t release_object(CpuContext&, uint32_t) {
    return 0;
}

// An unknown GUID fails before anything is allocated, and `out` is left unwritten. A created
// device is entered in the map by its guest address, which is how later calls learn its kind.
uint32_t create_device(CpuContext& context, uint32_t, uint32_t guid, uint32_t out, uint32_t) {
    DirectInputState& state = context.host->dinput;
    // Only the first 32 bits of the GUID are compared; they already tell the two devices apart.
    uint32_t first_word = read_u32(context, guid);
    if (first_word != guid_sys_mouse && first_word != guid_sys_keyboard)
        return regdb_e_classnotreg;
    uint32_t device = new_com_object(context, state.device_vtable);
    state.devices[device] =
        first_word == guid_sys_mouse ? DinputDevice::Mouse : DinputDevice::Keyboard;
    write_u32(context, out, device);
    return 0;
}

// None for an object that create_device didn't make. get_capabilities then answers as for a
// keyboard, and get_device_state as for a mouse.
std::optional<DinputDevice> device_kind(const DirectInputState& state, uint32_t self) {
    auto found = state.devices.find(self);
    if (found == state.devices.end())
        return std::nullopt;
    return found->second;
}

uint32_t get_capabilities(CpuContext& context, uint32_t self, uint32_t caps) {
    bool mouse = device_kind(context.host->dinput, self) == DinputDevice::Mouse;
    // The caller states its record's size in the first word, which is kept. With a size of 16 the
    // fields at 4, 8 and 12 are written and the one at 16 is left out.
    uint32_t size = std::min(read_u32(context, caps), didevcaps_size);
    if (size > 4)
        fill_guest(context, caps + 4, 0, size - 4);
    write_field(context, caps, size, 4, didc_attached);
    write_field(context, caps, size, 8, mouse ? didevtype_mouse : didevtype_keyboard);
    // Axes, then buttons: 2 and 2 for the mouse, 0 and 256 for the keyboard.
    write_field(context, caps, size, 12, mouse ? 2 : 0);
    write_field(context, caps, size, 16, mouse ? 2 : 256);
    return 0;
}

// Zero reports success. There is a version for each argument count, because a stdcall function
// removes its own arguments from the stack.
uint32_t answer_zero(CpuContext&, uint32_t) {
    return 0;
}

uint32_t answer_zero_2(CpuContext&, uint32_t, uint32_t) {
    return 0;
}

uint32_t answer_zero_3(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return 0;
}

void read_keyboard(CpuContext& context, uint32_t size, uint32_t data) {
    DirectInputState& state = context.host->dinput;
    uint32_t count = std::min(size, keyboard_state_size);
    for (uint32_t i = 0; i < count; ++i)
        write_u8(context, data + i, state.key_states[i]);
    // All the key latches are cleared, even when the caller asked for fewer bytes. The states stay
    // as they are; a release that was put off takes effect at the next apply_deferred_releases.
    std::fill_n(state.latches.begin(), keyboard_state_size, uint8_t(0));
}

// Reports the cursor's motion since the previous read, so each read becomes the base of the next.
// The first read has no base and gives 0 for both axes.
void read_mouse(CpuContext& context, uint32_t size, uint32_t data) {
    HostState& host = *context.host;
    DirectInputState& state = host.dinput;
    fill_guest(context, data, 0, std::min(size, largest_state_clear));
    int32_t dx = 0;
    int32_t dy = 0;
    if (state.mouse_last_valid) {
        // Subtracting as unsigned wraps instead of overflowing, which would be undefined for
        // signed values.
        dx = int32_t(uint32_t(host.cursor_pos.x) - uint32_t(state.mouse_last_x));
        dy = int32_t(uint32_t(host.cursor_pos.y) - uint32_t(state.mouse_last_y));
    }
    write_field(context, data, size, 0, uint32_t(dx));
    write_field(context, data, size, 4, uint32_t(dy));
    state.mouse_last_x = host.cursor_pos.x;
    state.mouse_last_y = host.cursor_pos.y;
    state.mouse_last_valid = true;
    // A record too small for the buttons leaves their latches set, so a click waits for a read
    // that can report it.
    if (size < mouse_state_size)
        return;
    for (uint32_t i = 0; i < 4; ++i) {
        write_u8(context, data + mouse_state_buttons + i, state.key_states[dinput_left_button + i]);
        state.latches[dinput_left_button + i] = 0;
    }
}

// The heartbeat runs first because it may change the input state. Releases whose press was already
// read are applied next, so this read shows those keys as up.
uint32_t get_device_state(CpuContext& context, uint32_t self, uint32_t size, uint32_t data) {
    run_heartbeat_when_due(context);
    DirectInputState& state = context.host->dinput;
    apply_deferred_releases(state);
    if (device_kind(state, self) == DinputDevice::Keyboard)
        read_keyboard(context, size, data);
    else
        read_mouse(context, size, data);
    return 0;
}

uint32_t direct_input_create(CpuContext& context, uint32_t, uint32_t, uint32_t out, uint32_t) {
    DirectInputState& state = context.host->dinput;
    // Both vtables are built on the first call and reused later, so create_device can count on the
    // device's one. Each entry below gives a byte offset, the argument count with the object
    // included, and the handler.
    if (state.dinput_vtable == 0) {
        const ComSlot dinput_methods[] = {
            {0x00, 3, stdcall_handler<query_interface>},
            {0x04, 1, stdcall_handler<add_ref>},
            {0x08, 1, stdcall_handler<release_object>},
            {0x0C, 4, stdcall_handler<create_device>},
        };
        const ComSlot device_methods[] = {
            {0x00, 3, stdcall_handler<query_interface>},
            {0x04, 1, stdcall_handler<add_ref>},
            {0x08, 1, stdcall_handler<release_object>},
            {0x0C, 2, stdcall_handler<get_capabilities>},
            {0x18, 3, stdcall_handler<answer_zero_3>}, // SetProperty
            {0x1C, 1, stdcall_handler<answer_zero>},   // Acquire
            {0x20, 1, stdcall_handler<answer_zero>},   // Unacquire
            {0x24, 3, stdcall_handler<get_device_state>},
            {0x2C, 2, stdcall_handler<answer_zero_2>}, // SetDataFormat
            {0x34, 3, stdcall_handler<answer_zero_3>}, // SetCooperativeLevel
        };
        state.dinput_vtable =
            build_com_interface(context, "IDirectInput", dinput_slots, dinput_methods);
        state.device_vtable =
            build_com_interface(context, "IDirectInputDevice", device_slots, device_methods);
    }
    write_u32(context, out, new_com_object(context, state.dinput_vtable));
    return 0;
}

} // namespace

DirectInputState new_dinput_state() {
    return DirectInputState{};
}

// None for a key without a code and for values past the table.
std::optional<uint8_t> vk_to_dik(uint32_t vk) {
    static constexpr std::array<uint8_t, 256> codes = make_vk_codes();
    if (vk >= codes.size() || codes[vk] == 0)
        return std::nullopt;
    return codes[vk];
}

// Several holders can keep one slot down, each entered once, so a repeated key-down adds no second
// entry that a single release would have to undo.
void press(DirectInputState& state, uint32_t slot, KeyHolder holder) {
    if (slot >= dinput_slot_count)
        return;
    // The slot is down again, so a release still waiting from an earlier press must not clear it
    // after the next read.
    erase_deferred(state, slot);
    auto& holders = state.holders;
    bool known = state.holder_count[slot] != 0 &&
                 std::any_of(holders.begin(), holders.end(), [&](const SlotHolder& entry) {
                     return entry.slot == slot && entry.holder == holder;
                 });
    if (!known) {
        holders.push_back(SlotHolder{uint16_t(slot), holder});
        ++state.holder_count[slot];
    }
    // DirectInput marks a key as down with the high bit of its byte.
    state.key_states[slot] = 128;
    state.latches[slot] = 1;
}

// The slot goes up only when its last holder lets go. If two hold it, the first release just
// removes that holder and returns.
void release(DirectInputState& state, uint32_t slot, KeyHolder holder) {
    if (slot >= dinput_slot_count)
        return;
    if (state.holder_count[slot] != 0) {
        auto removed = std::erase_if(state.holders, [&](const SlotHolder& entry) {
            return entry.slot == slot && entry.holder == holder;
        });
        state.holder_count[slot] -= uint32_t(removed);
        if (state.holder_count[slot] != 0)
            return;
    }
    // A clear latch means the press has been read, so the state can drop at once. Otherwise the
    // release waits in the list.
    if (state.latches[slot] == 0) {
        state.key_states[slot] = 0;
        return;
    }
    if (state.deferred_at[slot] != 0)
        return;
    state.deferred_releases.push_back(uint16_t(slot));
    // The size after the push is the new entry's position counted from one, as erase_deferred
    // expects.
    state.deferred_at[slot] = uint16_t(state.deferred_releases.size());
}

// Drops each waiting slot whose latch has been cleared by a read, and keeps the rest waiting.
void apply_deferred_releases(DirectInputState& state) {
    std::erase_if(state.deferred_releases, [&](uint16_t slot) {
        if (state.latches[slot] == 1)
            return false;
        state.key_states[slot] = 0;
        state.deferred_at[slot] = 0;
        return true;
    });
    // Removing entries shifts the later ones forward, so the stored positions are numbered anew.
    for (std::size_t i = 0; i < state.deferred_releases.size(); ++i)
        state.deferred_at[state.deferred_releases[i]] = uint16_t(i + 1);
}

// `value` is a virtual key and matters for the key messages only. Keys without a DirectInput code
// are ignored.
void dinput_key_state_update(HostState& host, uint32_t message, uint32_t value, KeyHolder holder) {
    DirectInputState& state = host.dinput;
    switch (message) {
    case wm_keydown:
    case wm_keyup:
        if (auto code = vk_to_dik(value)) {
            if (message == wm_keydown)
                press(state, *code, holder);
            else
                release(state, *code, holder);
        }
        return;
    case wm_lbuttondown:
        press(state, dinput_left_button, holder);
        return;
    case wm_lbuttonup:
        release(state, dinput_left_button, holder);
        return;
    case wm_rbuttondown:
        press(state, dinput_right_button, holder);
        return;
    case wm_rbuttonup:
        release(state, dinput_right_button, holder);
        return;
    default:
        return;
    }
}

// The code is used as the slot directly, so this also reaches keys that the virtual-key table
// lacks.
void dinput_scancode_update(HostState& host, uint8_t code, bool down, KeyHolder holder) {
    if (down)
        press(host.dinput, code, holder);
    else
        release(host.dinput, code, holder);
}

// Bit 0 is the left button, bit 1 the right. After a click that began and ended between two calls,
// the first call returns 1 and the next 0. The latches are shared with read_mouse, so a press
// reported here counts as read there too.
uint32_t mouse_buttons_state(HostState& host) {
    DirectInputState& state = host.dinput;
    apply_deferred_releases(state);
    uint32_t buttons = 0;
    if (state.key_states[dinput_left_button] != 0)
        buttons |= 1;
    if (state.key_states[dinput_right_button] != 0)
        buttons |= 2;
    for (uint32_t slot = dinput_left_button; slot < dinput_slot_count; ++slot)
        state.latches[slot] = 0;
    return buttons;
}

void DirectInputCreateA(CpuContext& context) {
    stdcall_handler<direct_input_create>(context);
}

} // namespace recomp
