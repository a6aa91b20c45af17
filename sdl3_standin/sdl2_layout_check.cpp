// Holds the private SDL2 descriptions to SDL2's own headers. This unit never sees the SDL3
// declarations, and it calls nothing: it only compares layouts and numbers at build time.

#include "sdl2_api.h"

#include <SDL2/SDL.h>
#include <cstddef>

namespace sdl2 = standin::sdl2;

// The type's name becomes the message of a failed build. Equal sizes don't show that fields are in
// the same order, so the fields the code relies on are compared one by one as well.
#define SAME_SIZE(ours, theirs) static_assert(sizeof(ours) == sizeof(theirs), #ours)
// The message joins both names, as in "sdl2::Surface.pitch". One field name serves both structs,
// so a mirrored field must be spelled as SDL2 spells it.
#define SAME_FIELD(ours, theirs, field)                                                            \
    static_assert(offsetof(ours, field) == offsetof(theirs, field), #ours "." #field)

SAME_SIZE(sdl2::Rect, SDL_Rect);
SAME_SIZE(sdl2::FRect, SDL_FRect);
SAME_SIZE(sdl2::Surface, SDL_Surface);
SAME_FIELD(sdl2::Surface, SDL_Surface, format);
SAME_FIELD(sdl2::Surface, SDL_Surface, w);
SAME_FIELD(sdl2::Surface, SDL_Surface, h);
SAME_FIELD(sdl2::Surface, SDL_Surface, pitch);
SAME_FIELD(sdl2::Surface, SDL_Surface, pixels);
// refcount is the last field, so its offset also confirms the room taken by the ones before it
// that aren't compared by name.
SAME_FIELD(sdl2::Surface, SDL_Surface, refcount);
// There is no size check for this type because the private version stops after its first field.
SAME_FIELD(sdl2::PixelFormat, SDL_PixelFormat, format);
SAME_SIZE(sdl2::DisplayMode, SDL_DisplayMode);
SAME_FIELD(sdl2::DisplayMode, SDL_DisplayMode, refresh_rate);
// The size check catches a missing or extra field, while the five offsets pin the ones with a
// meaning to the audio code.
SAME_SIZE(sdl2::AudioSpec, SDL_AudioSpec);
SAME_FIELD(sdl2::AudioSpec, SDL_AudioSpec, format);
SAME_FIELD(sdl2::AudioSpec, SDL_AudioSpec, channels);
SAME_FIELD(sdl2::AudioSpec, SDL_AudioSpec, samples);
SAME_FIELD(sdl2::AudioSpec, SDL_AudioSpec, callback);
SAME_FIELD(sdl2::AudioSpec, SDL_AudioSpec, userdata);
SAME_SIZE(sdl2::RendererInfo, SDL_RendererInfo);
// This field comes last, so its offset agrees only if the name, the counts and the 16 texture
// formats before it take the same room.
SAME_FIELD(sdl2::RendererInfo, SDL_RendererInfo, max_texture_height);

// The most important size here: PollEvent fills a caller's sdl2::Event as if it were an SDL_Event,
// and a smaller one would be written past its end.
SAME_SIZE(sdl2::Event, SDL_Event);
SAME_FIELD(sdl2::KeyboardEvent, SDL_KeyboardEvent, windowID);
SAME_FIELD(sdl2::KeyboardEvent, SDL_KeyboardEvent, state);
SAME_FIELD(sdl2::KeyboardEvent, SDL_KeyboardEvent, repeat);
SAME_FIELD(sdl2::KeyboardEvent, SDL_KeyboardEvent, keysym);
// sym follows the scancode, which is an enum in SDL2 and an integer in the private struct; equal
// offsets show that both take the same room.
SAME_FIELD(sdl2::Keysym, SDL_Keysym, sym);
SAME_FIELD(sdl2::Keysym, SDL_Keysym, mod);
SAME_FIELD(sdl2::TextInputEvent, SDL_TextInputEvent, text);
SAME_FIELD(sdl2::MouseMotionEvent, SDL_MouseMotionEvent, which);
SAME_FIELD(sdl2::MouseMotionEvent, SDL_MouseMotionEvent, state);
SAME_FIELD(sdl2::MouseMotionEvent, SDL_MouseMotionEvent, x);
SAME_FIELD(sdl2::MouseMotionEvent, SDL_MouseMotionEvent, yrel);
SAME_FIELD(sdl2::MouseButtonEvent, SDL_MouseButtonEvent, button);
SAME_FIELD(sdl2::MouseButtonEvent, SDL_MouseButtonEvent, clicks);
SAME_FIELD(sdl2::MouseButtonEvent, SDL_MouseButtonEvent, x);
SAME_FIELD(sdl2::MouseButtonEvent, SDL_MouseButtonEvent, y);
// Each field from direction on is compared, because they sit at the end of the struct, where a
// field absent from the installed headers stops the build.
SAME_FIELD(sdl2::MouseWheelEvent, SDL_MouseWheelEvent, direction);
SAME_FIELD(sdl2::MouseWheelEvent, SDL_MouseWheelEvent, preciseX);
SAME_FIELD(sdl2::MouseWheelEvent, SDL_MouseWheelEvent, preciseY);
SAME_FIELD(sdl2::MouseWheelEvent, SDL_MouseWheelEvent, mouseX);
SAME_FIELD(sdl2::MouseWheelEvent, SDL_MouseWheelEvent, mouseY);
SAME_FIELD(sdl2::WindowEvent, SDL_WindowEvent, event);
SAME_FIELD(sdl2::WindowEvent, SDL_WindowEvent, data1);
SAME_FIELD(sdl2::WindowEvent, SDL_WindowEvent, data2);
SAME_FIELD(sdl2::ControllerDeviceEvent, SDL_ControllerDeviceEvent, which);
SAME_FIELD(sdl2::ControllerAxisEvent, SDL_ControllerAxisEvent, axis);
SAME_FIELD(sdl2::ControllerAxisEvent, SDL_ControllerAxisEvent, value);
SAME_FIELD(sdl2::ControllerButtonEvent, SDL_ControllerButtonEvent, button);
SAME_FIELD(sdl2::ControllerButtonEvent, SDL_ControllerButtonEvent, state);
// windowID follows a pointer, so these two offsets also depend on the pointer size of the target
// being built.
SAME_FIELD(sdl2::DropEvent, SDL_DropEvent, file);
SAME_FIELD(sdl2::DropEvent, SDL_DropEvent, windowID);

// Unlike the literals further down, these test the private constants themselves, so changing one
// in sdl2_api.h fails here.
static_assert(sdl2::WINDOWEVENT == SDL_WINDOWEVENT);
static_assert(sdl2::WINDOWEVENT_RESIZED == SDL_WINDOWEVENT_RESIZED);
static_assert(sdl2::WINDOWEVENT_SIZE_CHANGED == SDL_WINDOWEVENT_SIZE_CHANGED);
static_assert(sdl2::WINDOWEVENT_CLOSE == SDL_WINDOWEVENT_CLOSE);
static_assert(sdl2::WINDOW_FULLSCREEN_DESKTOP == SDL_WINDOW_FULLSCREEN_DESKTOP);
static_assert(sdl2::WINDOW_ALLOW_HIGHDPI == SDL_WINDOW_ALLOW_HIGHDPI);
static_assert(sdl2::WINDOWPOS_UNDEFINED == SDL_WINDOWPOS_UNDEFINED);

// The numbers the stand-in passes through unchanged because SDL2 and SDL3 share them.
static_assert(SDL_INIT_AUDIO == 0x10 && SDL_INIT_VIDEO == 0x20 && SDL_INIT_JOYSTICK == 0x200 &&
              SDL_INIT_GAMECONTROLLER == 0x2000 && SDL_INIT_EVENTS == 0x4000);
// SDL2's names are compared with plain numbers because the SDL3 headers can't be included beside
// SDL2's.
static_assert(SDL_QUIT == 0x100 && SDL_KEYDOWN == 0x300 && SDL_KEYUP == 0x301 &&
              SDL_TEXTINPUT == 0x303 && SDL_MOUSEMOTION == 0x400 && SDL_MOUSEBUTTONDOWN == 0x401 &&
              SDL_MOUSEBUTTONUP == 0x402 && SDL_MOUSEWHEEL == 0x403);
// SDL3 calls these gamepad events but keeps the numbers, so only the names differ.
static_assert(SDL_CONTROLLERAXISMOTION == 0x650 && SDL_CONTROLLERBUTTONDOWN == 0x651 &&
              SDL_CONTROLLERBUTTONUP == 0x652 && SDL_CONTROLLERDEVICEADDED == 0x653 &&
              SDL_CONTROLLERDEVICEREMOVED == 0x654 && SDL_DROPFILE == 0x1000);
// SDL_GetCurrentDisplayMode copies the format number from SDL2's record to SDL3's without
// translating it, which relies on shared values like these. SDL2's RGB888 is the four-byte format
// that SDL3 calls XRGB8888.
static_assert(SDL_PIXELFORMAT_ARGB8888 == 0x16362004 && SDL_PIXELFORMAT_ABGR8888 == 0x16762004 &&
              SDL_PIXELFORMAT_RGB888 == 0x16161804 && SDL_PIXELFORMAT_RGB565 == 0x15151002 &&
              SDL_PIXELFORMAT_RGB24 == 0x17101803);
static_assert(SDL_TEXTUREACCESS_STATIC == 0 && SDL_TEXTUREACCESS_STREAMING == 1 &&
              SDL_TEXTUREACCESS_TARGET == 2);
// Each mode is a separate bit, with gaps in between, so these values can't serve as a dense array
// index.
static_assert(SDL_BLENDMODE_NONE == 0 && SDL_BLENDMODE_BLEND == 1 && SDL_BLENDMODE_ADD == 2 &&
              SDL_BLENDMODE_MOD == 4 && SDL_BLENDMODE_MUL == 8);
static_assert(sdl2::BLENDFACTOR_ZERO == SDL_BLENDFACTOR_ZERO &&
              sdl2::BLENDFACTOR_ONE == SDL_BLENDFACTOR_ONE &&
              sdl2::BLENDFACTOR_ONE_MINUS_SRC_ALPHA == SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA &&
              sdl2::BLENDOPERATION_ADD == SDL_BLENDOPERATION_ADD);
static_assert(SDL_ScaleModeNearest == 0 && SDL_ScaleModeLinear == 1);
// SDL_ShowSimpleMessageBox masks its flags with SDL3's names for these three and hands the result
// to SDL2 as it is.
static_assert(SDL_MESSAGEBOX_ERROR == 0x10 && SDL_MESSAGEBOX_WARNING == 0x20 &&
              SDL_MESSAGEBOX_INFORMATION == 0x40);
// The low byte is the sample size in bits; 0x8000 marks signed, 0x1000 big-endian and 0x100 float.
// AUDIO_F32MSB is thus 0x8000 + 0x1000 + 0x100 + 0x20 = 0x9120.
static_assert(AUDIO_U8 == 0x0008 && AUDIO_S8 == 0x8008 && AUDIO_S16LSB == 0x8010 &&
              AUDIO_S16MSB == 0x9010 && AUDIO_S32LSB == 0x8020 && AUDIO_S32MSB == 0x9020 &&
              AUDIO_F32LSB == 0x8120 && AUDIO_F32MSB == 0x9120);
// These pin both ends of the shift in sdl2_gl_attribute: 18 is the last number shared with SDL3,
// 19 exists only in SDL2, and 27 is the highest result the function gives.
static_assert(SDL_GL_CONTEXT_MINOR_VERSION == 18 && SDL_GL_CONTEXT_EGL == 19 &&
              SDL_GL_CONTEXT_FLAGS == 20 && SDL_GL_CONTEXT_PROFILE_MASK == 21 &&
              SDL_GL_FLOATBUFFERS == 27);
// Checking the first and last button is enough to notice an entry inserted between them, since it
// would push the last one up.
static_assert(SDL_CONTROLLER_BUTTON_A == 0 && SDL_CONTROLLER_BUTTON_DPAD_RIGHT == 14 &&
              SDL_CONTROLLER_AXIS_TRIGGERRIGHT == 5);
// Left and right keys have separate bits, so a test for either Shift key needs both 1 and 2.
static_assert(KMOD_LSHIFT == 1 && KMOD_RSHIFT == 2 && KMOD_LCTRL == 0x40 && KMOD_LALT == 0x100);
