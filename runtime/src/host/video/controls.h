#pragma once

// The grey bevelled look that every in-window interface shares (dialogs, the menu bar, the
// question box), and the layout and drawing of one dialog. Coordinates are logical pixels of the
// 640 x 480 screen.

#include "host/dialog_box/dialog_view.h"
#include "host/video/video_state.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recomp {

struct HostState;

// Packed 0x00BBGGRR, red in the low byte.
inline constexpr uint32_t ui_face = 0xC0C0C0;
inline constexpr uint32_t ui_light = 0xFFFFFF;
inline constexpr uint32_t ui_shadow = 0x808080;
inline constexpr uint32_t ui_dark = 0x000000;
inline constexpr uint32_t ui_selection = 0x800000;

void set_draw_rgb(VideoState& video, uint32_t colour);

// A rectangle in the current colour; one whose size comes out empty or negative draws nothing.
void fill_rect(VideoState& video, SDL_FRect rect);
void draw_line(VideoState& video, float x1, float y1, float x2, float y2);
void outline_rect(VideoState& video, SDL_FRect rect);

void draw_raised_bevel(VideoState& video, SDL_FRect rect);
enum class SunkenFill { Light, Face, None };
void draw_sunken_box(VideoState& video, SDL_FRect rect, SunkenFill fill);

// The raised frame with its 18-pixel caption bar and the caption.
void draw_window_frame(VideoState& video, SDL_FRect rect, std::string_view caption);

// What an interface is drawn over: the last game picture with the renderer back end, a
// transparent overlay with OpenGL. Blending is off afterwards.
void draw_interface_background(VideoState& video);

enum class FrameSleep : bool { No, Yes };
// Shows what the interface drew: with OpenGL the last game picture with the overlay over it and
// the buffer swap (the renderer back end presented when it drew). Without vertical sync the
// frame's 16.667 ms are slept when asked.
void present_interface(HostState& host, VideoState& video, FrameSleep sleep);

// The game's picture is presented again at the next event poll.
void reset_presentation(VideoState& video);

// Scripted runs: what the interface drew, presented, read back and written as "<file>" in the
// script's output folder, then "<what> saved as <file>" printed. The renderer back end has no
// picture to read back and writes none.
void save_interface_picture(HostState& host, VideoState& video, std::string_view file,
                            std::string_view what);

struct DialogLayout {
    float x = 0, y = 0, w = 0, h = 0;
    uint64_t rows = 0;
    float row_height = 0;
};

DialogLayout layout_dialog(const DialogView& view);
SDL_FRect dialog_row_rect(const DialogLayout& layout, uint64_t row);
// The left end of a slider row's track.
float slider_track_left(const DialogLayout& layout);

// The whole dialog over the current picture; the renderer back end presents it.
void draw_controls(VideoState& video, const DialogView& view, const DialogLayout& layout,
                   uint64_t focus);

void draw_label(VideoState& video, SDL_FRect row, float text_y, bool focused, uint32_t colour,
                float x, std::string_view text);

// Each option's (x, width), side by side ending at the dialog's inner right edge.
std::vector<std::pair<float, float>> choice_positions(const DialogLayout& layout,
                                                      std::span<const std::string> options);

} // namespace recomp
