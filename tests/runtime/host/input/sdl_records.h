/*
 * Builds the raw events that the input tests dispatch: each function starts an EventRecord with
 * its type at offset 0, writes fields by byte offset and copies the bytes out as an SDL_Event.
 * Fields that aren't written stay zero.
 */
#pragma once

// SDL3 event records of 128 bytes, laid out from SDL3's published offsets (independently of the
// project's own declarations).

#include "sys/sdl3_abi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace recomp::testing {

class EventRecord {
public:
    explicit EventRecord(uint32_t type) { put<uint32_t>(0, type); }

    // The number of bytes written comes from T, so callers name it: a bare literal would write a
    // whole int. The caller keeps offset plus size within the 128 bytes.
    template <typename T>
    EventRecord& put(std::size_t offset, T value) {
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
        return *this;
    }

    SDL_Event event() const {
        static_assert(sizeof(SDL_Event) == 128);
        SDL_Event out;
        std::memcpy(&out, m_bytes.data(), sizeof out);
        return out;
    }

private:
    std::array<uint8_t, 128> m_bytes{};
};

inline SDL_Event quit_record() {
    return EventRecord(0x100).event();
}

inline SDL_Event key_record(bool down, uint32_t scancode, uint32_t keycode, bool repeat = false) {
    return EventRecord(down ? 0x300 : 0x301)
        .put<uint32_t>(24, scancode)
        .put<uint32_t>(28, keycode)
        .put<uint8_t>(36, down)
        .put<uint8_t>(37, repeat)
        .event();
}

// The absolute position fields hold a point far from the cursor: only the relative motion counts.
inline SDL_Event motion_record(float xrel, float yrel) {
    return EventRecord(0x400)
        .put<float>(28, 600.0f)
        .put<float>(32, 5.0f)
        .put<float>(36, xrel)
        .put<float>(40, yrel)
        .event();
}

// The position 17, 400 is unlike any cursor position in the tests, so a click placed there would
// show that the event's position was used.
inline SDL_Event button_record(bool down, uint8_t button) {
    return EventRecord(down ? 0x401 : 0x402)
        .put<uint8_t>(24, button)
        .put<uint8_t>(25, down)
        .put<uint8_t>(26, 1)
        .put<float>(28, 17.0f)
        .put<float>(32, 400.0f)
        .event();
}

// The gamepad id 0x77 differs from the 0x1234 that the test opens, so input must count whatever
// its id.
inline SDL_Event gamepad_axis_record(uint8_t axis, int16_t value) {
    return EventRecord(0x650)
        .put<uint32_t>(16, 0x77)
        .put<uint8_t>(20, axis)
        .put<int16_t>(24, value)
        .event();
}

inline SDL_Event gamepad_button_record(bool down, uint8_t button) {
    return EventRecord(down ? 0x651 : 0x652)
        .put<uint32_t>(16, 0x77)
        .put<uint8_t>(20, button)
        .put<uint8_t>(21, down)
        .event();
}

inline SDL_Event gamepad_device_record(bool added, uint32_t which) {
    return EventRecord(added ? 0x653 : 0x654).put<uint32_t>(16, which).event();
}

} // namespace recomp::testing
