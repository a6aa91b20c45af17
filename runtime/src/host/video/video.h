#pragma once

#include "host/gl/gl.h"
#include "host/video/video_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace recomp {

struct CpuContext;
struct HostState;

// Opens the game window with the title and the 64 x 64 RGBA icon (used only when it is exactly
// 16384 bytes): OpenGL 3.3 with the picture program when the driver allows, else an SDL
// renderer. None in headless runs (RECOMP_HEADLESS present), without SDL3, or when no window can
// be made; the window then never opens and the game runs without one.
std::unique_ptr<VideoState> open_video(std::string_view title, std::span<const uint8_t> icon);

// Renderer back end only: a streaming XRGB8888 texture of that size becomes the frame texture
// when SDL makes one; the previous one stays alive.
void create_streaming_texture(VideoState& video, int width, int height);

// Fields of the 128-byte SDL event record; the four bytes at the offset lie inside it.
uint32_t event_u32(const SDL_Event& event, std::size_t offset);
float event_f32(const SDL_Event& event, std::size_t offset);

// Mouse motion and button events from window coordinates to the 640 x 480 screen: through the
// renderer's logical presentation, or with OpenGL through the picture's letterbox.
void map_event_to_screen(const VideoState& video, SDL_Event& event);

// Polls SDL events and hands each to input handling, then presents a new picture when one is
// due. Does nothing without a video state.
void present_frame(CpuContext& context);

// The ordinary picture as 640 x 480 RGB565 rows: the DOS release's VGA frame, the DrawDib frame
// or the DirectDraw primary surface; none when there is none yet.
struct Rgb565Frame {
    const uint8_t* rows = nullptr;
    std::size_t pitch = 0;
};
std::optional<Rgb565Frame> current_frame_rgb565(CpuContext& context);

// While a full-motion video file (".jv") is open and an 8-bit primary shows it: the height of the
// narrower black bar at its top and bottom, or -1 when the whole upper half is black.
std::optional<int32_t> video_band_top(CpuContext& context);

// What draw_frame_gl shows: a texture as it is, rows to upload, or again what it showed last.
struct GlTexturePicture {
    GLuint texture = 0;
};
struct GlPixelPicture {
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum format = 0;
    GLenum type = 0;
    const void* rows = nullptr;
};
struct GlKeepPicture {};
using GlPicture = std::variant<GlTexturePicture, GlPixelPicture, GlKeepPicture>;

enum class Overlay : bool { Off, On };

// OpenGL back end only: draws one letterboxed frame into the window's back buffer (zoomed to the
// video band when there is one) with the overlay blended over it when asked.
void draw_frame_gl(VideoState& video, const GlPicture& picture, Overlay overlay);

// draw_frame_gl, then the buffer swap.
void present_gl_frame(VideoState& video, const GlPicture& picture, Overlay overlay);

// OpenGL back end only: redraws the last frame and reads the window back, rows top first, three
// bytes R, G, B a pixel. None with the renderer back end or a window without pixels.
struct WindowPixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};
std::optional<WindowPixels> read_window_pixels(VideoState& video);

// Holds the frame to the display's rate (or the game's own rate), then records how long the
// frame took. Run by Flip and grBufferSwap before they present.
void pace_frame(CpuContext& context);

// The refresh period of the window's display; 16.667 ms when it reports no usable rate.
std::chrono::nanoseconds display_frame_period(const VideoState& video);

void push_frame_time(VideoState& video, float ms);

// The frame-time graph, frame rate and presentation time in the top-left corner, drawn with the
// video state's renderer in 640 x 480 coordinates.
void draw_stats_overlay(VideoState& video);

} // namespace recomp
