/*
 * Gives the compiler the memory layouts and call signatures it needs to talk to an SDL3 library
 * found at run time. One macro list of functions produces both the pointer types and the array of
 * names, so a new entry reaches both. A caller looks a name up, casts the address to the matching
 * _fn type and calls through it. Events arrive in the SDL_Event union, whose type says which
 * member to read. The assertions at the end stop the build when a checked size or offset differs
 * from the expected one.
 */
#pragma once

// The part of SDL3's binary interface that the system uses, declared by the project itself: no
// SDL3 header is installed where we build. SDL3 is never linked; every function is looked up by
// name at run time, so this header only gives the types, constants, layouts and the signature of
// each function as a pointer type (SDL_CreateWindow_fn and so on).

#include <cstddef>
#include <cstdint>

using Uint8 = std::uint8_t;
using Sint16 = std::int16_t;
using Uint16 = std::uint16_t;
using Sint32 = std::int32_t;
using Uint32 = std::uint32_t;
using Sint64 = std::int64_t;
using Uint64 = std::uint64_t;

// Opaque handles.
struct SDL_Window;
// Declared without a body, so code can hold a pointer to one but cannot create, copy or look into
// it.
struct SDL_Renderer;
// Belongs to the renderer it was created with and is destroyed along with it, so its pointer must
// not outlive that renderer.
struct SDL_Texture;
// Comes from SDL_OpenGamepad, which takes a device's SDL_JoystickID, and goes back through
// SDL_CloseGamepad.
struct SDL_Gamepad;
// Carries samples from the program to a device: SDL_PutAudioStreamData adds bytes and
// SDL_GetAudioStreamQueued tells how many still wait.
struct SDL_AudioStream;
// Callers use the alias below, which already is the pointer, so a context is passed without a
// star.
struct SDL_GLContextState;
using SDL_GLContext = SDL_GLContextState*;

extern "C" {
using SDL_FunctionPointer = void (*)(void);
}

// Integer types.
using SDL_InitFlags = Uint32;
using SDL_WindowFlags = Uint64;
using SDL_PixelFormat = Uint32;
using SDL_TextureAccess = Uint32;
using SDL_BlendMode = Uint32;
using SDL_ScaleMode = Sint32;
using SDL_RendererLogicalPresentation = Uint32;
using SDL_GLAttr = Uint32;
using SDL_GLProfile = Uint32;
using SDL_MessageBoxFlags = Uint32;
using SDL_Keycode = Uint32;
using SDL_Scancode = Uint32;
using SDL_Keymod = Uint16;
using SDL_DisplayID = Uint32;
using SDL_WindowID = Uint32;
using SDL_JoystickID = Uint32;
using SDL_KeyboardID = Uint32;
using SDL_MouseID = Uint32;
using SDL_MouseButtonFlags = Uint32;
using SDL_MouseWheelDirection = Uint32;
using SDL_AudioDeviceID = Uint32;
using SDL_AudioFormat = Uint32;
using SDL_EventType = Uint32;
using SDL_GamepadAxis = Sint32;
using SDL_GamepadButton = Sint32;

// Structures.
struct SDL_Rect {
    // The top left corner; y grows downwards.
    int x;
    int y;
    // A size, not a right edge: x 10 with w 5 covers columns 10 to 14.
    int w;
    int h;
};

// The rectangle the drawing calls take, with fractions allowed. It has the same size and field
// order as SDL_Rect but cannot stand in for it, since the bits mean different numbers.
struct SDL_FRect {
    float x;
    float y;
    float w;
    float h;
};

// An image in ordinary memory, which the program can read and write directly, unlike a texture.
// The first five fields take 20 bytes and 4 bytes of padding follow, so that the pixels pointer
// starts at 24.
struct SDL_Surface {
    Uint32 flags;
    SDL_PixelFormat format;
    int w;
    int h;
    // Bytes from one row to the next, which can be more than the pixels need. Three RGB24 pixels
    // take 9 bytes, but with a pitch of 12 row 2 starts at byte 24, so step by pitch and not by
    // width.
    int pitch;
    // For a surface made by SDL_CreateSurfaceFrom this is the caller's own memory: it must outlive
    // the surface, and SDL does not free it.
    void* pixels;
    // SDL_DestroySurface lowers this count and frees the surface when nobody holds it any more.
    int refcount;
    // SDL's own field; it is declared so that the struct reaches its full 48 bytes.
    void* reserved;
};

// What SDL_GetCurrentDisplayMode points to. The record stays SDL's, so the caller reads it and
// does not free it. Eight fields of 4 bytes come before the pointer, giving 40 bytes in all.
struct SDL_DisplayMode {
    SDL_DisplayID displayID;
    SDL_PixelFormat format;
    int w;
    int h;
    // Pixels per unit of w and h: a mode 1920 wide with a density of 2.0 has 3840 pixels across.
    float pixel_density;
    // In hertz, and 0 when the rate is not known, so check it before dividing by it.
    float refresh_rate;
    // The exact rate as a fraction, for rates a float only approximates: 60000 over 1001 is about
    // 59.94 Hz.
    int refresh_rate_numerator;
    int refresh_rate_denominator;
    // Private to SDL and present here for the struct's size.
    void* internal;
};

// Describes the samples a program supplies. Signed 16-bit stereo at 48'000 Hz uses 2 times 2 bytes
// a frame, so 192'000 bytes a second.
struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels;
    // Sample frames per second; a frame holds one sample for each channel.
    int freq;
};

// One choice in a file dialog. The dialog may still be open after the call that shows it returns,
// so the array and its texts have to live until the callback has run.
struct SDL_DialogFileFilter {
    const char* name;
    // File extensions without the dot, separated by semicolons, such as "png;jpg"; a lone "*"
    // allows all files.
    const char* pattern;
};

// Events: every record starts with the type and a nanosecond timestamp.
struct SDL_CommonEvent {
    // Sits at offset 0 in each event record, which is what lets code read it before it knows the
    // kind of event.
    Uint32 type;
    // Fills the 4 bytes before the timestamp, which needs an offset that is a multiple of 8.
    Uint32 reserved;
    Uint64 timestamp;
};

// Sent for SDL_EVENT_KEY_DOWN and SDL_EVENT_KEY_UP.
struct SDL_KeyboardEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_KeyboardID which;
    // The key's place on the keyboard, the same whatever the layout; suited to controls that
    // depend on where the fingers are.
    SDL_Scancode scancode;
    // What the key means in the current layout; suited to shortcuts named by a letter.
    SDL_Keycode key;
    // The modifier keys held at the time, as SDL_KMOD bits; test them with a mask, since several
    // can be set at once.
    SDL_Keymod mod;
    // The platform's own code for the key, so its values differ between systems.
    Uint16 raw;
    bool down;
    // True for the key-down events a held key keeps sending. Skip those where one press should act
    // once.
    bool repeat;
};

// Typed text after the layout and any input method have had their say, which key events cannot
// give. One event can carry several characters.
struct SDL_TextInputEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    // UTF-8 in memory that belongs to SDL; copy it to keep it beyond the handling of the event.
    const char* text;
};

struct SDL_MouseMotionEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    // A mask of the buttons held during the move, with button n at bit n - 1: the right button, 3,
    // is bit 0x4.
    SDL_MouseButtonFlags state;
    float x;
    float y;
    // The movement since the last event. In relative mouse mode the pointer stays put, so this is
    // the value to use rather than x.
    float xrel;
    float yrel;
};

struct SDL_MouseButtonEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    // One of the SDL_BUTTON numbers and not a mask, unlike state in the motion event.
    Uint8 button;
    bool down;
    // 1 for a single click and 2 for a double click.
    Uint8 clicks;
    // Fills the byte after clicks, so that x falls on offset 28.
    Uint8 padding;
    float x;
    float y;
};

struct SDL_MouseWheelEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    // Can be a fraction on smooth wheels and touchpads. Positive x is to the right and positive y
    // away from the user.
    float x;
    float y;
    // Tells whether the system flipped the amounts, as with natural scrolling; multiplying x and y
    // by -1 then gives the wheel's physical direction.
    SDL_MouseWheelDirection direction;
    // Where the pointer was in the window; x and y above are taken by the scroll amounts.
    float mouse_x;
    float mouse_y;
    // Whole wheel ticks, accumulated from the fractional amounts.
    Sint32 integer_x;
    // Suits code that moves one item per tick: rounding y itself would lose small amounts that add
    // up to a tick.
    Sint32 integer_y;
};

struct SDL_GamepadDeviceEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    // The instance id of one connection, not a player number. After SDL_EVENT_GAMEPAD_ADDED it can
    // be passed to SDL_OpenGamepad; on removal it tells which pad to close.
    SDL_JoystickID which;
};

struct SDL_GamepadAxisEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
    // Holds an SDL_GamepadAxis number in a single byte, although that type is 4 bytes wide, so
    // convert before comparing with a signed -1.
    Uint8 axis;
    // The three padding bytes bring value to offset 24.
    Uint8 padding1;
    Uint8 padding2;
    Uint8 padding3;
    // Sticks run from -32768 to 32767 and triggers from 0 to 32767. Dividing by 32767 therefore
    // gives slightly less than -1 at one end of a stick.
    Sint16 value;
    Uint16 padding4;
};

struct SDL_GamepadButtonEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_JoystickID which;
    // An SDL_GamepadButton number in one byte.
    Uint8 button;
    // Tells press from release, in agreement with the event's type.
    bool down;
    Uint8 padding1;
    Uint8 padding2;
};

// Something dragged onto a window. The two pointers need 8-byte alignment, so 4 bytes of padding
// stand between y and source.
struct SDL_DropEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    float x;
    float y;
    // The application the drop came from; it can be null.
    const char* source;
    // The file's path for SDL_EVENT_DROP_FILE. SDL owns the memory, so copy the text to keep it.
    const char* data;
};

struct SDL_WindowEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    // The meaning depends on the type: for the two size events data1 is the new width and data2
    // the new height.
    Sint32 data1;
    Sint32 data2;
};

// Has no fields beyond the common ones, because a request to quit concerns the whole program and
// not one window.
struct SDL_QuitEvent {
    SDL_EventType type;
    Uint32 reserved;
    Uint64 timestamp;
};

// Room for one event of whatever kind. Only the member that matches type holds meaningful values,
// so look at type before reading further.
union SDL_Event {
    // Shares offset 0 with the type field of each member, so it is readable whichever record was
    // written.
    Uint32 type;
    SDL_CommonEvent common;
    SDL_WindowEvent window;
    SDL_KeyboardEvent key;
    SDL_TextInputEvent text;
    SDL_MouseMotionEvent motion;
    SDL_MouseButtonEvent button;
    SDL_MouseWheelEvent wheel;
    SDL_GamepadDeviceEvent gdevice;
    SDL_GamepadAxisEvent gaxis;
    SDL_GamepadButtonEvent gbutton;
    SDL_DropEvent drop;
    SDL_QuitEvent quit;
    // Sets the size of the union. SDL_PollEvent writes into the caller's SDL_Event, and a kind of
    // event not declared here can be larger than the ones that are; without the 128 bytes it could
    // write past the end.
    Uint8 padding[128];
};

// Callbacks.
extern "C" {
using SDL_DialogFileCallback = void (*)(void* userdata, const char* const* filelist, int filter);
using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream,
                                         int additional_amount, int total_amount);
}

// Constants.
inline constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x10;
// The flags are single bits and can be joined with | in one call to SDL_Init. Video brings the
// event system with it.
inline constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x20;
inline constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x200;
// Gamepads are built on joysticks, so SDL starts that subsystem too.
inline constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x2000;
inline constexpr SDL_InitFlags SDL_INIT_EVENTS = 0x4000;

inline constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x1;
// Needed at creation for a window that SDL_GL_CreateContext will be given.
inline constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x2;
// Lets a window be prepared before it is seen.
inline constexpr SDL_WindowFlags SDL_WINDOW_HIDDEN = 0x8;
inline constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x20;
// Allows more pixels than window units on dense displays. SDL_GetWindowSize and
// SDL_GetWindowSizeInPixels can then differ, and drawing needs the second.
inline constexpr SDL_WindowFlags SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x2000;

// The SDL_GL names below are the attr argument of SDL_GL_SetAttribute. Set them before the window
// is created, because the window's pixel format is chosen from them.
inline constexpr SDL_GLAttr SDL_GL_RED_SIZE = 0;
inline constexpr SDL_GLAttr SDL_GL_DOUBLEBUFFER = 5;
inline constexpr SDL_GLAttr SDL_GL_DEPTH_SIZE = 6;
// Goes together with the minor version: 3 here and 3 there ask for OpenGL 3.3.
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_MAJOR_VERSION = 17;
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_MINOR_VERSION = 18;
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_FLAGS = 19;
// Takes one of the two profile values below.
inline constexpr SDL_GLAttr SDL_GL_CONTEXT_PROFILE_MASK = 20;
inline constexpr SDL_GLProfile SDL_GL_CONTEXT_PROFILE_CORE = 0x1;
// Keeps the old fixed-function calls, which a core context leaves out.
inline constexpr SDL_GLProfile SDL_GL_CONTEXT_PROFILE_COMPATIBILITY = 0x2;

// Sets the kind of message box, and with it the icon where the system shows one.
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_ERROR = 0x10;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_WARNING = 0x20;
inline constexpr SDL_MessageBoxFlags SDL_MESSAGEBOX_INFORMATION = 0x40;

// The name lists the channels from the highest bits down, so a pixel reads 0xAABBGGRR. On a
// little-endian machine the bytes in memory are then R, G, B, A.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ABGR8888 = 0x16762004;
// Reads 0xAARRGGBB, which lies in little-endian memory as B, G, R, A.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ARGB8888 = 0x16362004;
// Laid out like ARGB8888, but the top byte is ignored and the pixel is opaque.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_XRGB8888 = 0x16161804;
// Two bytes a pixel with 5, 6 and 5 bits, red at the top: full green is 0x07E0.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGB565 = 0x15151002;
// Three single bytes in the order R, G, B, so the machine's byte order makes no difference.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGB24 = 0x17101803;
// Bytes R, G, B, A in memory, which on a little-endian machine is ABGR8888.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGBA32 = 0x16762004;

// For pixels that seldom change; SDL_UpdateTexture can still replace them.
inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_STATIC = 0;
// For pixels that change often, such as a picture renewed each frame.
inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_STREAMING = 1;
inline constexpr SDL_TextureAccess SDL_TEXTUREACCESS_TARGET = 2;

// Drawing coordinates are then output pixels, with no fixed logical size.
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_DISABLED = 0;
// Fills the output and distorts the picture when the proportions differ.
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_STRETCH = 1;
// Keeps the proportions and adds bars: 320 by 240 in 1920 by 1080 is scaled by 4.5 to 1440 by
// 1080, with 240 columns free on each side.
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_LETTERBOX = 2;
// Scales by the larger factor and cuts off the rest: the same picture grows by 6 to 1920 by 1440,
// and 360 rows are lost.
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_OVERSCAN = 3;
// Uses whole factors so that pixels stay equally large: the same picture grows by 4 to 1280 by
// 960.
inline constexpr SDL_RendererLogicalPresentation SDL_LOGICAL_PRESENTATION_INTEGER_SCALE = 4;

// The source replaces the target and its alpha is not used for mixing.
inline constexpr SDL_BlendMode SDL_BLENDMODE_NONE = 0;
// Mixes by source alpha: at 0.25 the result is a quarter source and three quarters target.
inline constexpr SDL_BlendMode SDL_BLENDMODE_BLEND = 1;
inline constexpr SDL_BlendMode SDL_BLENDMODE_ADD = 2;
// Multiplies the colours, so white leaves the target as it is and black makes it black.
inline constexpr SDL_BlendMode SDL_BLENDMODE_MOD = 4;
inline constexpr SDL_BlendMode SDL_BLENDMODE_MUL = 8;
// For sources whose colour is already multiplied by alpha; using plain blending on those would
// apply alpha twice and darken the edges.
inline constexpr SDL_BlendMode SDL_BLENDMODE_BLEND_PREMULTIPLIED = 0x10;
inline constexpr SDL_BlendMode SDL_BLENDMODE_ADD_PREMULTIPLIED = 0x20;

// Takes the closest pixel and keeps hard edges, where linear scaling mixes neighbours and looks
// softer.
inline constexpr SDL_ScaleMode SDL_SCALEMODE_NEAREST = 0;
inline constexpr SDL_ScaleMode SDL_SCALEMODE_LINEAR = 1;

// Signed 16-bit samples, low byte first.
inline constexpr SDL_AudioFormat SDL_AUDIO_S16 = 0x8010;
// Samples as 32-bit floats, with full volume at -1.0 and 1.0.
inline constexpr SDL_AudioFormat SDL_AUDIO_F32 = 0x8120;
// Stands for whichever playback device is the default rather than for one particular device.
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFF;

inline constexpr SDL_EventType SDL_EVENT_QUIT = 0x100;
// Reports window units, while the event below reports pixels. Buffers sized in pixels should
// follow the second, which can also change when the window moves to a display of another density.
inline constexpr SDL_EventType SDL_EVENT_WINDOW_RESIZED = 0x206;
inline constexpr SDL_EventType SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED = 0x207;
// Only a request: the window stays open until the program destroys it.
inline constexpr SDL_EventType SDL_EVENT_WINDOW_CLOSE_REQUESTED = 0x210;
inline constexpr SDL_EventType SDL_EVENT_KEY_DOWN = 0x300;
inline constexpr SDL_EventType SDL_EVENT_KEY_UP = 0x301;
inline constexpr SDL_EventType SDL_EVENT_TEXT_INPUT = 0x303;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_MOTION = 0x400;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_BUTTON_DOWN = 0x401;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_BUTTON_UP = 0x402;
inline constexpr SDL_EventType SDL_EVENT_MOUSE_WHEEL = 0x403;
inline constexpr SDL_EventType SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650;
inline constexpr SDL_EventType SDL_EVENT_GAMEPAD_BUTTON_DOWN = 0x651;
inline constexpr SDL_EventType SDL_EVENT_GAMEPAD_BUTTON_UP = 0x652;
inline constexpr SDL_EventType SDL_EVENT_GAMEPAD_ADDED = 0x653;
inline constexpr SDL_EventType SDL_EVENT_GAMEPAD_REMOVED = 0x654;
// Comes once for each file, so dropping three files gives three events.
inline constexpr SDL_EventType SDL_EVENT_DROP_FILE = 0x1000;

// Button numbers start at 1, so the bit in a motion event's state is 1 shifted left by the number
// minus 1.
inline constexpr Uint8 SDL_BUTTON_LEFT = 1;
inline constexpr Uint8 SDL_BUTTON_MIDDLE = 2;
inline constexpr Uint8 SDL_BUTTON_RIGHT = 3;

inline constexpr SDL_GamepadAxis SDL_GAMEPAD_AXIS_LEFTX = 0;
// Positive values point down, so pushing the stick up gives negative ones.
inline constexpr SDL_GamepadAxis SDL_GAMEPAD_AXIS_LEFTY = 1;
inline constexpr SDL_GamepadAxis SDL_GAMEPAD_AXIS_RIGHTX = 2;
inline constexpr SDL_GamepadAxis SDL_GAMEPAD_AXIS_RIGHTY = 3;
// Rests at 0 and not in the middle of its range, so it needs no centring as a stick does.
inline constexpr SDL_GamepadAxis SDL_GAMEPAD_AXIS_LEFT_TRIGGER = 4;
inline constexpr SDL_GamepadAxis SDL_GAMEPAD_AXIS_RIGHT_TRIGGER = 5;

// The four face buttons are named by position, because the letters printed on them differ between
// controllers.
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_SOUTH = 0;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_EAST = 1;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_WEST = 2;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_NORTH = 3;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_BACK = 4;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_GUIDE = 5;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_START = 6;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_LEFT_STICK = 7;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_RIGHT_STICK = 8;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_LEFT_SHOULDER = 9;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER = 10;
// The directions are separate buttons, so a diagonal shows as two of them held at once.
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_UP = 11;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_DOWN = 12;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_LEFT = 13;
inline constexpr SDL_GamepadButton SDL_GAMEPAD_BUTTON_DPAD_RIGHT = 14;

// Marks keys that have no character code: their keycode is the scancode with this bit set. F1 has
// scancode 58, or 0x3A, which gives 0x4000003A.
inline constexpr SDL_Keycode SDLK_SCANCODE_MASK = 0x40000000;
inline constexpr SDL_Keycode SDLK_BACKSPACE = 0x08;
inline constexpr SDL_Keycode SDLK_TAB = 0x09;
inline constexpr SDL_Keycode SDLK_RETURN = 0x0D;
inline constexpr SDL_Keycode SDLK_ESCAPE = 0x1B;
inline constexpr SDL_Keycode SDLK_SPACE = 0x20;
// Digits use their character codes in order, so a key from SDLK_0 to SDLK_9 minus SDLK_0 is the
// digit's value.
inline constexpr SDL_Keycode SDLK_0 = 0x30;
inline constexpr SDL_Keycode SDLK_9 = 0x39;
// Letters use the lower-case codes even when shift is held; shift is seen in the event's mod. The
// range up to SDLK_Z has no gaps, so 0x64 minus SDLK_A is 3, the letter D.
inline constexpr SDL_Keycode SDLK_A = 0x61;
inline constexpr SDL_Keycode SDLK_Z = 0x7A;
// Has a character code of its own and so lacks the scancode bit, unlike insert and the arrow keys.
inline constexpr SDL_Keycode SDLK_DELETE = 0x7F;
// F1 to F10 follow one another, so SDLK_F1 plus 4 is F5.
inline constexpr SDL_Keycode SDLK_F1 = 0x4000003A;
inline constexpr SDL_Keycode SDLK_F10 = 0x40000043;
inline constexpr SDL_Keycode SDLK_F11 = 0x40000044;
inline constexpr SDL_Keycode SDLK_F12 = 0x40000045;
inline constexpr SDL_Keycode SDLK_INSERT = 0x40000049;
inline constexpr SDL_Keycode SDLK_HOME = 0x4000004A;
inline constexpr SDL_Keycode SDLK_PAGEUP = 0x4000004B;
inline constexpr SDL_Keycode SDLK_END = 0x4000004D;
inline constexpr SDL_Keycode SDLK_PAGEDOWN = 0x4000004E;
inline constexpr SDL_Keycode SDLK_RIGHT = 0x4000004F;
inline constexpr SDL_Keycode SDLK_LEFT = 0x40000050;
inline constexpr SDL_Keycode SDLK_DOWN = 0x40000051;
inline constexpr SDL_Keycode SDLK_UP = 0x40000052;
// Separate from SDLK_RETURN, so code that accepts either key has to test both.
inline constexpr SDL_Keycode SDLK_KP_ENTER = 0x40000058;
// The modifier keys as keys in their own right, for their own press and release events; the
// SDL_KMOD bits tell whether they are held during another event.
inline constexpr SDL_Keycode SDLK_LCTRL = 0x400000E0;
inline constexpr SDL_Keycode SDLK_LSHIFT = 0x400000E1;
inline constexpr SDL_Keycode SDLK_LALT = 0x400000E2;
inline constexpr SDL_Keycode SDLK_RCTRL = 0x400000E4;
inline constexpr SDL_Keycode SDLK_RSHIFT = 0x400000E5;
inline constexpr SDL_Keycode SDLK_RALT = 0x400000E6;

// Letters run on from here without gaps, A to Z being 4 to 29.
inline constexpr SDL_Scancode SDL_SCANCODE_A = 4;
// Here 1 to 9 take 30 to 38 and 0 comes last at 39, just before return. Keycodes put 0 first, so
// the same arithmetic does not serve both.
inline constexpr SDL_Scancode SDL_SCANCODE_1 = 30;
inline constexpr SDL_Scancode SDL_SCANCODE_RETURN = 40;
inline constexpr SDL_Scancode SDL_SCANCODE_ESCAPE = 41;
inline constexpr SDL_Scancode SDL_SCANCODE_F1 = 58;
inline constexpr SDL_Scancode SDL_SCANCODE_F10 = 67;
inline constexpr SDL_Scancode SDL_SCANCODE_F11 = 68;
// The extra key beside the left shift on many European keyboards, which US keyboards lack.
inline constexpr SDL_Scancode SDL_SCANCODE_NONUSBACKSLASH = 100;
// The first of eight modifier keys; the range ends at SDL_SCANCODE_RGUI, so two comparisons
// recognise them.
inline constexpr SDL_Scancode SDL_SCANCODE_LCTRL = 224;
inline constexpr SDL_Scancode SDL_SCANCODE_RGUI = 231;

// Left and right have a bit each. To accept either shift key test against both bits, 0x0003, for a
// result other than 0.
inline constexpr SDL_Keymod SDL_KMOD_LSHIFT = 0x0001;
inline constexpr SDL_Keymod SDL_KMOD_RSHIFT = 0x0002;
inline constexpr SDL_Keymod SDL_KMOD_LCTRL = 0x0040;
inline constexpr SDL_Keymod SDL_KMOD_LALT = 0x0100;

// Every function the system looks up: X(name, result, (parameters)). Callers and the stand-in
// library expand it; the loader tests walk it to check that a library exports every name.
#define RECOMP_SDL3_FUNCTIONS(X)                                                                   \
    X(SDL_CloseGamepad, void, (SDL_Gamepad * gamepad))                                             \
    X(SDL_ConvertEventToRenderCoordinates, bool, (SDL_Renderer * renderer, SDL_Event * event))     \
    X(SDL_ConvertSurface, SDL_Surface*, (SDL_Surface * surface, SDL_PixelFormat format))           \
    X(SDL_CreateRenderer, SDL_Renderer*, (SDL_Window * window, const char* name))                  \
    X(SDL_CreateSoftwareRenderer, SDL_Renderer*, (SDL_Surface * surface))                          \
    X(SDL_CreateSurface, SDL_Surface*, (int width, int height, SDL_PixelFormat format))            \
    X(SDL_CreateSurfaceFrom, SDL_Surface*,                                                         \
      (int width, int height, SDL_PixelFormat format, void* pixels, int pitch))                    \
    X(SDL_CreateTexture, SDL_Texture*,                                                             \
      (SDL_Renderer * renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h))   \
    X(SDL_CreateWindow, SDL_Window*, (const char* title, int w, int h, SDL_WindowFlags flags))     \
    X(SDL_Delay, void, (Uint32 ms))                                                                \
    X(SDL_DestroyAudioStream, void, (SDL_AudioStream * stream))                                    \
    X(SDL_DestroyRenderer, void, (SDL_Renderer * renderer))                                        \
    X(SDL_DestroySurface, void, (SDL_Surface * surface))                                           \
    X(SDL_DestroyTexture, void, (SDL_Texture * texture))                                           \
    X(SDL_DestroyWindow, void, (SDL_Window * window))                                              \
    X(SDL_FlushRenderer, bool, (SDL_Renderer * renderer))                                          \
    X(SDL_GL_CreateContext, SDL_GLContext, (SDL_Window * window))                                  \
    X(SDL_GL_DestroyContext, bool, (SDL_GLContext context))                                        \
    X(SDL_GL_GetProcAddress, SDL_FunctionPointer, (const char* proc))                              \
    X(SDL_GL_SetAttribute, bool, (SDL_GLAttr attr, int value))                                     \
    X(SDL_GL_SetSwapInterval, bool, (int interval))                                                \
    X(SDL_GL_SwapWindow, bool, (SDL_Window * window))                                              \
    X(SDL_GetAudioStreamQueued, int, (SDL_AudioStream * stream))                                   \
    X(SDL_GetCurrentDisplayMode, const SDL_DisplayMode*, (SDL_DisplayID displayID))                \
    X(SDL_GetDisplayForWindow, SDL_DisplayID, (SDL_Window * window))                               \
    X(SDL_GetDisplayUsableBounds, bool, (SDL_DisplayID displayID, SDL_Rect * rect))                \
    X(SDL_GetDisplays, SDL_DisplayID*, (int* count))                                               \
    X(SDL_GetError, const char*, (void))                                                           \
    X(SDL_GetKeyName, const char*, (SDL_Keycode key))                                              \
    X(SDL_GetPrefPath, char*, (const char* org, const char* app))                                  \
    X(SDL_GetPrimaryDisplay, SDL_DisplayID, (void))                                                \
    X(SDL_GetRenderDrawColor, bool,                                                                \
      (SDL_Renderer * renderer, Uint8 * r, Uint8 * g, Uint8 * b, Uint8 * a))                       \
    X(SDL_GetTicks, Uint64, (void))                                                                \
    X(SDL_GetWindowID, SDL_WindowID, (SDL_Window * window))                                        \
    X(SDL_GetWindowSize, bool, (SDL_Window * window, int* w, int* h))                              \
    X(SDL_GetWindowSizeInPixels, bool, (SDL_Window * window, int* w, int* h))                      \
    X(SDL_HideCursor, bool, (void))                                                                \
    X(SDL_Init, bool, (SDL_InitFlags flags))                                                       \
    X(SDL_InitSubSystem, bool, (SDL_InitFlags flags))                                              \
    X(SDL_OpenAudioDeviceStream, SDL_AudioStream*,                                                 \
      (SDL_AudioDeviceID devid, const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback,       \
       void* userdata))                                                                            \
    X(SDL_OpenGamepad, SDL_Gamepad*, (SDL_JoystickID instance_id))                                 \
    X(SDL_PollEvent, bool, (SDL_Event * event))                                                    \
    X(SDL_PutAudioStreamData, bool, (SDL_AudioStream * stream, const void* buf, int len))          \
    X(SDL_Quit, void, (void))                                                                      \
    X(SDL_QuitSubSystem, void, (SDL_InitFlags flags))                                              \
    X(SDL_RenderClear, bool, (SDL_Renderer * renderer))                                            \
    X(SDL_RenderCoordinatesToWindow, bool,                                                         \
      (SDL_Renderer * renderer, float x, float y, float* window_x, float* window_y))               \
    X(SDL_RenderDebugText, bool, (SDL_Renderer * renderer, float x, float y, const char* str))     \
    X(SDL_RenderFillRect, bool, (SDL_Renderer * renderer, const SDL_FRect* rect))                  \
    X(SDL_RenderLine, bool, (SDL_Renderer * renderer, float x1, float y1, float x2, float y2))     \
    X(SDL_RenderPresent, bool, (SDL_Renderer * renderer))                                          \
    X(SDL_RenderReadPixels, SDL_Surface*, (SDL_Renderer * renderer, const SDL_Rect* rect))         \
    X(SDL_RenderRect, bool, (SDL_Renderer * renderer, const SDL_FRect* rect))                      \
    X(SDL_RenderTexture, bool,                                                                     \
      (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_FRect* srcrect,                   \
       const SDL_FRect* dstrect))                                                                  \
    X(SDL_ResumeAudioStreamDevice, bool, (SDL_AudioStream * stream))                               \
    X(SDL_SetHint, bool, (const char* name, const char* value))                                    \
    X(SDL_SetRenderDrawBlendMode, bool, (SDL_Renderer * renderer, SDL_BlendMode blendMode))        \
    X(SDL_SetRenderDrawColor, bool, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)) \
    X(SDL_SetRenderLogicalPresentation, bool,                                                      \
      (SDL_Renderer * renderer, int w, int h, SDL_RendererLogicalPresentation mode))               \
    X(SDL_SetRenderScale, bool, (SDL_Renderer * renderer, float scaleX, float scaleY))             \
    X(SDL_SetRenderVSync, bool, (SDL_Renderer * renderer, int vsync))                              \
    X(SDL_SetTextureBlendMode, bool, (SDL_Texture * texture, SDL_BlendMode blendMode))             \
    X(SDL_SetTextureColorMod, bool, (SDL_Texture * texture, Uint8 r, Uint8 g, Uint8 b))            \
    X(SDL_SetTextureScaleMode, bool, (SDL_Texture * texture, SDL_ScaleMode scaleMode))             \
    X(SDL_SetWindowFullscreen, bool, (SDL_Window * window, bool fullscreen))                       \
    X(SDL_SetWindowIcon, bool, (SDL_Window * window, SDL_Surface * icon))                          \
    X(SDL_SetWindowRelativeMouseMode, bool, (SDL_Window * window, bool enabled))                   \
    X(SDL_ShowCursor, bool, (void))                                                                \
    X(SDL_ShowOpenFileDialog, void,                                                                \
      (SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,                        \
       const SDL_DialogFileFilter* filters, int nfilters, const char* default_location,            \
       bool allow_many))                                                                           \
    X(SDL_ShowOpenFolderDialog, void,                                                              \
      (SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,                        \
       const char* default_location, bool allow_many))                                             \
    X(SDL_ShowSimpleMessageBox, bool,                                                              \
      (SDL_MessageBoxFlags flags, const char* title, const char* message, SDL_Window* window))     \
    X(SDL_UpdateTexture, bool,                                                                     \
      (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch))                \
    X(SDL_WarpMouseInWindow, void, (SDL_Window * window, float x, float y))                        \
    X(SDL_free, void, (void* mem))

// One pointer type per function, named after it: SDL_CreateWindow_fn and so on.
extern "C" {
// The parameters arrive with their parentheses, so their commas do not split the macro's
// arguments. The entry for SDL_Delay becomes using SDL_Delay_fn = void(*)(Uint32 ms).
#define RECOMP_SDL3_POINTER_TYPE(name, result, parameters) using name##_fn = result(*) parameters;
// Expanded within extern "C" so that the pointer types have the linkage of the library's C
// functions.
RECOMP_SDL3_FUNCTIONS(RECOMP_SDL3_POINTER_TYPE)
#undef RECOMP_SDL3_POINTER_TYPE
}

namespace recomp::sdl3 {

// The name of every function in RECOMP_SDL3_FUNCTIONS, in its order.
inline constexpr char const* function_names[] = {
#define RECOMP_SDL3_FUNCTION_NAME(name, result, parameters) #name,
    RECOMP_SDL3_FUNCTIONS(RECOMP_SDL3_FUNCTION_NAME)
#undef RECOMP_SDL3_FUNCTION_NAME
};

} // namespace recomp::sdl3

// The sizes and layouts that the library's binary interface fixes.
static_assert(sizeof(bool) == 1);
// The offsets below count on pointers of 8 bytes, so a 32-bit build stops here.
static_assert(sizeof(void*) == 8);
// Window flags are 64 bits wide, unlike SDL_InitFlags; a narrower type would give SDL_CreateWindow
// a different signature.
static_assert(sizeof(SDL_WindowFlags) == 8);
static_assert(sizeof(SDL_Keycode) == 4);
static_assert(sizeof(SDL_Scancode) == 4);
// Keeps mod and raw together in the 4 bytes from offset 32, with down right after them at 36.
static_assert(sizeof(SDL_Keymod) == 2);
static_assert(sizeof(SDL_JoystickID) == 4);
static_assert(sizeof(SDL_DisplayID) == 4);
static_assert(sizeof(SDL_InitFlags) == 4);
static_assert(sizeof(SDL_GLAttr) == 4);

// Checks the size as well as the offset, since a field of the wrong width can still start at the
// right place. The type and field names are joined into the message, as in "SDL_Surface.pitch", so
// a failed build says which one moved.
#define RECOMP_SDL3_FIELD(type, field, offset, size)                                               \
    static_assert(offsetof(type, field) == (offset) && sizeof(type::field) == (size),              \
                  #type "." #field)

// The caller supplies this memory and the library fills it, so both sides have to agree on the
// full size.
static_assert(sizeof(SDL_Event) == 128);
RECOMP_SDL3_FIELD(SDL_CommonEvent, type, 0, 4);
RECOMP_SDL3_FIELD(SDL_CommonEvent, timestamp, 8, 8);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, type, 0, 4);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, timestamp, 8, 8);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, windowID, 16, 4);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, which, 20, 4);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, scancode, 24, 4);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, key, 28, 4);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, mod, 32, 2);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, raw, 34, 2);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, down, 36, 1);
RECOMP_SDL3_FIELD(SDL_KeyboardEvent, repeat, 37, 1);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, windowID, 16, 4);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, which, 20, 4);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, state, 24, 4);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, x, 28, 4);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, y, 32, 4);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, xrel, 36, 4);
RECOMP_SDL3_FIELD(SDL_MouseMotionEvent, yrel, 40, 4);
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, windowID, 16, 4);
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, which, 20, 4);
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, button, 24, 1);
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, down, 25, 1);
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, clicks, 26, 1);
// Holds only with the padding byte after clicks; floats could not start at 27.
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, x, 28, 4);
RECOMP_SDL3_FIELD(SDL_MouseButtonEvent, y, 32, 4);
RECOMP_SDL3_FIELD(SDL_GamepadAxisEvent, which, 16, 4);
RECOMP_SDL3_FIELD(SDL_GamepadAxisEvent, axis, 20, 1);
// Depends on the three padding bytes after axis; without them value would start at 22.
RECOMP_SDL3_FIELD(SDL_GamepadAxisEvent, value, 24, 2);
RECOMP_SDL3_FIELD(SDL_GamepadButtonEvent, which, 16, 4);
RECOMP_SDL3_FIELD(SDL_GamepadButtonEvent, button, 20, 1);
RECOMP_SDL3_FIELD(SDL_GamepadButtonEvent, down, 21, 1);
RECOMP_SDL3_FIELD(SDL_GamepadDeviceEvent, which, 16, 4);
RECOMP_SDL3_FIELD(SDL_DropEvent, windowID, 16, 4);
RECOMP_SDL3_FIELD(SDL_DropEvent, x, 20, 4);
RECOMP_SDL3_FIELD(SDL_DropEvent, y, 24, 4);
// y ends at 28, and the pointer moves up to the next multiple of 8.
RECOMP_SDL3_FIELD(SDL_DropEvent, source, 32, 8);
RECOMP_SDL3_FIELD(SDL_DropEvent, data, 40, 8);
RECOMP_SDL3_FIELD(SDL_WindowEvent, windowID, 16, 4);
RECOMP_SDL3_FIELD(SDL_WindowEvent, data1, 20, 4);
RECOMP_SDL3_FIELD(SDL_WindowEvent, data2, 24, 4);
RECOMP_SDL3_FIELD(SDL_TextInputEvent, windowID, 16, 4);
// windowID ends at 20, so 4 bytes of padding come before this pointer.
RECOMP_SDL3_FIELD(SDL_TextInputEvent, text, 24, 8);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, windowID, 16, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, which, 20, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, x, 24, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, y, 28, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, direction, 32, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, mouse_x, 36, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, mouse_y, 40, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, integer_x, 44, 4);
RECOMP_SDL3_FIELD(SDL_MouseWheelEvent, integer_y, 48, 4);
// The last field ends at 52; the 8-byte timestamp's alignment rounds the size up to 56.
static_assert(sizeof(SDL_MouseWheelEvent) == 56);

// Surfaces are made by SDL and read here through a pointer, so a wrong offset would give wrong
// values without an error.
static_assert(sizeof(SDL_Surface) == 48);
RECOMP_SDL3_FIELD(SDL_Surface, flags, 0, 4);
RECOMP_SDL3_FIELD(SDL_Surface, format, 4, 4);
RECOMP_SDL3_FIELD(SDL_Surface, w, 8, 4);
RECOMP_SDL3_FIELD(SDL_Surface, h, 12, 4);
RECOMP_SDL3_FIELD(SDL_Surface, pitch, 16, 4);
// 4 bytes of padding after pitch put the pointer here.
RECOMP_SDL3_FIELD(SDL_Surface, pixels, 24, 8);
RECOMP_SDL3_FIELD(SDL_Surface, refcount, 32, 4);

static_assert(sizeof(SDL_Rect) == 16);
static_assert(sizeof(SDL_FRect) == 16);
// Checking x and w is enough: with four floats in 16 bytes, y and h have one place left each.
RECOMP_SDL3_FIELD(SDL_FRect, x, 0, 4);
RECOMP_SDL3_FIELD(SDL_FRect, w, 8, 4);

// Eight fields of 4 bytes and one pointer, with no padding between them.
static_assert(sizeof(SDL_DisplayMode) == 40);
RECOMP_SDL3_FIELD(SDL_DisplayMode, displayID, 0, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, format, 4, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, w, 8, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, h, 12, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, pixel_density, 16, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, refresh_rate, 20, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, refresh_rate_numerator, 24, 4);
RECOMP_SDL3_FIELD(SDL_DisplayMode, refresh_rate_denominator, 28, 4);

// Three fields of 4 bytes, which SDL_OpenAudioDeviceStream reads through a pointer.
static_assert(sizeof(SDL_AudioSpec) == 12);
RECOMP_SDL3_FIELD(SDL_AudioSpec, format, 0, 4);
RECOMP_SDL3_FIELD(SDL_AudioSpec, channels, 4, 4);
RECOMP_SDL3_FIELD(SDL_AudioSpec, freq, 8, 4);

// Filters are passed as an array, so the size is also the step from one to the next.
static_assert(sizeof(SDL_DialogFileFilter) == 16);
RECOMP_SDL3_FIELD(SDL_DialogFileFilter, name, 0, 8);
RECOMP_SDL3_FIELD(SDL_DialogFileFilter, pattern, 8, 8);

#undef RECOMP_SDL3_FIELD
