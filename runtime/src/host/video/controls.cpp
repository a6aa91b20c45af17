/*
 * Lays out a dialog on a 640 x 480 logical screen and draws it with SDL lines and rectangles.
 * layout_dialog measures the rows and fixes the window's place and row height; draw_controls then
 * draws the background, the frame and the rows, working out a RowGeometry for each row. Row
 * rectangles, slider tracks and option positions are computed from the layout alone, so other code
 * can find the same places again. The renderer's current colour is shared state, set before the
 * shapes that use it. The renderer back end presents at the end of draw_controls, whereas OpenGL
 * waits for present_interface.
 */
#include "host/video/controls.h"

#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/script/png.h"
#include "host/video/font.h"
#include "host/video/video.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

namespace recomp {

namespace {

constexpr float screen_width = 640.0f;
constexpr float screen_height = 480.0f;
constexpr std::chrono::nanoseconds frame_sleep{16'667'000};
// The 160 in layout_dialog and the 212 in slider_track_left count on this length, so the three
// have to change together.
constexpr float slider_track = 160.0f;

// The measurements every row's drawing shares.
struct RowGeometry {
    SDL_FRect rect;
    float text_y;
    float box_size;
    float box_y;
    uint32_t colour;
    bool focused;
};

// Centres an 8-pixel line of text and the row's box on whole pixels. A row 18 high puts the text 5
// down and a 12-pixel box 3 down; a row 10 high has 1 and a 6-pixel box 2 down.
RowGeometry row_geometry(const DialogLayout& layout, const DialogRow& row, uint64_t index,
                         uint64_t focus) {
    SDL_FRect rect = dialog_row_rect(layout, index);
    float height = layout.row_height;
    float box_size = std::min(height - 4.0f, 12.0f);
    // A text row keeps the dark colour even when it is not enabled; other disabled rows turn grey,
    // and the focus never shows on them.
    bool dark = row.enabled || row.kind == DialogRowKind::TextRow;
    return {rect,
            std::floor(rect.y + (height - 8.0f) / 2.0f),
            box_size,
            std::floor(rect.y + (height - box_size) / 2.0f),
            dark ? ui_dark : ui_shadow,
            index == focus && row.enabled};
}

void draw_text_in(VideoState& video, uint32_t colour, float x, float y, std::string_view text) {
    set_draw_rgb(video, colour);
    draw_text(video, x, y, text);
}

// Where the slider's thumb sits along its track: the position's share of the range, rounded.
float thumb_offset(const DialogRow& row) {
    // An empty or reversed range puts the thumb at the left end and avoids dividing by zero.
    if (row.minimum >= row.maximum)
        return 0.0f;
    // The differences are taken in 64 bits so that a very wide range cannot overflow. Position 3
    // in 0 to 10 is a share of 0.3, which puts the thumb at 48.
    double range = static_cast<double>(int64_t{row.maximum} - int64_t{row.minimum});
    double share = static_cast<double>(int64_t{row.position} - int64_t{row.minimum}) / range;
    return static_cast<float>(std::round(share * slider_track));
}

void draw_row(VideoState& video, const DialogLayout& layout, const DialogRow& row,
              const RowGeometry& geometry) {
    float x = layout.x;
    float w = layout.w;
    const SDL_FRect& rect = geometry.rect;
    float height = layout.row_height;
    float size = geometry.box_size;
    float box_y = geometry.box_y;
    uint32_t colour = geometry.colour;
    float label_width = text_width(row.label);
    SunkenFill box_fill = row.enabled ? SunkenFill::Light : SunkenFill::Face;

    switch (row.kind) {
    case DialogRowKind::TextRow:
        draw_text_in(video, colour, x + 12.0f, geometry.text_y, row.label);
        return;
    case DialogRowKind::ButtonRow: {
        // The label has 16 pixels free on either side: the button starts at x + 6, the text at x +
        // 22, and the width adds 32.
        SDL_FRect button{x + 6.0f, rect.y + 1.0f, label_width + 32.0f, height - 2.0f};
        draw_raised_bevel(video, button);
        // The focus outline follows the bevel, which would otherwise paint over it.
        if (geometry.focused) {
            set_draw_rgb(video, ui_dark);
            outline_rect(video, button);
            set_draw_rgb(video, ui_selection);
            fill_rect(video, {x + 10.0f, button.y + button.h - 4.0f, label_width + 24.0f, 1.0f});
        }
        draw_text_in(video, colour, x + 22.0f, geometry.text_y, row.label);
        return;
    }
    case DialogRowKind::CheckRow:
        draw_sunken_box(video, {x + 8.0f, box_y, size, size}, box_fill);
        if (row.checked) {
            set_draw_rgb(video, colour);
            // The tick is drawn twice, the second time one pixel lower, to make its strokes two
            // pixels thick.
            for (float drop : {0.0f, 1.0f}) {
                draw_line(video, x + 11.0f, box_y + 5.0f + drop, x + 13.0f, box_y + 7.0f + drop);
                draw_line(video, x + 13.0f, box_y + 7.0f + drop, x + 17.0f, box_y + 3.0f + drop);
            }
        }
        draw_label(video, rect, geometry.text_y, geometry.focused, colour, x + 28.0f, row.label);
        return;
    case DialogRowKind::ChoiceRow: {
        draw_label(video, rect, geometry.text_y, geometry.focused, colour, x + 12.0f, row.label);
        auto positions = choice_positions(layout, row.options);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            float left = positions[i].first;
            // With a 12-pixel box size the option's box is 8 wide and its mark 2, leaving 3 pixels
            // on either side.
            draw_sunken_box(video, {left, box_y + 2.0f, size - 4.0f, size - 4.0f}, box_fill);
            if (row.selected_option == i) {
                set_draw_rgb(video, colour);
                fill_rect(video, {left + 3.0f, box_y + 5.0f, size - 10.0f, size - 10.0f});
            }
            // The text starts 12 pixels in when the box size is 12. choice_positions allows 16
            // beyond the text, so 4 remain before the next option.
            draw_text_in(video, colour, left + size, geometry.text_y, row.options[i]);
        }
        return;
    }
    case DialogRowKind::SliderRow: {
        draw_label(video, rect, geometry.text_y, geometry.focused, colour, x + 12.0f, row.label);
        float track = slider_track_left(layout);
        float middle = std::floor(rect.y + height / 2.0f) - 2.0f;
        draw_sunken_box(video, {track, middle, slider_track, 4.0f}, SunkenFill::None);
        // The thumb is 9 pixels wide and starts 4 before its offset, which centres it. It comes
        // after the track so that it covers the groove.
        draw_raised_bevel(video,
                          {track + thumb_offset(row) - 4.0f, rect.y + 1.0f, 9.0f, height - 2.0f});
        draw_text_in(video, colour, track + 168.0f, geometry.text_y,
                     fmt::format("{}", row.position));
        return;
    }
    case DialogRowKind::ItemRow: {
        set_draw_rgb(video, ui_light);
        fill_rect(video, rect);
        if (row.selected) {
            set_draw_rgb(video, ui_selection);
            fill_rect(video, rect);
        }
        if (geometry.focused) {
            // The focus frame takes the colour opposite to the row's fill, or it would vanish
            // against it.
            set_draw_rgb(video, row.selected ? ui_light : ui_dark);
            // The frame runs one pixel inside the row rectangle, whose last column is x + w - 7.
            float left = x + 7.0f, right = x + w - 8.0f;
            float top = rect.y + 1.0f, bottom = rect.y + height - 2.0f;
            draw_line(video, left, top, right, top);
            draw_line(video, left, bottom, right, bottom);
            draw_line(video, left, top, left, bottom);
            draw_line(video, right, top, right, bottom);
        }
        draw_text_in(video, row.selected ? ui_light : colour, x + 12.0f, geometry.text_y,
                     row.label);
        return;
    }
    }
}

} // namespace

// Red comes from the low byte, so ui_selection, 0x800000, is a dark blue. The alpha of 255 makes
// drawn parts opaque over the transparent OpenGL background.
void set_draw_rgb(VideoState& video, uint32_t colour) {
    video.sdl.SDL_SetRenderDrawColor(video.renderer, static_cast<Uint8>(colour & 0xFF),
                                     static_cast<Uint8>(colour >> 8 & 0xFF),
                                     static_cast<Uint8>(colour >> 16 & 0xFF), 255);
}

void fill_rect(VideoState& video, SDL_FRect rect) {
    // Written as a negated comparison, the test also turns away a size that is not a number.
    if (!(rect.w > 0.0f) || !(rect.h > 0.0f))
        return;
    video.sdl.SDL_RenderFillRect(video.renderer, &rect);
}

void draw_line(VideoState& video, float x1, float y1, float x2, float y2) {
    video.sdl.SDL_RenderLine(video.renderer, x1, y1, x2, y2);
}

void outline_rect(VideoState& video, SDL_FRect rect) {
    // Lines include their end pixel, hence the 1 taken off: a rectangle 10 wide at x = 5 ends at
    // 14.
    float right = rect.x + rect.w - 1.0f;
    float bottom = rect.y + rect.h - 1.0f;
    draw_line(video, rect.x, rect.y, right, rect.y);
    draw_line(video, rect.x, bottom, right, bottom);
    draw_line(video, rect.x, rect.y, rect.x, bottom);
    draw_line(video, right, rect.y, right, bottom);
}

// Light falls from the top left: a light inner edge there, a grey inner edge and a black outer one
// at the bottom right. The outer top and left edges keep the face colour. Later lines overwrite
// the corners they share with earlier ones, so the order shapes the corners.
void draw_raised_bevel(VideoState& video, SDL_FRect rect) {
    float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    set_draw_rgb(video, ui_face);
    fill_rect(video, rect);
    set_draw_rgb(video, ui_light);
    draw_line(video, x + 1, y + 1, x + w - 2, y + 1);
    draw_line(video, x + 1, y + 1, x + 1, y + h - 2);
    set_draw_rgb(video, ui_shadow);
    draw_line(video, x + 1, y + h - 2, x + w - 2, y + h - 2);
    draw_line(video, x + w - 2, y + 1, x + w - 2, y + h - 2);
    set_draw_rgb(video, ui_dark);
    draw_line(video, x, y + h - 1, x + w - 1, y + h - 1);
    draw_line(video, x + w - 1, y, x + w - 1, y + h - 1);
}

// The reverse of the raised bevel, with the dark edges at the top left. SunkenFill::None leaves
// the interior as it was, as the slider's groove needs. The light edges come last and take the two
// shared outer corners.
void draw_sunken_box(VideoState& video, SDL_FRect rect, SunkenFill fill) {
    float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    if (fill != SunkenFill::None) {
        set_draw_rgb(video, fill == SunkenFill::Light ? ui_light : ui_face);
        fill_rect(video, rect);
    }
    set_draw_rgb(video, ui_shadow);
    draw_line(video, x, y, x + w - 1, y);
    draw_line(video, x, y, x, y + h - 1);
    set_draw_rgb(video, ui_dark);
    draw_line(video, x + 1, y + 1, x + w - 2, y + 1);
    draw_line(video, x + 1, y + 1, x + 1, y + h - 2);
    set_draw_rgb(video, ui_light);
    draw_line(video, x, y + h - 1, x + w - 1, y + h - 1);
    draw_line(video, x + w - 1, y, x + w - 1, y + h - 1);
}

void draw_window_frame(VideoState& video, SDL_FRect rect, std::string_view caption) {
    draw_raised_bevel(video, rect);
    set_draw_rgb(video, ui_selection);
    fill_rect(video, {rect.x + 3.0f, rect.y + 3.0f, rect.w - 6.0f, 18.0f});
    // The text sits 5 pixels below the top of the bar, which centres 8-pixel letters in its 18
    // pixels.
    draw_text_in(video, ui_light, rect.x + 8.0f, rect.y + 8.0f, caption);
}

void draw_interface_background(VideoState& video) {
    const auto& sdl = video.sdl;
    if (!video.gl) {
        sdl.SDL_SetRenderDrawColor(video.renderer, 0, 0, 0, 255);
        sdl.SDL_RenderClear(video.renderer);
        // Without a texture there is no game picture to copy, and the background stays black.
        if (video.texture)
            sdl.SDL_RenderTexture(video.renderer, video.texture, nullptr, nullptr);
    } else {
        // Alpha 0 lets the game picture show through wherever the interface draws nothing.
        sdl.SDL_SetRenderDrawColor(video.renderer, 0, 0, 0, 0);
        sdl.SDL_RenderClear(video.renderer);
    }
    sdl.SDL_SetRenderDrawBlendMode(video.renderer, SDL_BLENDMODE_NONE);
}

void present_interface(HostState& host, VideoState& video, FrameSleep sleep) {
    if (video.gl)
        present_gl_frame(video, GlKeepPicture{}, Overlay::On);
    // With vertical sync on, the sleep is skipped because presenting already paces the loop.
    if (sleep == FrameSleep::Yes && !video.vsync)
        accounted_sleep(host, frame_sleep);
}

void reset_presentation(VideoState& video) {
    video.last_source = FrameSource::NothingYet;
    video.last_frame_counter = 0;
}

void save_interface_picture(HostState& host, VideoState& video, std::string_view file,
                            std::string_view what) {
    // Presenting comes first because the pixels are read back from the window. The reset follows
    // because the window now holds the interface, and the game's picture has to be shown again.
    present_interface(host, video, FrameSleep::No);
    reset_presentation(video);
    auto pixels = read_window_pixels(video);
    if (!pixels)
        return;
    // The message is printed after a successful write, so a script's output never reports a
    // picture that failed to save.
    if (write_png(fmt::format("{}/{}", host.script.out_folder, file),
                  static_cast<uint32_t>(pixels->width), static_cast<uint32_t>(pixels->height),
                  pixels->rgb))
        print_line(fmt::format("{} saved as {}", what, file));
}

DialogLayout layout_dialog(const DialogView& view) {
    float widest_row = 0.0f;
    for (const DialogRow& row : view.rows) {
        float label = text_width(row.label);
        // The default for button, check and item rows: the label plus 32 pixels for the box or
        // margins.
        float width = label + 32.0f;
        if (row.kind == DialogRowKind::TextRow) {
            width = label;
        } else if (row.kind == DialogRowKind::ChoiceRow) {
            width = label + 16.0f;
            // The same 16 pixels an option as in choice_positions; if they differed, the options
            // could run into the label.
            for (const std::string& option : row.options)
                width += text_width(option) + 16.0f;
        } else if (row.kind == DialogRowKind::SliderRow) {
            // A gap of 16, the track, and 40 for the position's digits.
            width = label + 16.0f + 160.0f + 40.0f;
        }
        widest_row = std::max(widest_row, width);
    }
    float widest = view.rows.empty() ? 20.0f : widest_row + 20.0f;

    DialogLayout layout;
    // The upper limit of 624 leaves 8 pixels on either side of the screen. A dialog with no rows
    // and a short title gets the minimum of 260.
    layout.w = std::clamp(std::max(widest, text_width(view.title) + 16.0f) + 24.0f, 260.0f, 624.0f);
    layout.x = std::floor((screen_width - layout.w) / 2.0f);
    layout.rows = view.rows.size();
    // Counting at least one row avoids a division by zero and leaves an empty dialog one row of
    // space.
    float count = static_cast<float>(std::max<std::size_t>(view.rows.size(), 1));
    // The rows share 426 pixels, which with the 46 for caption and margins makes 472 and leaves 4
    // above and below. 20 rows would get 21 and are held to 18; 30 rows get 14.
    layout.row_height = std::clamp(std::floor(426.0f / count), 10.0f, 18.0f);
    layout.h = count * layout.row_height + 46.0f;
    layout.y = std::floor(std::max((screen_height - layout.h) / 2.0f, 4.0f));
    return layout;
}

SDL_FRect dialog_row_rect(const DialogLayout& layout, uint64_t row) {
    return {layout.x + 6.0f, layout.y + 34.0f + static_cast<float>(row) * layout.row_height,
            layout.w - 12.0f, layout.row_height};
}

float slider_track_left(const DialogLayout& layout) {
    // Measured from the right edge, so the tracks of several rows line up whatever their labels.
    // Past the 160 of track, 52 pixels remain, and the position's text starts 8 into them.
    return layout.x + layout.w - 212.0f;
}

// The layout has to come from layout_dialog for this same view, since the rows are placed by it. A
// focus that matches no enabled row highlights nothing.
void draw_controls(VideoState& video, const DialogView& view, const DialogLayout& layout,
                   uint64_t focus) {
    draw_interface_background(video);
    draw_window_frame(video, {layout.x, layout.y, layout.w, layout.h}, view.title);
    for (std::size_t i = 0; i < view.rows.size(); ++i)
        draw_row(video, layout, view.rows[i], row_geometry(layout, view.rows[i], i, focus));
    // With OpenGL the drawing stays in the overlay until present_interface shows it.
    if (!video.gl)
        video.sdl.SDL_RenderPresent(video.renderer);
}

void draw_label(VideoState& video, SDL_FRect row, float text_y, bool focused, uint32_t colour,
                float x, std::string_view text) {
    if (focused) {
        set_draw_rgb(video, ui_selection);
        fill_rect(video, {x - 2.0f, row.y + 1.0f, text_width(text) + 4.0f, row.h - 2.0f});
        // The highlight replaces the caller's colour, because dark text would be hard to read on
        // the dark blue bar.
        colour = ui_light;
    }
    draw_text_in(video, colour, x, text_y, text);
}

std::vector<std::pair<float, float>> choice_positions(const DialogLayout& layout,
                                                      std::span<const std::string> options) {
    std::vector<std::pair<float, float>> positions;
    positions.reserve(options.size());
    float total = 0.0f;
    for (const std::string& option : options) {
        float width = text_width(option) + 16.0f;
        positions.emplace_back(0.0f, width);
        total += width;
    }
    // The lefts need the total, so they are filled in after the widths. Texts of 24 and 40 take 40
    // and 56, 96 in all; with x = 100 and w = 300 they start at 292 and 332 and end at 388. No
    // options give an empty list.
    float left = layout.x + layout.w - 12.0f - total;
    for (auto& [x, width] : positions) {
        x = left;
        left += width;
    }
    return positions;
}

} // namespace recomp
