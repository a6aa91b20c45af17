// Events: every SDL2 event that SDL3 callers handle is repacked into SDL3's 128-byte record, and
// gamepads are named by SDL3-style instance ids.

#include "standin.h"

#include <cstring>
#include <string>

namespace standin {

namespace {

// SDL2 joystick instance ids start at 0, where SDL3's never are 0: ours are SDL2's plus one.
SDL_JoystickID sdl3_joystick_id(sdl2::Sint32 sdl2_instance) {
    return static_cast<SDL_JoystickID>(sdl2_instance) + 1;
}

// The text of the last text-input or drop event, kept until the next poll as SDL3 keeps it.
thread_local std::string event_text;

// SDL2 stamps events with a 32-bit millisecond count that wraps after 49 days; SDL3's stamp is
// 64-bit nanoseconds. The event is recent, so it lies the wrapped distance behind the clock.
Uint64 nanoseconds(sdl2::Api const& sdl2, sdl2::Uint32 milliseconds) {
    Uint64 now = sdl2.GetTicks64();
    auto behind = static_cast<sdl2::Uint32>(static_cast<sdl2::Uint32>(now) - milliseconds);
    Uint64 when = behind <= now ? now - behind : 0;
    return when * 1'000'000;
}

// Fills `out` from `in`; false for an event SDL3 callers cannot be given.
bool translate(sdl2::Api const& sdl2, sdl2::Event& in, SDL_Event& out) {
    std::memset(&out, 0, sizeof out);
    out.common.timestamp = nanoseconds(sdl2, in.key.timestamp);
    switch (in.type) {
    case SDL_EVENT_QUIT:
        out.type = SDL_EVENT_QUIT;
        return true;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        // SDL2's key code is already the unshifted one; the numbering is SDL3's.
        out.key.type = in.type;
        out.key.windowID = in.key.windowID;
        out.key.scancode = static_cast<SDL_Scancode>(in.key.keysym.scancode);
        out.key.key = static_cast<SDL_Keycode>(in.key.keysym.sym);
        out.key.mod = in.key.keysym.mod;
        out.key.down = in.key.state != 0;
        out.key.repeat = in.key.repeat != 0;
        return true;
    case SDL_EVENT_TEXT_INPUT:
        event_text.assign(in.text.text, strnlen(in.text.text, sizeof in.text.text));
        out.text.type = SDL_EVENT_TEXT_INPUT;
        out.text.windowID = in.text.windowID;
        out.text.text = event_text.c_str();
        return true;
    case SDL_EVENT_MOUSE_MOTION:
        out.motion.type = SDL_EVENT_MOUSE_MOTION;
        out.motion.windowID = in.motion.windowID;
        out.motion.which = in.motion.which;
        out.motion.state = in.motion.state;
        out.motion.x = static_cast<float>(in.motion.x);
        out.motion.y = static_cast<float>(in.motion.y);
        out.motion.xrel = static_cast<float>(in.motion.xrel);
        out.motion.yrel = static_cast<float>(in.motion.yrel);
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        out.button.type = in.type;
        out.button.windowID = in.button.windowID;
        out.button.which = in.button.which;
        out.button.button = in.button.button;
        out.button.down = in.button.state != 0;
        out.button.clicks = in.button.clicks;
        out.button.x = static_cast<float>(in.button.x);
        out.button.y = static_cast<float>(in.button.y);
        return true;
    case SDL_EVENT_MOUSE_WHEEL:
        out.wheel.type = SDL_EVENT_MOUSE_WHEEL;
        out.wheel.windowID = in.wheel.windowID;
        out.wheel.which = in.wheel.which;
        out.wheel.x = in.wheel.preciseX;
        out.wheel.y = in.wheel.preciseY;
        out.wheel.direction = in.wheel.direction;
        out.wheel.mouse_x = static_cast<float>(in.wheel.mouseX);
        out.wheel.mouse_y = static_cast<float>(in.wheel.mouseY);
        // SDL2's whole amounts already accumulate the fractional ones.
        out.wheel.integer_x = in.wheel.x;
        out.wheel.integer_y = in.wheel.y;
        return true;
    case SDL_EVENT_GAMEPAD_ADDED: {
        // SDL2 names a device index here; SDL3 an instance id.
        sdl2::Sint32 instance = sdl2.JoystickGetDeviceInstanceID(in.cdevice.which);
        if (instance < 0)
            return false;
        out.gdevice.type = SDL_EVENT_GAMEPAD_ADDED;
        out.gdevice.which = sdl3_joystick_id(instance);
        return true;
    }
    case SDL_EVENT_GAMEPAD_REMOVED:
        out.gdevice.type = SDL_EVENT_GAMEPAD_REMOVED;
        out.gdevice.which = sdl3_joystick_id(in.cdevice.which);
        return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        out.gaxis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        out.gaxis.which = sdl3_joystick_id(in.caxis.which);
        out.gaxis.axis = in.caxis.axis;
        out.gaxis.value = in.caxis.value;
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        out.gbutton.type = in.type;
        out.gbutton.which = sdl3_joystick_id(in.cbutton.which);
        out.gbutton.button = in.cbutton.button;
        out.gbutton.down = in.cbutton.state != 0;
        return true;
    case SDL_EVENT_DROP_FILE:
        // SDL2 gives the caller a copy to free; SDL3 keeps it itself.
        event_text = in.drop.file ? in.drop.file : "";
        if (in.drop.file)
            sdl2.free(in.drop.file);
        out.drop.type = SDL_EVENT_DROP_FILE;
        out.drop.windowID = in.drop.windowID;
        out.drop.data = event_text.c_str();
        return true;
    case sdl2::WINDOWEVENT:
        out.window.windowID = in.window.windowID;
        switch (in.window.event) {
        case sdl2::WINDOWEVENT_RESIZED:
            out.window.type = SDL_EVENT_WINDOW_RESIZED;
            out.window.data1 = in.window.data1;
            out.window.data2 = in.window.data2;
            return true;
        case sdl2::WINDOWEVENT_SIZE_CHANGED: {
            auto* window = sdl2.GetWindowFromID(in.window.windowID);
            if (!window)
                return false;
            out.window.type = SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
            sdl2.GetWindowSizeInPixels(window, &out.window.data1, &out.window.data2);
            return true;
        }
        case sdl2::WINDOWEVENT_CLOSE:
            out.window.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace

} // namespace standin

using namespace standin;

extern "C" {

bool SDL_PollEvent(SDL_Event* event) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // Without a record to fill, SDL3 only says whether an event is waiting.
    if (!event)
        return sdl2->PollEvent(nullptr) != 0;
    sdl2::Event in;
    SDL_Event out;
    while (sdl2->PollEvent(&in)) {
        if (!translate(*sdl2, in, out))
            continue;
        *event = out;
        return true;
    }
    return false;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID instance_id) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    int devices = sdl2->NumJoysticks();
    for (int index = 0; index < devices; ++index) {
        if (sdl3_joystick_id(sdl2->JoystickGetDeviceInstanceID(index)) != instance_id)
            continue;
        auto* gamepad = sdl2->GameControllerOpen(index);
        if (!gamepad) {
            fail_sdl2("SDL_OpenGamepad");
            return nullptr;
        }
        return reinterpret_cast<SDL_Gamepad*>(gamepad);
    }
    fail("Joystick " + std::to_string(instance_id) + " not found");
    return nullptr;
}

void SDL_CloseGamepad(SDL_Gamepad* gamepad) {
    if (!gamepad)
        return;
    if (auto const* sdl2 = sdl2::api())
        sdl2->GameControllerClose(reinterpret_cast<sdl2::GameController*>(gamepad));
}

} // extern "C"
