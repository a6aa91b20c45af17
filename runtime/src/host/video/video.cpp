/*
 * Opens the game window and chooses how it is drawn. open_video first tries an OpenGL window
 * through try_gl_window; when that yields nothing it makes a plain window with an SDL renderer and
 * a 640 x 480 frame texture. Whether VideoState::gl is set records the outcome, and later code
 * branches on it. SDL functions are looked up at run time: the ones needed for opening into
 * locals, the ones needed afterwards into video->sdl as the last step. The remaining functions
 * replace the frame texture and read raw fields from event records.
 */
#include "host/video/video.h"

#include "sys/ascii.h"
#include "sys/platform.h"
#include "sys/sdl3.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <type_traits>

namespace recomp {

namespace {

// Twice the 640 x 480 screen in each direction; the overlay below is three times it.
constexpr int window_width = 1280;
constexpr int window_height = 960;
constexpr std::size_t icon_bytes = 64 * 64 * 4;
constexpr int overlay_width = 1920;
constexpr int overlay_height = 1440;

// A function the video state needs; fatal when this SDL3 lacks it.
#define RECOMP_SDL(library, name)                                                                  \
    sys::sdl3_function<std::remove_pointer_t<name##_fn>>(library, #name)

// Adds no line break, so callers end their text with one. The flush makes the line appear at once
// even when stdout is a pipe or a file.
void print(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Looks at presence, not at the value: RECOMP_NO_VSYNC=0 turns vertical sync off just as 1 does.
bool is_set(const char* name) {
    return sys::get_environment(name).has_value();
}

// Searches for a part of the name, since drivers add details to it: "llvmpipe (LLVM)" matches
// "llvmpipe". The list must stay in lower case because the name is lowered first.
bool names_software_driver(std::string_view renderer) {
    std::string lower = sys::lower_ascii(renderer);
    for (std::string_view driver : {"llvmpipe", "softpipe", "swrast", "software"}) {
        if (lower.find(driver) != std::string::npos)
            return true;
    }
    return false;
}

// Cpu skips the OpenGL attempt, Gpu accepts even a software driver, and Neither tries OpenGL but
// turns software drivers down.
enum class GlideChoice { Neither, Cpu, Gpu };

// The comparison is exact, so "GPU" or a misspelt value means Neither.
GlideChoice glide_choice() {
    auto value = sys::get_environment("RECOMP_GLIDE");
    if (value == "cpu")
        return GlideChoice::Cpu;
    if (value == "gpu")
        return GlideChoice::Gpu;
    return GlideChoice::Neither;
}

// The OpenGL attempt of open_video: a window with a 3.3 core context, the table, a hardware
// driver (unless asked to keep software), the picture program and the overlay. None after it has
// destroyed what it made (context, then window), for the renderer back end to take over.
std::optional<VideoState> try_gl_window(sys::Library sdl3, const std::string& title,
                                        GlideChoice glide) {
    auto create_window = RECOMP_SDL(sdl3, SDL_CreateWindow);
    auto set_attribute = RECOMP_SDL(sdl3, SDL_GL_SetAttribute);
    auto destroy_window = RECOMP_SDL(sdl3, SDL_DestroyWindow);
    // SDL applies these attributes to windows created afterwards, so they have to be set before
    // create_window.
    set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);

    SDL_Window* window = create_window(title.c_str(), window_width, window_height,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window)
        return std::nullopt;

    auto create_context = RECOMP_SDL(sdl3, SDL_GL_CreateContext);
    auto destroy_context = RECOMP_SDL(sdl3, SDL_GL_DestroyContext);
    auto get_proc_address = RECOMP_SDL(sdl3, SDL_GL_GetProcAddress);
    auto set_swap_interval = RECOMP_SDL(sdl3, SDL_GL_SetSwapInterval);
    auto create_surface = RECOMP_SDL(sdl3, SDL_CreateSurface);
    auto create_software_renderer = RECOMP_SDL(sdl3, SDL_CreateSoftwareRenderer);
    SDL_GLContext context = create_context(window);
    if (!context) {
        print("no OpenGL 3.3 here, so the processor draws\n");
        destroy_window(window);
        return std::nullopt;
    }
    // For failures once both window and context exist. The context goes first because it belongs
    // to the window. Returning nullopt lets each caller leave in one statement.
    auto give_up = [&] {
        destroy_context(context);
        destroy_window(window);
        return std::nullopt;
    };

    // Needs a current context, which SDL_GL_CreateContext has just provided.
    auto functions = load_gl_functions(get_proc_address);
    if (!functions)
        return give_up();
    std::string renderer_name = gl_string(*functions, GL_RENDERER);
    std::string version = gl_string(*functions, GL_VERSION);
    // Checked before the program and overlay are built, so that a refused driver costs little.
    // With RECOMP_GLIDE=gpu the name isn't tested at all.
    if (glide != GlideChoice::Gpu && names_software_driver(renderer_name)) {
        print(fmt::format("OpenGL here is software ({}), so the processor draws\n", renderer_name));
        return give_up();
    }
    print(fmt::format("OpenGL {} on {}\n", version, renderer_name));

    auto program = create_picture_program(*functions);
    // The result holds either the program or a string saying why it couldn't be made.
    if (auto* log = std::get_if<std::string>(&program)) {
        print(fmt::format("OpenGL can't be used, so the processor draws: {}\n", *log));
        return give_up();
    }

    SDL_Surface* overlay = create_surface(overlay_width, overlay_height, SDL_PIXELFORMAT_ABGR8888);
    if (!overlay)
        return give_up();
    SDL_Renderer* overlay_renderer = create_software_renderer(overlay);
    if (!overlay_renderer)
        return give_up();
    // Drawing in 640 x 480 coordinates fills the 1920 x 1440 surface.
    RECOMP_SDL(sdl3, SDL_SetRenderScale)(overlay_renderer, 3.0f, 3.0f);

    VideoState video;
    video.window = window;
    // Here the renderer draws on the overlay surface in memory, not on the window; the window gets
    // its picture through OpenGL.
    video.renderer = overlay_renderer;
    // From this point gl is set, which marks the OpenGL back end for the rest of the program.
    GlBackend& gl = video.gl.emplace();
    gl.program = std::get<PictureProgram>(program);
    gl.overlay_surface = overlay;
    gl.functions = *functions;
    gl.frame_texture = create_texture(gl.functions, GL_LINEAR);
    gl.overlay_texture = create_texture(gl.functions, GL_LINEAR);
    gl.swap_window = RECOMP_SDL(sdl3, SDL_GL_SwapWindow);
    gl.get_window_size = RECOMP_SDL(sdl3, SDL_GetWindowSize);
    gl.get_window_size_in_pixels = RECOMP_SDL(sdl3, SDL_GetWindowSizeInPixels);
    gl.flush_renderer = RECOMP_SDL(sdl3, SDL_FlushRenderer);
    if (!is_set("RECOMP_NO_VSYNC")) {
        // Holds what SDL reported, so a driver that refuses the interval leaves vsync false.
        video.vsync = set_swap_interval(1);
    } else {
        // Asked for outright, because a new context may start with syncing on.
        set_swap_interval(0);
        video.vsync = false;
    }
    return video;
}

} // namespace

std::unique_ptr<VideoState> open_video(std::string_view title, std::span<const uint8_t> icon) {
    // Tested before SDL is loaded, so a headless run never touches the library here.
    if (is_set("RECOMP_HEADLESS"))
        return nullptr;
    auto sdl3 = sys::load_sdl3();
    if (!sdl3)
        return nullptr;

    auto init = RECOMP_SDL(*sdl3, SDL_Init);
    auto create_window = RECOMP_SDL(*sdl3, SDL_CreateWindow);
    auto create_renderer = RECOMP_SDL(*sdl3, SDL_CreateRenderer);
    auto set_logical_presentation = RECOMP_SDL(*sdl3, SDL_SetRenderLogicalPresentation);
    auto create_texture_function = RECOMP_SDL(*sdl3, SDL_CreateTexture);
    auto hide_cursor = RECOMP_SDL(*sdl3, SDL_HideCursor);
    auto set_hint = RECOMP_SDL(*sdl3, SDL_SetHint);

    // Makes relative mouse motion follow the system's own pointer acceleration.
    set_hint("SDL_MOUSE_RELATIVE_SYSTEM_SCALE", "1");
    if (!init(SDL_INIT_VIDEO))
        return nullptr;
    // The result is ignored: without gamepad support the game still opens its window.
    init(SDL_INIT_GAMEPAD);

    std::string title_text(title);
    GlideChoice glide = glide_choice();
    std::optional<VideoState> opened;
    if (glide != GlideChoice::Cpu)
        opened = try_gl_window(*sdl3, title_text, glide);
    // Reached when OpenGL was ruled out or its attempt failed. try_gl_window has destroyed its
    // window by then, so two windows never stand side by side.
    if (!opened) {
        SDL_Window* window =
            create_window(title_text.c_str(), window_width, window_height, SDL_WINDOW_RESIZABLE);
        if (!window)
            return nullptr;
        // A fresh VideoState has gl empty, which selects the renderer branch further down.
        opened.emplace();
        opened->window = window;
    }
    auto video = std::make_unique<VideoState>(std::move(*opened));

    // Any other size, an empty span included, leaves the window with its default icon. The check
    // also guards the read below, which covers 64 rows of 256 bytes.
    if (icon.size() == icon_bytes) {
        auto create_surface_from = RECOMP_SDL(*sdl3, SDL_CreateSurfaceFrom);
        auto set_window_icon = RECOMP_SDL(*sdl3, SDL_SetWindowIcon);
        // SDL only reads the pixels; the profile's icon lives for the whole run.
        SDL_Surface* surface = create_surface_from(64, 64, SDL_PIXELFORMAT_ABGR8888,
                                                   const_cast<uint8_t*>(icon.data()), 64 * 4);
        if (surface)
            set_window_icon(video->window, surface);
    }

    if (!video->gl) {
        // The null name lets SDL choose the driver.
        video->renderer = create_renderer(video->window, nullptr);
        if (!video->renderer)
            return nullptr;
        auto set_render_vsync = RECOMP_SDL(*sdl3, SDL_SetRenderVSync);
        if (!is_set("RECOMP_NO_VSYNC"))
            video->vsync = set_render_vsync(video->renderer, 1);
        // Drawing stays in 640 x 480 coordinates whatever the window's size: at 1280 x 960
        // everything is doubled, and a window of another shape gets bars.
        set_logical_presentation(video->renderer, 640, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        video->texture = create_texture_function(video->renderer, SDL_PIXELFORMAT_RGB565,
                                                 SDL_TEXTUREACCESS_STREAMING, 640, 480);
    }

    hide_cursor();

    auto set_fullscreen = RECOMP_SDL(*sdl3, SDL_SetWindowFullscreen);
    // Unlike the switches read by is_set, this one needs the value to be exactly "1".
    if (sys::get_environment("RECOMP_FULLSCREEN") == "1") {
        set_fullscreen(video->window, true);
        video->fullscreen = true;
    }

    // Starts the presentation clock at opening, so that the first interval isn't counted from
    // zero.
    video->last_present = sys::monotonic_ns();
// Expands to one assignment for each name in the list. Until it has run the pointers in video->sdl
// are null, which is why the code above uses its own lookups.
#define RECOMP_VIDEO_SDL_LOOKUP(name) video->sdl.name = RECOMP_SDL(*sdl3, name);
    RECOMP_VIDEO_SDL_FUNCTIONS(RECOMP_VIDEO_SDL_LOOKUP)
#undef RECOMP_VIDEO_SDL_LOOKUP
    return video;
}

void create_streaming_texture(VideoState& video, int width, int height) {
    // With OpenGL, frames go into the back end's own texture, and video.renderer belongs to the
    // overlay.
    if (video.gl)
        return;
    SDL_Texture* texture = video.sdl.SDL_CreateTexture(video.renderer, SDL_PIXELFORMAT_XRGB8888,
                                                       SDL_TEXTUREACCESS_STREAMING, width, height);
    // On failure the old texture stays in use, so there is still one to draw into.
    if (texture)
        video.texture = texture;
}

// Copies the bytes because a cast pointer could be misaligned or break the aliasing rules. The
// value is in the machine's byte order. The offset isn't checked, so the caller must keep offset +
// 4 within the record.
uint32_t event_u32(const SDL_Event& event, std::size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&event) + offset, sizeof(value));
    return value;
}

// Takes the four bytes as a float's bits; no number is converted. The same limit on the offset
// holds.
float event_f32(const SDL_Event& event, std::size_t offset) {
    float value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&event) + offset, sizeof(value));
    return value;
}

} // namespace recomp
