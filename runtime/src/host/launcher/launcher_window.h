#pragma once

#include "host/launcher/launcher_canvas.h"
#include "loader/profile.h"
#include "sys/platform.h"
#include "sys/sdl3_abi.h"

#include <memory>
#include <string>

// The launcher's own small window on SDL's renderer, with the SDL functions it uses.
namespace recomp {

// Looked up in this order when the window opens.
#define RECOMP_LAUNCHER_SDL_FUNCTIONS(X)                                                           \
    X(SDL_SetRenderDrawColor)                                                                      \
    X(SDL_RenderClear)                                                                             \
    X(SDL_RenderFillRect)                                                                          \
    X(SDL_RenderRect)                                                                              \
    X(SDL_RenderDebugText)                                                                         \
    X(SDL_RenderPresent)                                                                           \
    X(SDL_PollEvent)                                                                               \
    X(SDL_ConvertEventToRenderCoordinates)                                                         \
    X(SDL_ShowOpenFileDialog)                                                                      \
    X(SDL_ShowOpenFolderDialog)                                                                    \
    X(SDL_SetRenderScale)                                                                          \
    X(SDL_OpenGamepad)                                                                             \
    X(SDL_Delay)                                                                                   \
    X(SDL_DestroyRenderer)                                                                         \
    X(SDL_DestroyWindow)                                                                           \
    X(SDL_RenderReadPixels)                                                                        \
    X(SDL_ConvertSurface)                                                                          \
    X(SDL_DestroySurface)

struct LauncherSdl {
#define RECOMP_LAUNCHER_SDL_FIELD(name) name##_fn name = nullptr;
    RECOMP_LAUNCHER_SDL_FUNCTIONS(RECOMP_LAUNCHER_SDL_FIELD)
#undef RECOMP_LAUNCHER_SDL_FIELD
};

class LauncherWindow final : public LauncherCanvas {
public:
    LauncherWindow(sys::Library sdl3, SDL_Window* window, SDL_Renderer* renderer,
                   LauncherSdl const& sdl);
    LauncherWindow(LauncherWindow const&) = delete;
    LauncherWindow& operator=(LauncherWindow const&) = delete;
    // Closes the window if close wasn't called.
    ~LauncherWindow() override;

    void fill_rect(LauncherRect rect, LauncherColor color) override;
    void outline_rect(LauncherRect rect, LauncherColor color) override;
    void debug_text(float x, float y, std::string const& bytes, LauncherColor color) override;
    void set_render_scale(float scale) override;
    void present() override;

    // Destroys renderer and window, then quits the SDL subsystems the window started, so that
    // the game thread can start video on its own.
    void close();

    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    LauncherSdl const& sdl() const { return sdl_; }

    // Polls one event, in canvas coordinates.
    bool poll_event(SDL_Event& event);

private:
    void set_color(LauncherColor color);

    sys::Library sdl3_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    LauncherSdl sdl_;
};

// Opens the window for the profile, scaled to the screen; none when SDL3, its video, the window or
// the renderer isn't there, with the reason in `reason`.
std::unique_ptr<LauncherWindow> open_launcher_window(ProgramDescriptor const& program,
                                                     std::string& reason);

// The window's scale for the primary display's usable bounds, or for a failed query.
int launcher_window_scale(bool bounds_known, int width, int height);

} // namespace recomp
