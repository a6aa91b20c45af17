/*
 * Stands in for SDL3 by filling a VideoState's function table with functions that write to one
 * global recorder. A test calls recording_video first, since that clears the recorder, then queues
 * batches built with the event helpers. The code under test drains them through poll, which
 * answers false at the end of each batch and so ends one pass of its loop. Drawing, cursor and
 * gamepad calls leave counts or copies in the recorder for the test to check.
 */
#pragma once

// A recording SDL table for a VideoState without any SDL library: events come from batches the
// test queues (one batch per pass of an interface loop), drawing calls are counted, textures are
// recorded as they are drawn.

#include "host/video/video_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace fake_sdl {

using namespace recomp;

// Holds copies of the rectangles, because the pointers SDL_RenderTexture receives need not outlive
// the call.
struct TextureDraw {
    SDL_FRect source{}, target{};
};

// The front batch is the one being read, and next_in_batch is the index of its next event.
// Everything else is output for the tests, except refuse_textures, which a test sets.
struct Recorder {
    std::deque<std::vector<SDL_Event>> batches;
    std::size_t next_in_batch = 0;
    int passes = 0; // batches finished
    int presents = 0;
    int cursor_shown = 0;
    int cursor_hidden = 0;
    int relative_off = 0;
    std::vector<SDL_JoystickID> opened_gamepads;
    std::vector<TextureDraw> texture_draws;
    // Also read back by SDL_GetRenderDrawColor, so code that saves and restores the colour gets
    // the real last one.
    std::array<Uint8, 4> draw_colour{};
    std::array<Uint8, 3> colour_mod{};
    int textures_made = 0;
    // Makes SDL_CreateTexture return null, to reach the path where no texture can be had. Set it
    // after recording_video, which resets it.
    bool refuse_textures = false;
};

// Global because the table holds plain function pointers: a lambda converted to one can't capture,
// so it has no other way to reach the test's data.
inline Recorder recorder;
// Only its address is used, as a non-null texture handle. Every texture shares it, so handles
// can't tell textures apart.
inline int fake_texture = 0;

// SDL_Event is a union, so the whole of it is zeroed first; fields not set here, such as the
// modifiers, then read as zero and not as garbage. The down flag follows from the type, so the two
// can't disagree.
inline SDL_Event key_event(uint32_t type, uint32_t key, bool repeat = false) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.key.key = key;
    event.key.down = type == SDL_EVENT_KEY_DOWN;
    event.key.repeat = repeat;
    return event;
}
inline SDL_Event key_down(uint32_t key, bool repeat = false) {
    return key_event(SDL_EVENT_KEY_DOWN, key, repeat);
}
inline SDL_Event key_up(uint32_t key) {
    return key_event(SDL_EVENT_KEY_UP, key);
}

inline SDL_Event motion(float x, float y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

inline SDL_Event mouse_button(uint32_t type, uint8_t button, float x, float y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.button.button = button;
    event.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    event.button.x = x;
    event.button.y = y;
    return event;
}
inline SDL_Event mouse_down(uint8_t button, float x, float y) {
    return mouse_button(SDL_EVENT_MOUSE_BUTTON_DOWN, button, x, y);
}
inline SDL_Event mouse_up(uint8_t button, float x, float y) {
    return mouse_button(SDL_EVENT_MOUSE_BUTTON_UP, button, x, y);
}

// Pad events all carry gamepad id 7, so a test that removes the pad they came from must pass 7 to
// device_event.
inline SDL_Event pad_button(uint32_t type, uint8_t button) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.gbutton.which = 7;
    event.gbutton.button = button;
    event.gbutton.down = type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    return event;
}
inline SDL_Event pad_down(uint8_t button) {
    return pad_button(SDL_EVENT_GAMEPAD_BUTTON_DOWN, button);
}
inline SDL_Event pad_up(uint8_t button) {
    return pad_button(SDL_EVENT_GAMEPAD_BUTTON_UP, button);
}

// The value is SDL's raw signed 16-bit reading: 32767 is fully pushed, 0 is at rest.
inline SDL_Event axis_motion(uint8_t axis, int16_t value) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    event.gaxis.which = 7;
    event.gaxis.axis = axis;
    event.gaxis.value = value;
    return event;
}

// For gamepads added or removed; the caller gives the id, unlike the button and axis helpers.
inline SDL_Event device_event(uint32_t type, SDL_JoystickID which) {
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.gdevice.which = which;
    return event;
}

// A loop that never ends would hang the test; no case needs this many passes.
inline constexpr int most_passes = 1000;

// A batch of two events answers true, true, false, and the false is what ends the caller's pass.
// An empty batch, or none at all, answers false at once and still counts as a pass.
inline bool poll(SDL_Event* event) {
    Recorder& r = recorder;
    if (!r.batches.empty() && r.next_in_batch < r.batches.front().size()) {
        *event = r.batches.front()[r.next_in_batch++];
        return true;
    }
    // The finished batch goes only now, on the call that answers false, so the next batch can't
    // run into the same pass.
    if (!r.batches.empty())
        r.batches.pop_front();
    r.next_in_batch = 0;
    // Counts before comparing, so 1000 passes are allowed and the 1001st stops the program.
    if (++r.passes > most_passes) {
        ADD_FAILURE() << "the interface never ended";
        // ADD_FAILURE only records the failure and carries on, so the endless loop has to be
        // broken by ending the process.
        std::abort();
    }
    return false;
}

// A table whose every call succeeds and does nothing but record.
inline void fill_table(VideoState& video) {
    auto& sdl = video.sdl;
    sdl.SDL_PollEvent = poll;
    // Leaves the event as it is, so the coordinates a test gives are already render coordinates.
    sdl.SDL_ConvertEventToRenderCoordinates = [](SDL_Renderer*, SDL_Event*) { return true; };
    sdl.SDL_SetWindowRelativeMouseMode = [](SDL_Window*, bool on) {
        // Only switching relative mode off is counted; switching it on succeeds without a trace.
        if (!on)
            ++recorder.relative_off;
        return true;
    };
    sdl.SDL_ShowCursor = [] {
        ++recorder.cursor_shown;
        return true;
    };
    sdl.SDL_HideCursor = [] {
        ++recorder.cursor_hidden;
        return true;
    };
    sdl.SDL_SetRenderDrawColor = [](SDL_Renderer*, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
        recorder.draw_colour = {r, g, b, a};
        return true;
    };
    sdl.SDL_GetRenderDrawColor = [](SDL_Renderer*, Uint8* r, Uint8* g, Uint8* b, Uint8* a) {
        *r = recorder.draw_colour[0];
        *g = recorder.draw_colour[1];
        *b = recorder.draw_colour[2];
        *a = recorder.draw_colour[3];
        return true;
    };
    sdl.SDL_RenderClear = [](SDL_Renderer*) { return true; };
    sdl.SDL_RenderTexture = [](SDL_Renderer*, SDL_Texture*, const SDL_FRect* source,
                               const SDL_FRect* target) {
        // SDL accepts null for a whole texture or target; such draws are left out, as there is no
        // rectangle to copy.
        if (source && target)
            recorder.texture_draws.push_back({*source, *target});
        return true;
    };
    sdl.SDL_RenderFillRect = [](SDL_Renderer*, const SDL_FRect*) { return true; };
    sdl.SDL_RenderLine = [](SDL_Renderer*, float, float, float, float) { return true; };
    sdl.SDL_RenderPresent = [](SDL_Renderer*) {
        ++recorder.presents;
        return true;
    };
    sdl.SDL_SetRenderDrawBlendMode = [](SDL_Renderer*, SDL_BlendMode) { return true; };
    sdl.SDL_CreateTexture = [](SDL_Renderer*, SDL_PixelFormat, SDL_TextureAccess, int,
                               int) -> SDL_Texture* {
        // A refused texture is not counted in textures_made.
        if (recorder.refuse_textures)
            return nullptr;
        ++recorder.textures_made;
        return reinterpret_cast<SDL_Texture*>(&fake_texture);
    };
    sdl.SDL_UpdateTexture = [](SDL_Texture*, const SDL_Rect*, const void*, int) { return true; };
    sdl.SDL_SetTextureBlendMode = [](SDL_Texture*, SDL_BlendMode) { return true; };
    sdl.SDL_SetTextureScaleMode = [](SDL_Texture*, SDL_ScaleMode) { return true; };
    sdl.SDL_SetTextureColorMod = [](SDL_Texture*, Uint8 r, Uint8 g, Uint8 b) {
        recorder.colour_mod = {r, g, b};
        return true;
    };
    sdl.SDL_OpenGamepad = [](SDL_JoystickID id) -> SDL_Gamepad* {
        // The id is recorded, but null comes back in place of a gamepad handle.
        recorder.opened_gamepads.push_back(id);
        return nullptr;
    };
    sdl.SDL_SetWindowFullscreen = [](SDL_Window*, bool) { return true; };
}

// A renderer-back-end video state on the recording table, with vertical sync so that no pass
// sleeps.
inline std::unique_ptr<VideoState> recording_video() {
    // Drops batches, counts and flags left by an earlier test or case, so anything queued before
    // this call is lost.
    recorder = Recorder{};
    auto video = std::make_unique<VideoState>();
    video->vsync = true;
    fill_table(*video);
    return video;
}

} // namespace fake_sdl
