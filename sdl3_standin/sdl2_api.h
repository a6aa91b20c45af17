/*
 * Describes just enough of SDL2 for the rest of the library to call it without including its
 * headers. The structs copy SDL2's memory layout field by field, so a pointer to one can be passed
 * straight to an SDL2 function or read back from it. One macro list names the functions, and
 * expanding it inside Api makes a table of typed pointers. Callers ask api() for that table, test
 * it once for null and then call through its members. A change to a struct or number here has to
 * agree with SDL2's binary interface, not just with the code that uses it.
 */
#pragma once

// The few SDL2 types and functions the stand-in uses, described privately. SDL2 exports the same
// names as the SDL3 functions this library defines, so SDL2 is never linked and its headers never
// meet the SDL3 declarations: it is opened with RTLD_LOCAL and reached only through dlsym on that
// handle. sdl2_layout_check.cpp compares these layouts with SDL2's own headers at build time.

#include <cstddef>
#include <cstdint>

namespace standin::sdl2 {

using Uint8 = std::uint8_t;
using Sint16 = std::int16_t;
using Uint16 = std::uint16_t;
using Sint32 = std::int32_t;
using Uint32 = std::uint32_t;
using Uint64 = std::uint64_t;

// These four stay incomplete on purpose: the code only passes their pointers back to SDL2, and the
// compiler refuses any attempt to look inside or take their size.
struct Window;
struct Renderer;
struct Texture;
struct GameController;
using GLContext = void*;
using AudioDeviceID = Uint32;

// Whole-number rectangle, used for display bounds, clip areas and the source part of a texture
// copy.
struct Rect {
    int x, y, w, h;
};

// Float rectangle for the SDL2 render calls whose names end in F, which take fractional positions.
struct FRect {
    float x, y, w, h;
};

// Only the first field of SDL2's much longer struct is described. Reach it through the pointer in
// a Surface that SDL2 made; never create, copy or measure one, since sizeof is too small here.
struct PixelFormat {
    Uint32 format;
};

// The whole struct is mirrored, including fields that serve only to keep later ones in place. SDL2
// allocates these objects and FreeSurface gives them back, so they are handled by pointer and not
// built by hand.
struct Surface {
    Uint32 flags;
    PixelFormat* format;
    int w, h;
    // Bytes from one row to the next, which can exceed the width times the pixel size. SDL2 rounds
    // the rows it allocates up to 4 bytes: 3 pixels of 3 bytes need 9, but the pitch is 12. Step
    // through rows by pitch.
    int pitch;
    void* pixels;
    void* userdata;
    int locked;
    void* list_blitmap;
    Rect clip_rect;
    void* map;
    int refcount;
};

// SDL2 fills this through GetCurrentDisplayMode. The refresh rate is a whole number of hertz, and
// 0 means that it is unknown.
struct DisplayMode {
    Uint32 format;
    int w, h;
    int refresh_rate;
    void* driverdata;
};

using AudioCallback = void (*)(void* userdata, Uint8* stream, int len);

// Passed to OpenAudioDevice twice, once as the wanted format and once to receive the format
// obtained. With a null callback SDL2 plays what QueueAudio supplies; with a callback set, SDL2
// asks for data itself and QueueAudio fails.
struct AudioSpec {
    int freq;
    Uint16 format;
    Uint8 channels;
    Uint8 silence;
    Uint16 samples;
    // Named so that size keeps its place: the two Uint16 fields before it and the two Uint8 fields
    // fill the bytes up to offset 12 together with this one.
    Uint16 padding;
    Uint32 size;
    AudioCallback callback;
    void* userdata;
};

// The array of 16 is part of the layout. Only the first num_texture_formats entries mean anything,
// and a shorter array would move both size limits.
struct RendererInfo {
    const char* name;
    Uint32 flags;
    Uint32 num_texture_formats;
    Uint32 texture_formats[16];
    int max_texture_width;
    int max_texture_height;
};

// SDL2 declares scancode as an enum; a 32-bit integer takes the same room. After mod the compiler
// leaves two bytes unused so that the last field starts on a multiple of 4.
struct Keysym {
    Sint32 scancode;
    Sint32 sym;
    Uint16 mod;
    Uint32 unused;
};

// Three 32-bit fields end at offset 12 and the four single bytes end at 16, where keysym starts.
// The padding names spell out bytes that SDL2 has there too.
struct KeyboardEvent {
    Uint32 type, timestamp, windowID;
    Uint8 state, repeat, padding2, padding3;
    Keysym keysym;
};

// The text lies inside the event as null-terminated UTF-8, so it lasts only as long as the event
// does; copy it to keep it.
struct TextInputEvent {
    Uint32 type, timestamp, windowID;
    char text[32];
};

// Positions and movements are whole numbers here, while SDL3's mouse events carry floats, so the
// two structs can't be copied onto each other.
struct MouseMotionEvent {
    Uint32 type, timestamp, windowID, which, state;
    Sint32 x, y, xrel, yrel;
};

// The single bytes fill offsets 16 to 19, which puts x at 20. clicks is 1 for a single click and 2
// for a double click.
struct MouseButtonEvent {
    Uint32 type, timestamp, windowID, which;
    Uint8 button, state, clicks, padding1;
    Sint32 x, y;
};

// x and y count whole wheel steps, while preciseX and preciseY keep the fractions. A small
// movement can therefore show in the precise pair while x and y are still 0.
struct MouseWheelEvent {
    Uint32 type, timestamp, windowID, which;
    Sint32 x, y;
    Uint32 direction;
    float preciseX, preciseY;
    Sint32 mouseX, mouseY;
};

// SDL2 sends every window change under the one type WINDOWEVENT, and the event byte says which
// change it was. The meaning of data1 and data2 depends on that byte; for the two size events they
// are width and height.
struct WindowEvent {
    Uint32 type, timestamp, windowID;
    Uint8 event, padding1, padding2, padding3;
    Sint32 data1, data2;
};

// For an added controller, which is a device index, the number GameControllerOpen takes. For a
// removed one it is an instance id instead. JoystickGetDeviceInstanceID turns the first kind into
// the second while the device is present.
struct ControllerDeviceEvent {
    Uint32 type, timestamp;
    Sint32 which;
};

// which is an instance id here. value runs from -32768 to 32767, so negating the lowest value
// doesn't fit in 16 bits.
struct ControllerAxisEvent {
    Uint32 type, timestamp;
    Sint32 which;
    Uint8 axis, padding1, padding2, padding3;
    Sint16 value;
    Uint16 padding4;
};

struct ControllerButtonEvent {
    Uint32 type, timestamp;
    Sint32 which;
    Uint8 button, state, padding1, padding2;
};

// The pointer needs 8-byte alignment on 64-bit systems, which the two fields before it provide.
// SDL2 allocates the file text and leaves it to the receiver to free with SDL2's own free.
struct DropEvent {
    Uint32 type, timestamp;
    char* file;
    Uint32 windowID;
};

// Each member begins with the same 32-bit type, so type can be read first to decide which member
// holds the event. Reading another member gives unrelated bytes.
union Event {
    Uint32 type;
    KeyboardEvent key;
    TextInputEvent text;
    MouseMotionEvent motion;
    MouseButtonEvent button;
    MouseWheelEvent wheel;
    WindowEvent window;
    ControllerDeviceEvent cdevice;
    ControllerAxisEvent caxis;
    ControllerButtonEvent cbutton;
    DropEvent drop;
    // PollEvent writes a whole SDL2 event into the caller's memory, so the union must be as large
    // as SDL2's even if the members listed here need less.
    Uint8 padding[56];
};

// SDL2's numbers where they differ from SDL3's or have no SDL3 name in the stand-in.
inline constexpr Uint32 WINDOWEVENT = 0x200;
// SDL2 sends SIZE_CHANGED for every change of size and follows it with RESIZED only when the
// change came from outside, such as the user dragging an edge. Handling both as separate changes
// would count such a resize twice.
inline constexpr Uint8 WINDOWEVENT_RESIZED = 5;
inline constexpr Uint8 WINDOWEVENT_SIZE_CHANGED = 6;
inline constexpr Uint8 WINDOWEVENT_CLOSE = 14;
// Two bits together: 0x1, plain fullscreen, and 0x1000. Testing for the desktop kind takes a
// comparison of both bits, as a non-zero result of the mask could come from 0x1 alone.
inline constexpr Uint32 WINDOW_FULLSCREEN_DESKTOP = 0x1001;
inline constexpr Uint32 WINDOW_ALLOW_HIGHDPI = 0x2000;
// Given as x and y to CreateWindow, it lets SDL2 or the window manager choose the place.
inline constexpr int WINDOWPOS_UNDEFINED = 0x1FFF0000;
// ComposeCustomBlendMode takes these as source factor, destination factor and operation, first for
// colour and then for alpha. With ONE, ONE_MINUS_SRC_ALPHA and ADD, a source of 100 at half alpha
// over 200 gives 100 + 200 * 0.5 = 200.
inline constexpr int BLENDFACTOR_ZERO = 1;
inline constexpr int BLENDFACTOR_ONE = 2;
inline constexpr int BLENDFACTOR_ONE_MINUS_SRC_ALPHA = 6;
inline constexpr int BLENDOPERATION_ADD = 1;

// Every SDL2 function the stand-in calls: X(member, "SDL2 name", result, (parameters)).
#define STANDIN_SDL2_FUNCTIONS(X)                                                                  \
    X(Init, "SDL_Init", int, (Uint32))                                                             \
    X(InitSubSystem, "SDL_InitSubSystem", int, (Uint32))                                           \
    X(QuitSubSystem, "SDL_QuitSubSystem", void, (Uint32))                                          \
    X(Quit, "SDL_Quit", void, (void))                                                              \
    X(GetError, "SDL_GetError", const char*, (void))                                               \
    X(SetHint, "SDL_SetHint", int, (const char*, const char*))                                     \
    X(malloc, "SDL_malloc", void*, (std::size_t))                                                  \
    X(free, "SDL_free", void, (void*))                                                             \
    X(GetTicks64, "SDL_GetTicks64", Uint64, (void))                                                \
    X(Delay, "SDL_Delay", void, (Uint32))                                                          \
    X(GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver", const char*, (void))                     \
    X(GetWindowPixelFormat, "SDL_GetWindowPixelFormat", Uint32, (Window*))                         \
    X(CreateWindow, "SDL_CreateWindow", Window*, (const char*, int, int, int, int, Uint32))        \
    X(DestroyWindow, "SDL_DestroyWindow", void, (Window*))                                         \
    X(GetWindowID, "SDL_GetWindowID", Uint32, (Window*))                                           \
    X(GetWindowFromID, "SDL_GetWindowFromID", Window*, (Uint32))                                   \
    X(GetWindowSize, "SDL_GetWindowSize", void, (Window*, int*, int*))                             \
    X(GetWindowSizeInPixels, "SDL_GetWindowSizeInPixels", void, (Window*, int*, int*))             \
    X(SetWindowFullscreen, "SDL_SetWindowFullscreen", int, (Window*, Uint32))                      \
    X(SetWindowIcon, "SDL_SetWindowIcon", void, (Window*, Surface*))                               \
    X(GetWindowDisplayIndex, "SDL_GetWindowDisplayIndex", int, (Window*))                          \
    X(GetNumVideoDisplays, "SDL_GetNumVideoDisplays", int, (void))                                 \
    X(GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds", int, (int, Rect*))                     \
    X(GetCurrentDisplayMode, "SDL_GetCurrentDisplayMode", int, (int, DisplayMode*))                \
    X(GL_SetAttribute, "SDL_GL_SetAttribute", int, (int, int))                                     \
    X(GL_CreateContext, "SDL_GL_CreateContext", GLContext, (Window*))                              \
    X(GL_DeleteContext, "SDL_GL_DeleteContext", void, (GLContext))                                 \
    X(GL_GetProcAddress, "SDL_GL_GetProcAddress", void*, (const char*))                            \
    X(GL_SetSwapInterval, "SDL_GL_SetSwapInterval", int, (int))                                    \
    X(GL_SwapWindow, "SDL_GL_SwapWindow", void, (Window*))                                         \
    X(ShowCursor, "SDL_ShowCursor", int, (int))                                                    \
    X(SetRelativeMouseMode, "SDL_SetRelativeMouseMode", int, (int))                                \
    X(WarpMouseInWindow, "SDL_WarpMouseInWindow", void, (Window*, int, int))                       \
    X(GetKeyName, "SDL_GetKeyName", const char*, (Sint32))                                         \
    X(ShowSimpleMessageBox, "SDL_ShowSimpleMessageBox", int,                                       \
      (Uint32, const char*, const char*, Window*))                                                 \
    X(PollEvent, "SDL_PollEvent", int, (Event*))                                                   \
    X(NumJoysticks, "SDL_NumJoysticks", int, (void))                                               \
    X(JoystickGetDeviceInstanceID, "SDL_JoystickGetDeviceInstanceID", Sint32, (int))               \
    X(GameControllerOpen, "SDL_GameControllerOpen", GameController*, (int))                        \
    X(GameControllerClose, "SDL_GameControllerClose", void, (GameController*))                     \
    X(GetNumRenderDrivers, "SDL_GetNumRenderDrivers", int, (void))                                 \
    X(GetRenderDriverInfo, "SDL_GetRenderDriverInfo", int, (int, RendererInfo*))                   \
    X(CreateRenderer, "SDL_CreateRenderer", Renderer*, (Window*, int, Uint32))                     \
    X(CreateSoftwareRenderer, "SDL_CreateSoftwareRenderer", Renderer*, (Surface*))                 \
    X(DestroyRenderer, "SDL_DestroyRenderer", void, (Renderer*))                                   \
    X(GetRendererInfo, "SDL_GetRendererInfo", int, (Renderer*, RendererInfo*))                     \
    X(ComposeCustomBlendMode, "SDL_ComposeCustomBlendMode", int, (int, int, int, int, int, int))   \
    X(GetRendererOutputSize, "SDL_GetRendererOutputSize", int, (Renderer*, int*, int*))            \
    X(RenderGetWindow, "SDL_RenderGetWindow", Window*, (Renderer*))                                \
    X(RenderClear, "SDL_RenderClear", int, (Renderer*))                                            \
    X(RenderPresent, "SDL_RenderPresent", void, (Renderer*))                                       \
    X(RenderFlush, "SDL_RenderFlush", int, (Renderer*))                                            \
    X(SetRenderDrawColor, "SDL_SetRenderDrawColor", int, (Renderer*, Uint8, Uint8, Uint8, Uint8))  \
    X(GetRenderDrawColor, "SDL_GetRenderDrawColor", int,                                           \
      (Renderer*, Uint8*, Uint8*, Uint8*, Uint8*))                                                 \
    X(SetRenderDrawBlendMode, "SDL_SetRenderDrawBlendMode", int, (Renderer*, int))                 \
    X(RenderFillRectF, "SDL_RenderFillRectF", int, (Renderer*, const FRect*))                      \
    X(RenderDrawRectF, "SDL_RenderDrawRectF", int, (Renderer*, const FRect*))                      \
    X(RenderDrawLineF, "SDL_RenderDrawLineF", int, (Renderer*, float, float, float, float))        \
    X(RenderCopyF, "SDL_RenderCopyF", int, (Renderer*, Texture*, const Rect*, const FRect*))       \
    X(RenderReadPixels, "SDL_RenderReadPixels", int, (Renderer*, const Rect*, Uint32, void*, int)) \
    X(RenderSetClipRect, "SDL_RenderSetClipRect", int, (Renderer*, const Rect*))                   \
    X(RenderSetVSync, "SDL_RenderSetVSync", int, (Renderer*, int))                                 \
    X(CreateTexture, "SDL_CreateTexture", Texture*, (Renderer*, Uint32, int, int, int))            \
    X(DestroyTexture, "SDL_DestroyTexture", void, (Texture*))                                      \
    X(UpdateTexture, "SDL_UpdateTexture", int, (Texture*, const Rect*, const void*, int))          \
    X(SetTextureBlendMode, "SDL_SetTextureBlendMode", int, (Texture*, int))                        \
    X(SetTextureColorMod, "SDL_SetTextureColorMod", int, (Texture*, Uint8, Uint8, Uint8))          \
    X(SetTextureAlphaMod, "SDL_SetTextureAlphaMod", int, (Texture*, Uint8))                        \
    X(SetTextureScaleMode, "SDL_SetTextureScaleMode", int, (Texture*, int))                        \
    X(CreateRGBSurfaceWithFormat, "SDL_CreateRGBSurfaceWithFormat", Surface*,                      \
      (Uint32, int, int, int, Uint32))                                                             \
    X(CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom", Surface*,              \
      (void*, int, int, int, int, Uint32))                                                         \
    X(ConvertSurfaceFormat, "SDL_ConvertSurfaceFormat", Surface*, (Surface*, Uint32, Uint32))      \
    X(FreeSurface, "SDL_FreeSurface", void, (Surface*))                                            \
    X(GetCurrentAudioDriver, "SDL_GetCurrentAudioDriver", const char*, (void))                     \
    X(OpenAudioDevice, "SDL_OpenAudioDevice", AudioDeviceID,                                       \
      (const char*, int, const AudioSpec*, AudioSpec*, int))                                       \
    X(CloseAudioDevice, "SDL_CloseAudioDevice", void, (AudioDeviceID))                             \
    X(PauseAudioDevice, "SDL_PauseAudioDevice", void, (AudioDeviceID, int))                        \
    X(QueueAudio, "SDL_QueueAudio", int, (AudioDeviceID, const void*, Uint32))                     \
    X(GetQueuedAudioSize, "SDL_GetQueuedAudioSize", Uint32, (AudioDeviceID))

// One pointer for each row of the list, null until filled in. Because api() gives no table when a
// function is lacking, callers test the table and not each member.
struct Api {
// Turns a row into a member declaration: the Delay row becomes void(*Delay)(Uint32) = nullptr. The
// SDL2 name in the second column isn't used here, but each expansion has to accept all four
// columns.
#define STANDIN_SDL2_MEMBER(member, name, result, parameters) result(*member) parameters = nullptr;
    STANDIN_SDL2_FUNCTIONS(STANDIN_SDL2_MEMBER)
#undef STANDIN_SDL2_MEMBER
};

// SDL2, opened on first use; nullptr when it can't be loaded or lacks a function, in which case
// the reason has been recorded as the current error.
Api const* api();

} // namespace standin::sdl2
