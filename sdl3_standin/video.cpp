// Start-up, hints, time, errors, windows, displays, OpenGL, the mouse, keys, the message box and
// the preference folder.

#include "standin.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace standin {

namespace {

// One text per thread, so a failure on one thread can't replace the message another is about to
// read. Success doesn't clear it: the text says something only after a call has reported failure.
thread_local std::string error_text;

// The subsystems passed on to SDL2. Start-up and shutdown both mask with this, so a bit outside it
// is dropped silently and not reported as an error.
constexpr SDL_InitFlags known_init_flags =
    SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS;

// SDL3 renamed a few hints that SDL2 also reads from the environment.
char const* sdl2_hint_name(char const* name) {
    if (std::strcmp(name, "SDL_VIDEO_DRIVER") == 0)
        return "SDL_VIDEODRIVER";
    if (std::strcmp(name, "SDL_AUDIO_DRIVER") == 0)
        return "SDL_AUDIODRIVER";
    // Returns the caller's own pointer for every other name, so the result lives no longer than
    // the argument.
    return name;
}

// SDL3 reads its driver choice from SDL_VIDEO_DRIVER and SDL_AUDIO_DRIVER; SDL2 knows only its
// own names, so carry the SDL3 ones over from the environment's copy unless the SDL2 ones are set.
void carry_over_driver_variables(sdl2::Api const& sdl2) {
    // The values are given to SDL2 as hints; the process environment itself isn't changed.
    for (char const* name : {"SDL_VIDEO_DRIVER", "SDL_AUDIO_DRIVER"}) {
        auto value = environment_value(name);
        // An empty SDL3 variable counts as unset, but an SDL2 variable blocks the carry-over even
        // when empty. With SDL_VIDEO_DRIVER=x11 and no SDL_VIDEODRIVER, SDL2 is given x11.
        if (value && !value->empty() && !environment_value(sdl2_hint_name(name)))
            sdl2.SetHint(sdl2_hint_name(name), value->c_str());
    }
}

// The hints the stand-in reads itself; SDL2 has no counterpart that it reads as a hint.
bool is_own_hint(std::string_view name) {
    // SDL_SetHint uses this to keep these two away from SDL2 and store them with set_own_hint.
    return name == "SDL_AUDIO_DISK_OUTPUT_FILE" || name == "SDL_AUDIO_DISK_TIMESCALE";
}

// Makes every folder of the path that is missing, as SDL3's preference folder does.
bool make_folders(std::string const& path) {
    // Starting at 1 skips the root slash, which would give an empty folder name. "/home/u/data/"
    // makes /home, /home/u and /home/u/data in turn. Text after the last slash is never made, so
    // the path has to end in one.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        // Trying first and accepting EEXIST avoids a separate existence test, and it doesn't
        // matter if another process makes the folder at the same moment. Mode 0700 keeps new
        // folders to their owner.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("Couldn't create directory '" + folder + "': '" + std::strerror(errno) +
                        "'");
    }
    return true;
}

// Display ids are SDL2 display indices plus one, so that no display is 0.
int display_index(SDL_DisplayID id) {
    // A result of -1 means that the error text is already set, so callers return without calling
    // fail again.
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return -1;
    // With two displays, ids 1 and 2 pass and 3 is refused. The count is asked for on each call
    // because displays come and go.
    if (id == 0 || static_cast<int>(id) > sdl2->GetNumVideoDisplays()) {
        fail("invalid display");
        return -1;
    }
    return static_cast<int>(id) - 1;
}

// SDL3 numbers GL attributes without SDL2's SDL_GL_CONTEXT_EGL (19), so from there on they are
// one lower; SDL3's own additions after SDL2's last have no SDL2 counterpart.
int sdl2_gl_attribute(SDL_GLAttr attr) {
    // 18 stays 18, 19 becomes 20 and 26 becomes 27, while 27 gives -1 because SDL2 has nothing to
    // match it.
    if (attr <= SDL_GL_CONTEXT_MINOR_VERSION)
        return static_cast<int>(attr);
    if (attr <= 26)
        return static_cast<int>(attr) + 1;
    return -1;
}

} // namespace

// Always returns false, so a bool function can end with "return fail(...)". Functions that return
// a pointer or an id call it and then return null or 0 themselves.
bool fail(std::string message) {
    error_text = std::move(message);
    return false;
}

// Call this straight after the SDL2 call that failed, since a further SDL2 call could replace the
// reason. The result reads like "SDL_CreateWindow: reason".
bool fail_sdl2(char const* what) {
    auto const* sdl2 = sdl2::api();
    std::string message = what;
    if (sdl2) {
        char const* reason = sdl2->GetError();
        // Without a reason from SDL2 the prefix stands alone, with no dangling colon.
        if (reason && *reason)
            message += std::string(": ") + reason;
    }
    return fail(std::move(message));
}

} // namespace standin

using namespace standin;

extern "C" {

// The pointer leads into this thread's string. The next failure on the thread can change or move
// the text, so copy it to keep it. Before any failure it is an empty string, never null.
char const* SDL_GetError(void) {
    return error_text.c_str();
}

bool SDL_Init(SDL_InitFlags flags) {
    return SDL_InitSubSystem(flags);
}

bool SDL_InitSubSystem(SDL_InitFlags flags) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // Must come before the subsystems start, because SDL2 chooses its video and audio drivers
    // while starting them and would not look at the hints again.
    carry_over_driver_variables(*sdl2);
    // SDL2 returns 0 for success and SDL3 returns true, so results are turned round here and in
    // most wrappers below.
    if (sdl2->InitSubSystem(flags & known_init_flags) != 0)
        return fail_sdl2("SDL_InitSubSystem");
    return true;
}

// SDL2 counts how often each subsystem was started, so each successful start needs its own call
// here before the subsystem shuts down.
void SDL_QuitSubSystem(SDL_InitFlags flags) {
    if (auto const* sdl2 = sdl2::api())
        sdl2->QuitSubSystem(flags & known_init_flags);
}

// Shuts down everything at once, whatever the counts of single subsystems are.
void SDL_Quit(void) {
    if (auto const* sdl2 = sdl2::api())
        sdl2->Quit();
}

bool SDL_SetHint(char const* name, char const* value) {
    // Has to be the first test: the lookups below build a string_view from the name, which isn't
    // allowed with a null pointer.
    if (!name || !*name)
        return fail("Parameter 'name' is invalid");
    // A variable of the hint's name in the environment's copy outweighs it, as in SDL3.
    if (environment_value(name))
        return fail("An environment variable is taking priority");
    // Handled before SDL2 is opened, so these two can be set even when SDL2 can't be loaded.
    if (is_own_hint(name))
        return set_own_hint(name, value);
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL_SetHint is an exception among the int results: SDL2 returns its boolean true for
    // success, so non-zero is good here. Renamed hints go in under SDL2's name.
    return sdl2->SetHint(sdl2_hint_name(name), value) != 0;
}

// Milliseconds since SDL2 started counting. The 0 returned when SDL2 can't be opened looks like an
// ordinary early time, so callers can't detect failure from it.
Uint64 SDL_GetTicks(void) {
    auto const* sdl2 = sdl2::api();
    return sdl2 ? sdl2->GetTicks64() : 0;
}

void SDL_Delay(Uint32 ms) {
    if (auto const* sdl2 = sdl2::api())
        sdl2->Delay(ms);
}

// Everything the stand-in hands out to be freed comes from SDL2's allocator.
void SDL_free(void* mem) {
    // Freeing null does nothing and doesn't cause SDL2 to be loaded.
    if (!mem)
        return;
    if (auto const* sdl2 = sdl2::api())
        sdl2->free(mem);
}

// SDL3 finds the folder from its copy of the environment, which SDL2 would not read.
char* SDL_GetPrefPath(char const* org, char const* app) {
    // app is required because it names the last folder; org may be null or empty and is then left
    // out of the path.
    if (!app) {
        fail("Parameter 'app' is invalid");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    std::string path;
    // XDG_DATA_HOME wins over HOME. With only HOME=/home/u, org "Org" and app "Game", the result
    // is /home/u/.local/share/Org/Game/.
    if (auto data_home = environment_value("XDG_DATA_HOME")) {
        path = *data_home + "/";
    } else if (auto home = environment_value("HOME")) {
        path = *home + "/.local/share/";
    } else {
        fail("neither XDG_DATA_HOME nor HOME environment is set");
        return nullptr;
    }
    if (org && *org)
        path += std::string(org) + "/";
    path += std::string(app) + "/";
    // The slash added after app matters here: without it make_folders would stop one level short
    // and leave the app's own folder unmade.
    if (!make_folders(path))
        return nullptr;
    // Allocated with SDL2's malloc because the caller releases it with SDL_free; memory from new
    // or another allocator would not fit that call. The extra byte is for the terminator, which
    // the copy below includes.
    auto* copy = static_cast<char*>(sdl2->malloc(path.size() + 1));
    if (!copy) {
        fail("Out of memory");
        return nullptr;
    }
    std::memcpy(copy, path.c_str(), path.size() + 1);
    return copy;
}

bool SDL_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, char const* title, char const* message,
                              SDL_Window* window) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // Flags other than the three kinds are dropped before the call, so they have no effect on the
    // box.
    auto const kinds = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_INFORMATION;
    // Null texts become empty ones. A null window is allowed and gives a box without a parent.
    if (sdl2->ShowSimpleMessageBox(flags & kinds, title ? title : "", message ? message : "",
                                   unwrap(window)) != 0)
        return fail_sdl2("SDL_ShowSimpleMessageBox");
    return true;
}

char const* SDL_GetKeyName(SDL_Keycode key) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return "";
    // The name belongs to SDL2, so the caller must not free it. SDL2 may build it in a buffer that
    // it reuses, so copy it before asking for another key.
    return sdl2->GetKeyName(static_cast<sdl2::Sint32>(key));
}

bool SDL_HideCursor(void) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL2 returns the cursor's state, 0 or 1, and a negative number on failure, so this can't
    // test for 0 as other wrappers do. The right side runs only on failure and supplies the false.
    return sdl2->ShowCursor(0) >= 0 || fail_sdl2("SDL_HideCursor");
}

bool SDL_ShowCursor(void) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return sdl2->ShowCursor(1) >= 0 || fail_sdl2("SDL_ShowCursor");
}

bool SDL_SetWindowRelativeMouseMode(SDL_Window* window, bool enabled) {
    if (!window)
        return fail("Invalid window");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL2 has one relative mode for the whole program. The window is only checked for null and
    // isn't passed on, so switching it for one window affects the others as well.
    return sdl2->SetRelativeMouseMode(enabled ? 1 : 0) == 0 ||
           fail_sdl2("SDL_SetWindowRelativeMouseMode");
}

// SDL3 on X11 drops the fraction of the position.
void SDL_WarpMouseInWindow(SDL_Window* window, float x, float y) {
    // The casts cut toward zero: 10.9 becomes 10 and -0.5 becomes 0. A null window is passed on,
    // and SDL2 then uses the window that has the mouse.
    if (auto const* sdl2 = sdl2::api())
        sdl2->WarpMouseInWindow(unwrap(window), static_cast<int>(x), static_cast<int>(y));
}

SDL_Window* SDL_CreateWindow(char const* title, int w, int h, SDL_WindowFlags flags) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    // The flags are built from nothing, so an SDL3 flag not named below is ignored and can't be
    // mistaken for an SDL2 flag with the same bit.
    sdl2::Uint32 sdl2_flags = 0;
    // SDL3's fullscreen window is the desktop-sized borderless one unless a mode is chosen.
    if (flags & SDL_WINDOW_FULLSCREEN)
        sdl2_flags |= sdl2::WINDOW_FULLSCREEN_DESKTOP;
    if (flags & SDL_WINDOW_HIGH_PIXEL_DENSITY)
        sdl2_flags |= sdl2::WINDOW_ALLOW_HIGHDPI;
    // These three have the same bits in both libraries, so they need no translation; narrowing to
    // 32 bits loses nothing after the mask.
    sdl2_flags |= static_cast<sdl2::Uint32>(
        flags & (SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
    auto* window = sdl2->CreateWindow(title ? title : "", sdl2::WINDOWPOS_UNDEFINED,
                                      sdl2::WINDOWPOS_UNDEFINED, w, h, sdl2_flags);
    if (!window) {
        fail_sdl2("SDL_CreateWindow");
        return nullptr;
    }
    // Only the pointer's type changes. unwrap turns it back, so the handle must never be read as
    // an SDL3 object.
    return reinterpret_cast<SDL_Window*>(window);
}

void SDL_DestroyWindow(SDL_Window* window) {
    if (!window)
        return;
    if (auto const* sdl2 = sdl2::api())
        sdl2->DestroyWindow(unwrap(window));
}

// 0 is never a valid window id, so it serves as the failure result.
SDL_WindowID SDL_GetWindowID(SDL_Window* window) {
    if (!window) {
        fail("Invalid window");
        return 0;
    }
    auto const* sdl2 = sdl2::api();
    return sdl2 ? sdl2->GetWindowID(unwrap(window)) : 0;
}

bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h) {
    if (!window)
        return fail("Invalid window");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // Either pointer may be null if the caller wants just one of the two; SDL2 skips it. The size
    // is in window coordinates, which differ from pixels on a high-density display.
    sdl2->GetWindowSize(unwrap(window), w, h);
    return true;
}

bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h) {
    if (!window)
        return fail("Invalid window");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // Gives the size to draw at. A window of 800 by 600 on a display with scale 2 can report 1600
    // by 1200 here, if it was created with the high-density flag.
    sdl2->GetWindowSizeInPixels(unwrap(window), w, h);
    return true;
}

bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen) {
    if (!window)
        return fail("Invalid window");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // Leaving fullscreen is a mode of 0, not a flag of its own.
    auto mode = fullscreen ? sdl2::WINDOW_FULLSCREEN_DESKTOP : 0;
    return sdl2->SetWindowFullscreen(unwrap(window), mode) == 0 ||
           fail_sdl2("SDL_SetWindowFullscreen");
}

bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon) {
    if (!window)
        return fail("Invalid window");
    if (!icon)
        return fail("Parameter 'icon' is invalid");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL2 drops the icon silently on drivers that have no window icons; SDL3 refuses it there.
    char const* driver = sdl2->GetCurrentVideoDriver();
    // The driver name is null while video isn't started, so it is tested before the comparisons.
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return fail("That operation is not supported");
    // unwrap reads the SDL2 surface stored behind the public record, so the icon must be one made
    // by this library. Any other SDL_Surface pointer would be read past its end.
    sdl2->SetWindowIcon(unwrap(window), unwrap(icon));
    return true;
}

SDL_DisplayID* SDL_GetDisplays(int* count) {
    // Cleared before anything can fail, so the caller never sees an old count next to a null list.
    if (count)
        *count = 0;
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    int displays = sdl2->GetNumVideoDisplays();
    if (displays < 0) {
        fail_sdl2("SDL_GetDisplays");
        return nullptr;
    }
    // One entry more than there are displays, for the closing 0. Two displays give the list 1, 2,
    // 0 and a count of 2. The caller releases the list with SDL_free.
    auto* ids = static_cast<SDL_DisplayID*>(sdl2->malloc(sizeof(SDL_DisplayID) * (displays + 1)));
    if (!ids) {
        fail("Out of memory");
        return nullptr;
    }
    for (int i = 0; i < displays; ++i)
        ids[i] = static_cast<SDL_DisplayID>(i + 1);
    ids[displays] = 0;
    if (count)
        *count = displays;
    return ids;
}

SDL_DisplayID SDL_GetPrimaryDisplay(void) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return 0;
    // Having no display is a failure as well as a negative count, because there is no id to
    // return.
    if (sdl2->GetNumVideoDisplays() < 1) {
        fail_sdl2("SDL_GetPrimaryDisplay");
        return 0;
    }
    // SDL2 puts the primary display at index 0, which is id 1.
    return 1;
}

SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window) {
    if (!window) {
        fail("Invalid window");
        return 0;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return 0;
    int index = sdl2->GetWindowDisplayIndex(unwrap(window));
    if (index < 0) {
        fail_sdl2("SDL_GetDisplayForWindow");
        return 0;
    }
    // The same shift as in SDL_GetDisplays, so the id can be compared with the entries of that
    // list.
    return static_cast<SDL_DisplayID>(index + 1);
}

bool SDL_GetDisplayUsableBounds(SDL_DisplayID displayID, SDL_Rect* rect) {
    if (!rect)
        return fail("Parameter 'rect' is invalid");
    int index = display_index(displayID);
    if (index < 0)
        return false;
    sdl2::Rect bounds{};
    // api() needs no null test here, since display_index gives a valid index only when SDL2 is
    // open. The caller's rectangle is written only after success.
    if (sdl2::api()->GetDisplayUsableBounds(index, &bounds) != 0)
        return fail_sdl2("SDL_GetDisplayUsableBounds");
    *rect = {bounds.x, bounds.y, bounds.w, bounds.h};
    return true;
}

SDL_DisplayMode const* SDL_GetCurrentDisplayMode(SDL_DisplayID displayID) {
    int index = display_index(displayID);
    if (index < 0)
        return nullptr;
    sdl2::DisplayMode mode{};
    if (sdl2::api()->GetCurrentDisplayMode(index, &mode) != 0) {
        fail_sdl2("SDL_GetCurrentDisplayMode");
        return nullptr;
    }
    // SDL3 hands out a pointer that stays valid; keep one record per display and refresh it.
    static std::mutex modes_mutex;
    // The records are never removed, and each is held by its own pointer, so adding a display
    // doesn't move the others. A later call for the same display overwrites the values a caller
    // already holds a pointer to.
    static std::map<SDL_DisplayID, std::unique_ptr<SDL_DisplayMode>> modes;
    std::lock_guard lock(modes_mutex);
    // Looking up a new id inserts an empty slot, which is filled at once; known ids reuse their
    // record.
    auto& slot = modes[displayID];
    if (!slot)
        slot = std::make_unique<SDL_DisplayMode>();
    *slot = {};
    slot->displayID = displayID;
    slot->format = mode.format;
    slot->w = mode.w;
    slot->h = mode.h;
    slot->pixel_density = 1.0f;
    slot->refresh_rate = static_cast<float>(mode.refresh_rate);
    slot->refresh_rate_numerator = mode.refresh_rate;
    // A rate of 60 is stored as 60.0 and as 60/1. An unknown rate of 0 becomes 0/0, so test the
    // denominator before dividing.
    slot->refresh_rate_denominator = mode.refresh_rate ? 1 : 0;
    return slot.get();
}

bool SDL_GL_SetAttribute(SDL_GLAttr attr, int value) {
    // Checked before SDL2 is opened: an attribute without a counterpart is refused here, as -1
    // must not reach SDL2 as a number.
    int sdl2_attr = sdl2_gl_attribute(attr);
    if (sdl2_attr < 0)
        return fail("Unknown OpenGL attribute");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    return sdl2->GL_SetAttribute(sdl2_attr, value) == 0 || fail_sdl2("SDL_GL_SetAttribute");
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    if (!window) {
        fail("Invalid window");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto context = sdl2->GL_CreateContext(unwrap(window));
    // On failure the error is recorded and the null context is returned by the line below.
    if (!context)
        fail_sdl2("SDL_GL_CreateContext");
    return static_cast<SDL_GLContext>(context);
}

bool SDL_GL_DestroyContext(SDL_GLContext context) {
    if (!context)
        return fail("Parameter 'context' is invalid");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL2 reports nothing here, so true means only that the call was made.
    sdl2->GL_DeleteContext(context);
    return true;
}

SDL_FunctionPointer SDL_GL_GetProcAddress(char const* proc) {
    auto const* sdl2 = sdl2::api();
    // A null name returns null without setting an error, so the error text may still be an older
    // one.
    if (!sdl2 || !proc)
        return nullptr;
    return reinterpret_cast<SDL_FunctionPointer>(sdl2->GL_GetProcAddress(proc));
}

bool SDL_GL_SetSwapInterval(int interval) {
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL2 refuses intervals the driver can't do, such as -1 for adaptive sync on some systems;
    // callers can then try 1.
    return sdl2->GL_SetSwapInterval(interval) == 0 || fail_sdl2("SDL_GL_SetSwapInterval");
}

bool SDL_GL_SwapWindow(SDL_Window* window) {
    if (!window)
        return fail("Invalid window");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    // SDL2's swap has no result, so a failure inside it isn't reported to the caller.
    sdl2->GL_SwapWindow(unwrap(window));
    return true;
}

} // extern "C"
