/*
 * Opens the launcher's SDL window, draws on it through the canvas interface and takes it down
 * again. Opening loads SDL3, starts its subsystems, creates window and renderer, and hands both
 * with a filled function table to a LauncherWindow, which owns them from then on. Drawing uses a
 * canvas of 320 by 240 units that SDL fits to the real window, and events are converted back to
 * the same units. A failed step undoes the earlier ones and leaves its reason in the caller's
 * string.
 */
#include "host/launcher/launcher_window.h"

#include "sys/sdl3.h"

#include <algorithm>
#include <fmt/format.h>
#include <type_traits>

namespace recomp {

namespace {

// The name serves twice: with _fn added it is the function pointer type, and as a string it is the
// symbol to look up.
#define RECOMP_SDL(library, name)                                                                  \
    sys::sdl3_function<std::remove_pointer_t<name##_fn>>(library, #name)

// Quits what open_launcher_window started, in the reverse order.
void quit_launcher_sdl(sys::Library sdl3) {
    auto quit_subsystem = RECOMP_SDL(sdl3, SDL_QuitSubSystem);
    quit_subsystem(SDL_INIT_GAMEPAD);
    quit_subsystem(SDL_INIT_VIDEO);
}

SDL_FRect to_sdl(LauncherRect rect) {
    return {rect.x, rect.y, rect.w, rect.h};
}

} // namespace

// The largest whole scale that fits, from 1 to 4. Bounds of 1366 by 728 give min(680 / 240, 1366 /
// 320) = min(2, 4) = 2, and a height of 200 gives 0, raised to 1. Unknown or empty bounds give 2.
int launcher_window_scale(bool bounds_known, int width, int height) {
    if (!bounds_known || width <= 0 || height <= 0)
        return 2;
    int n = std::min((height - 48) / 240, width / 320);
    n = std::min(n, 4);
    return n <= 0 ? 1 : n;
}

LauncherWindow::LauncherWindow(sys::Library sdl3, SDL_Window* window, SDL_Renderer* renderer,
                               LauncherSdl const& sdl)
    : sdl3_(sdl3), window_(window), renderer_(renderer), sdl_(sdl) {}

LauncherWindow::~LauncherWindow() {
    close();
}

void LauncherWindow::close() {
    // A null window marks the closed state, so the destructor does nothing after an explicit
    // close.
    if (!window_)
        return;
    // The renderer belongs to the window and goes first; the subsystems quit last, because both
    // destroy calls still need video.
    sdl_.SDL_DestroyRenderer(renderer_);
    sdl_.SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    quit_launcher_sdl(sdl3_);
}

// SDL keeps the draw colour as renderer state, so the drawing methods set it before each shape or
// text.
void LauncherWindow::set_color(LauncherColor color) {
    sdl_.SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, 255);
}

void LauncherWindow::fill_rect(LauncherRect rect, LauncherColor color) {
    set_color(color);
    auto sdl_rect = to_sdl(rect);
    sdl_.SDL_RenderFillRect(renderer_, &sdl_rect);
}

void LauncherWindow::outline_rect(LauncherRect rect, LauncherColor color) {
    set_color(color);
    auto sdl_rect = to_sdl(rect);
    sdl_.SDL_RenderRect(renderer_, &sdl_rect);
}

void LauncherWindow::debug_text(float x, float y, std::string const& bytes, LauncherColor color) {
    set_color(color);
    sdl_.SDL_RenderDebugText(renderer_, x, y, bytes.c_str());
}

void LauncherWindow::set_render_scale(float scale) {
    sdl_.SDL_SetRenderScale(renderer_, scale, scale);
}

void LauncherWindow::present() {
    sdl_.SDL_RenderPresent(renderer_);
}

bool LauncherWindow::poll_event(SDL_Event& event) {
    if (!sdl_.SDL_PollEvent(&event))
        return false;
    // Mouse positions arrive in window coordinates; converted, they can be compared with the row
    // boxes of the canvas.
    sdl_.SDL_ConvertEventToRenderCoordinates(renderer_, &event);
    return true;
}

std::unique_ptr<LauncherWindow> open_launcher_window(ProgramDescriptor const& program,
                                                     std::string& reason) {
    auto sdl3 = sys::load_sdl3();
    if (!sdl3) {
        reason = "SDL3 couldn't be loaded";
        return nullptr;
    }
    // Reads SDL's error text for the caller, so it has to run straight after the failed call,
    // before another SDL call can replace that text.
    auto no_window = [&] {
        reason = RECOMP_SDL(*sdl3, SDL_GetError)();
        return nullptr;
    };
    auto init = RECOMP_SDL(*sdl3, SDL_Init);
    if (!init(SDL_INIT_VIDEO))
        return no_window();
    // The result is ignored on purpose: the launcher opens without gamepad support too.
    init(SDL_INIT_GAMEPAD);
    // Takes the error text first, then destroys the window if there is one, and quits the
    // subsystems last.
    auto give_up = [&](SDL_Window* window) {
        auto failed = no_window();
        if (window)
            RECOMP_SDL(*sdl3, SDL_DestroyWindow)(window);
        quit_launcher_sdl(*sdl3);
        return failed;
    };

    std::string title = fmt::format("{} - Brask - {} - Launcher", program.title, program.version);
    auto primary_display = RECOMP_SDL(*sdl3, SDL_GetPrimaryDisplay);
    auto usable_bounds = RECOMP_SDL(*sdl3, SDL_GetDisplayUsableBounds);
    SDL_Rect bounds{};
    bool known = usable_bounds(primary_display(), &bounds);
    int n = launcher_window_scale(known, bounds.w, bounds.h);

    auto create_window = RECOMP_SDL(*sdl3, SDL_CreateWindow);
    SDL_Window* window = create_window(title.c_str(), 320 * n, 240 * n, SDL_WINDOW_RESIZABLE);
    if (!window)
        return give_up(nullptr);

    SDL_Surface* icon = nullptr;
    // The icon is optional, and without it the window still opens. Its 64 pixels a row at 4 bytes
    // each make the pitch of 256.
    if (auto pixels = usable_window_icon(program)) {
        auto create_surface_from = RECOMP_SDL(*sdl3, SDL_CreateSurfaceFrom);
        auto set_window_icon = RECOMP_SDL(*sdl3, SDL_SetWindowIcon);
        // SDL copies the icon and never writes through the pointer.
        icon = create_surface_from(64, 64, SDL_PIXELFORMAT_ABGR8888,
                                   const_cast<uint8_t*>(pixels->data()), 256);
        if (icon)
            set_window_icon(window, icon);
    }

    SDL_Renderer* renderer = RECOMP_SDL(*sdl3, SDL_CreateRenderer)(window, nullptr);
    if (!renderer)
        return give_up(window);
    RECOMP_SDL(*sdl3, SDL_SetRenderLogicalPresentation)
    (renderer, 320, 240, SDL_LOGICAL_PRESENTATION_LETTERBOX);

    // The list that declares the table's fields also fills them, so a name added there gets both
    // its field and its lookup. The icon surface is released only after this, through the new
    // table.
    LauncherSdl sdl;
#define RECOMP_LAUNCHER_SDL_LOOKUP(name) sdl.name = RECOMP_SDL(*sdl3, name);
    RECOMP_LAUNCHER_SDL_FUNCTIONS(RECOMP_LAUNCHER_SDL_LOOKUP)
#undef RECOMP_LAUNCHER_SDL_LOOKUP
    if (icon)
        sdl.SDL_DestroySurface(icon);
    return std::make_unique<LauncherWindow>(*sdl3, window, renderer, sdl);
}

} // namespace recomp
