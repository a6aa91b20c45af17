#pragma once

// The SDL3 stand-in on SDL's offscreen driver, opened by its path first so that the runtime's
// lookup of SDL3 by name finds this copy.

#include "sys/sdl3.h"

#include <cstdlib>
#include <dlfcn.h>

namespace recomp::bench_video {

inline sys::Library standin_sdl3() {
    static sys::Library library = [] {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_GLOBAL))
            std::abort();
        auto loaded = sys::load_sdl3();
        if (!loaded)
            std::abort();
        return *loaded;
    }();
    return library;
}

} // namespace recomp::bench_video
