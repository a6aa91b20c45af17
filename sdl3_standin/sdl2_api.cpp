/*
 * Opens SDL2 at run time and resolves its functions into one shared table, which api() hands out,
 * or null if loading failed.
 */
#include "sdl2_api.h"
#include "standin.h"

#include <dlfcn.h>
#include <mutex>

namespace standin::sdl2 {

namespace {

struct Loaded {
    Api api;
    bool ok = false;
    std::string error;
};

Loaded const& load() {
    static Loaded loaded;
    static std::once_flag once;
    // An early return still counts as done for call_once, so a failed load is not retried and its
    // error stays for later callers.
    std::call_once(once, [] {
        // RTLD_LOCAL keeps SDL2's names out of the global scope, where they would collide with
        // the SDL3 names this library exports.
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            char const* why = dlerror();
            loaded.error = std::string("SDL2 could not be loaded: ") + (why ? why : "unknown");
            return;
        }
// The name must be a string literal, because it is joined to the message at compile time. The
// first missing symbol leaves the lambda with ok still false.
#define STANDIN_SDL2_LOOKUP(member, name, result, parameters)                                      \
    loaded.api.member = reinterpret_cast<result(*) parameters>(dlsym(handle, name));               \
    if (!loaded.api.member) {                                                                      \
        loaded.error = "this SDL2 has no " name;                                                   \
        return;                                                                                    \
    }
        STANDIN_SDL2_FUNCTIONS(STANDIN_SDL2_LOOKUP)
#undef STANDIN_SDL2_LOOKUP
        loaded.ok = true;
    });
    return loaded;
}

} // namespace

Api const* api() {
    take_environment_copy();
    auto const& loaded = load();
    // After a missing symbol the table is only partly filled, so it is withheld.
    if (!loaded.ok) {
        fail(loaded.error);
        return nullptr;
    }
    return &loaded.api;
}

} // namespace standin::sdl2
