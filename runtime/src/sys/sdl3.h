#pragma once

#include "sys/fatal.h"
#include "sys/platform.h"

#include <fmt/format.h>
#include <optional>

// SDL3 is loaded at run time by file name, never linked: without it the program still starts,
// logs and reports errors on standard error.
namespace recomp::sys {

// Loads "SDL3.dll" (on Windows only from the application's folder and the system folders, never
// the current folder) or "libSDL3.so.0"; none when it can't be loaded. Every call answers the
// same library.
std::optional<Library> load_sdl3();

// An SDL3 function by its exact name, or nullptr when this SDL3 lacks it.
void* sdl3_symbol(Library sdl3, const char* name);

// An SDL3 function the caller cannot do without, typed: sdl3_function<bool(std::uint32_t)>(
// sdl3, "SDL_Init"). Fatal with "this SDL3 has no {name}" when it is missing.
template <typename Function>
Function* sdl3_function(Library sdl3, const char* name) {
    void* address = sdl3_symbol(sdl3, name);
    if (!address)
        fatal_error(fmt::format("this SDL3 has no {}", name));
    return reinterpret_cast<Function*>(address);
}

} // namespace recomp::sys
