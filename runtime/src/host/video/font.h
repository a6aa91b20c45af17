#pragma once

// The one proportional font of the in-window interface: 8-bit coverage cells drawn at three times
// their shown size, so that the renderer's linear scaling gives smooth text on a 14-pixel line.

#include "host/video/video_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recomp {

// One glyph's cell in the atlas; sizes are atlas pixels.
struct UiGlyph {
    uint32_t code_point = 0;
    uint32_t x = 0;       // left column of the cell
    uint32_t width = 0;   // the cell's width
    int32_t x_offset = 0; // where the cell lies relative to the pen
    uint32_t advance = 0;
};

inline constexpr std::size_t ui_glyph_count = 191;
inline constexpr uint32_t ui_font_cell_height = 42;

// 0x20..0x7E then 0xA0..0xFF, cells side by side in that order (generated from the font).
extern const std::array<UiGlyph, ui_glyph_count> ui_glyphs;
// ui_font_atlas_width() x ui_font_cell_height coverage bytes, rows top first.
extern const uint8_t ui_font_atlas[];

// The atlas ends where the last cell does.
inline uint32_t ui_font_atlas_width() {
    return ui_glyphs.back().x + ui_glyphs.back().width;
}

// The code point of UTF-8 text at `at`, which moves past it. The interface's texts are valid
// UTF-8; a stray byte counts as one character the font lacks (U+FFFD).
uint32_t next_code_point(std::string_view text, std::size_t& at);

// The glyph of a code point; "?" for one the font lacks.
const UiGlyph& find_glyph(uint32_t code_point);

// The sum of the advances in 640 x 480 pixels.
float text_width(std::string_view text);

// Draws the text in the renderer's draw colour with its pen starting at x; y is the top of the
// 14-pixel line box. Without a font texture (SDL made none) nothing is drawn.
void draw_text(VideoState& video, float x, float y, std::string_view text);

} // namespace recomp
