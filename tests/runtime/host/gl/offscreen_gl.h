#pragma once

// An OpenGL 3.3 core context on a hidden window of SDL's offscreen driver (Mesa's llvmpipe through
// EGL), on the SDL3 stand-in. The stand-in is opened by its path first, so that every later
// lookup of SDL3 by name, the runtime's included, finds that copy.

#include "host/gl/gl.h"
#include "sys/sdl3.h"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>

namespace gl_test {

inline recomp::sys::Library standin_sdl3() {
    static void* opened = [] {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        return dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    }();
    if (!opened)
        std::abort();
    auto library = recomp::sys::load_sdl3();
    if (!library)
        std::abort();
    return *library;
}

template <typename Function>
Function* sdl(const char* name) {
    return recomp::sys::sdl3_function<Function>(standin_sdl3(), name);
}

struct OffscreenGl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    recomp::GlFunctions gl;
};

// None, with SDL's reason, when no such context can be made here.
inline std::optional<OffscreenGl> open_offscreen_gl(int width, int height, std::string& reason) {
    auto get_error = sdl<const char*()>("SDL_GetError");
    if (!sdl<bool(SDL_InitFlags)>("SDL_Init")(SDL_INIT_VIDEO)) {
        reason = get_error();
        return std::nullopt;
    }
    auto set_attribute = sdl<bool(SDL_GLAttr, int)>("SDL_GL_SetAttribute");
    set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    OffscreenGl opened;
    opened.window = sdl<SDL_Window*(const char*, int, int, SDL_WindowFlags)>("SDL_CreateWindow")(
        "gl test", width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!opened.window) {
        reason = get_error();
        return std::nullopt;
    }
    opened.context = sdl<SDL_GLContext(SDL_Window*)>("SDL_GL_CreateContext")(opened.window);
    if (!opened.context) {
        reason = get_error();
        return std::nullopt;
    }
    auto functions =
        recomp::load_gl_functions(sdl<SDL_FunctionPointer(const char*)>("SDL_GL_GetProcAddress"));
    if (!functions) {
        reason = "an OpenGL function is missing";
        return std::nullopt;
    }
    opened.gl = *functions;
    return opened;
}

} // namespace gl_test
