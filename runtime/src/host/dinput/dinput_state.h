#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace recomp {

// Slots 0 to 255 are keys by DirectInput key code (the set-1 make code, plus 0x80 for the keys
// with the 0xE0 prefix); 256 and 257 are the left and right mouse buttons; 258 and 259 are never
// set but are read as the mouse's third and fourth buttons.
inline constexpr std::size_t dinput_slot_count = 260;
inline constexpr uint32_t dinput_left_button = 256;
inline constexpr uint32_t dinput_right_button = 257;

enum class DinputDevice : uint8_t { Mouse = 0, Keyboard = 1 };

// What holds a slot down: a physical key by its SDL scancode (below 0x10000), or one of the
// holders below. One slot can be held by several at once (left Shift, and right Shift through
// Shift's virtual key; a mouse and a gamepad button on slot 256) and stays down until all have
// let go.
using KeyHolder = uint32_t;
inline constexpr KeyHolder holder_message = 0x10000; // a message from a script or a menu
inline constexpr KeyHolder holder_mouse = 0x10001;
inline constexpr KeyHolder holder_gamepad = 0x10002;

struct SlotHolder {
    uint16_t slot = 0;
    KeyHolder holder = 0;
};

// DirectInput's keyboard and mouse, kept up to date from the input that makes window messages.
// A key that goes down and up between two reads is still seen down by one read: its release waits
// in deferred_releases until a read saw the latch.
struct DirectInputState {
    std::vector<uint16_t> deferred_releases;
    std::array<uint16_t, dinput_slot_count> deferred_at{}; // 1 + the slot's place in that list
    std::unordered_map<uint32_t, DinputDevice> devices;    // by guest object address
    bool mouse_last_valid = false;
    int32_t mouse_last_x = 0; // cursor_pos at the last mouse read
    int32_t mouse_last_y = 0;
    std::array<uint8_t, dinput_slot_count> latches{}; // 1: went down since its device's last read
    uint32_t dinput_vtable = 0;                       // 0 until the first DirectInputCreateA
    uint32_t device_vtable = 0;
    std::array<uint8_t, dinput_slot_count> key_states{};    // 128 down, 0 up
    std::vector<SlotHolder> holders;                        // what holds each slot down
    std::array<uint32_t, dinput_slot_count> holder_count{}; // entries of each slot in holders
};

} // namespace recomp
