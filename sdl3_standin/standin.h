#pragma once

// What the stand-in's units share: the exported SDL3 functions, the error text and the wrappers
// that give SDL2 objects SDL3's shape.

#include "sdl2_api.h"
#include "sys/sdl3_abi.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every exported function, declared once from the common list so that a definition whose
// signature strays from it fails to compile.
#define STANDIN_DECLARE(name, result, parameters)                                                  \
    extern "C" __attribute__((visibility("default"))) result name parameters;
RECOMP_SDL3_FUNCTIONS(STANDIN_DECLARE)
#undef STANDIN_DECLARE

namespace standin {

// Records the text that SDL_GetError returns on this thread, and gives the failure result.
bool fail(std::string message);
// The same, with SDL2's own error text after the given prefix.
bool fail_sdl2(char const* what);

// The copy of the environment taken on first use, as SDL3 takes it: variables set later are not
// seen. Every exported function that reaches SDL2 takes the copy first.
void take_environment_copy();
std::optional<std::string> environment_value(std::string_view name);
// "NAME=value" for every variable of the copy, for the programs the stand-in starts.
std::vector<std::string> environment_entries();
// Hints the stand-in reads itself: the variable of that name when the copy has it, else the value
// given to SDL_SetHint.
bool set_own_hint(std::string_view name, char const* value);
std::optional<std::string> own_hint(std::string_view name);

// An SDL3 surface record in front of the SDL2 surface that owns the pixels.
struct Surface {
    SDL_Surface pub;
    sdl2::Surface* inner;
};
static_assert(offsetof(Surface, pub) == 0);

SDL_Surface* wrap_surface(sdl2::Surface* inner);
inline sdl2::Surface* unwrap(SDL_Surface* surface) {
    return surface ? reinterpret_cast<Surface*>(surface)->inner : nullptr;
}

// SDL3 windows are SDL2 windows; the handle is only renamed.
inline sdl2::Window* unwrap(SDL_Window* window) {
    return reinterpret_cast<sdl2::Window*>(window);
}

} // namespace standin
