#pragma once

#include "host/gl/gl.h"
#include "sys/sdl3_abi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace recomp {

// The last frame times in milliseconds, oldest first; a push onto a full ring drops the oldest.
class FrameTimeRing {
public:
    static constexpr std::size_t capacity = 120;

    void push(float ms) {
        if (m_count == capacity) {
            m_values[m_start] = ms;
            m_start = (m_start + 1) % capacity;
            return;
        }
        m_values[(m_start + m_count) % capacity] = ms;
        ++m_count;
    }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The i-th value, 0 being the oldest.
    float operator[](std::size_t i) const { return m_values[(m_start + i) % capacity]; }

private:
    std::array<float, capacity> m_values{};
    std::size_t m_start = 0;
    std::size_t m_count = 0;
};

// Which kind of picture the last presentation showed.
enum class FrameSource : uint8_t { NothingYet, Ordinary, Glide };

// The rows of a full-motion video that the OpenGL drawing zooms to.
struct VideoBand {
    uint32_t top = 0;
    uint32_t height = 0;
    bool operator==(const VideoBand&) const = default;
};

// The OpenGL back end: the picture program, the overlay surface that the software renderer draws
// on (1920 x 1440, bytes R, G, B, A), the table and the textures. The context is current on the
// window and is never stored.
struct GlBackend {
    PictureProgram program;
    SDL_Surface* overlay_surface = nullptr;
    GlFunctions functions;
    SDL_GL_SwapWindow_fn swap_window = nullptr;
    SDL_GetWindowSize_fn get_window_size = nullptr;
    SDL_GetWindowSizeInPixels_fn get_window_size_in_pixels = nullptr;
    SDL_FlushRenderer_fn flush_renderer = nullptr;
    GLuint frame_texture = 0;
    GLuint overlay_texture = 0;
    GLuint shown_texture = 0; // 0: none
    std::optional<VideoBand> video_band;
    // The size and format of what frame_texture holds, so that an upload of the same shape only
    // replaces its pixels.
    std::optional<std::array<uint32_t, 4>> frame_texture_shape;
    bool overlay_texture_sized = false;
};

// The SDL functions the video state calls after opening, looked up once at open in this order.
#define RECOMP_VIDEO_SDL_FUNCTIONS(X)                                                              \
    X(SDL_GetDisplayForWindow)                                                                     \
    X(SDL_GetCurrentDisplayMode)                                                                   \
    X(SDL_SetWindowRelativeMouseMode)                                                              \
    X(SDL_RenderCoordinatesToWindow)                                                               \
    X(SDL_WarpMouseInWindow)                                                                       \
    X(SDL_CreateTexture)                                                                           \
    X(SDL_UpdateTexture)                                                                           \
    X(SDL_RenderClear)                                                                             \
    X(SDL_RenderTexture)                                                                           \
    X(SDL_RenderPresent)                                                                           \
    X(SDL_PollEvent)                                                                               \
    X(SDL_ConvertEventToRenderCoordinates)                                                         \
    X(SDL_SetWindowFullscreen)                                                                     \
    X(SDL_OpenGamepad)                                                                             \
    X(SDL_SetRenderDrawBlendMode)                                                                  \
    X(SDL_SetRenderDrawColor)                                                                      \
    X(SDL_RenderFillRect)                                                                          \
    X(SDL_RenderLine)                                                                              \
    X(SDL_RenderDebugText)                                                                         \
    X(SDL_SetRenderScale)                                                                          \
    X(SDL_SetTextureColorMod)                                                                      \
    X(SDL_GetRenderDrawColor)                                                                      \
    X(SDL_SetTextureBlendMode)                                                                     \
    X(SDL_SetTextureScaleMode)                                                                     \
    X(SDL_ShowCursor)                                                                              \
    X(SDL_HideCursor)

struct VideoSdlFunctions {
#define RECOMP_VIDEO_SDL_MEMBER(name) name##_fn name = nullptr;
    RECOMP_VIDEO_SDL_FUNCTIONS(RECOMP_VIDEO_SDL_MEMBER)
#undef RECOMP_VIDEO_SDL_MEMBER
};

// The open window's back end and its presentation bookkeeping; the HostState holds none until a
// window is opened. gl is set exactly when the window draws with OpenGL; with the renderer back
// end, renderer is the window's and texture receives each frame. Instants are nanoseconds on the
// HostState's clock.
struct VideoState {
    FrameTimeRing frame_times;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::optional<GlBackend> gl;
    bool overlay_in_last_frame = false;
    uint64_t last_present = 0;
    FrameSource last_source = FrameSource::NothingYet;
    uint64_t last_frame_counter = 0;
    float present_ms_average = 0.0f;
    bool stats_visible = false;
    bool fullscreen = false;
    bool vsync = false;
    // Input tracking of the SDL event handling.
    bool relative_mouse = false;
    std::array<float, 2> motion_remainder{};
    bool drag_pending = false;
    std::array<float, 2> drag_motion{};
    uint32_t held_buttons = 0;
    SDL_Texture* font_texture = nullptr;
    VideoSdlFunctions sdl;
};

// A frame-pacing request: the frame interval and the next deadline, in nanoseconds on the
// monotonic clock.
struct FramePacing {
    uint64_t interval_ns = 0;
    uint64_t deadline_ns = 0;
};

struct ScreenSize {
    uint32_t width = 640;
    uint32_t height = 480;
};

} // namespace recomp
