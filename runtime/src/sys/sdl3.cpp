#include "sys/sdl3.h"

namespace recomp::sys {

std::optional<Library> load_sdl3() {
    // The system loader counts the loads and answers the same handle each time.
#ifdef _WIN32
    return load_library("SDL3.dll");
#else
    return load_library("libSDL3.so.0");
#endif
}

void* sdl3_symbol(Library sdl3, const char* name) {
    return library_symbol(sdl3, name);
}

} // namespace recomp::sys
