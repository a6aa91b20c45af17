#pragma once

#include "host/launcher/launcher_canvas.h"
#include "host/launcher/launcher_theme.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The launcher's drawing layer on its 320 x 240 logical canvas: rects, debug-font text, the
// background, the title bar and the row boxes, flat or with the Metal and Iron ornaments.
namespace recomp {

inline constexpr float launcher_width = 320;
inline constexpr float launcher_height = 240;

void launcher_rect(LauncherCanvas& canvas, LauncherRect rect, LauncherColor color, bool filled);

// One byte per character of the UTF-8 text: 32..126 as they are, every other one "?".
std::string printable_ascii_bytes(std::string_view text);

// Characters of UTF-8 text, which is what the debug font's widths count.
std::size_t text_characters(std::string_view text);

// 8 pixels a character.
float launcher_text_width(std::string_view text);
float centred_x(std::string_view text);
float right_aligned_x(std::string_view text);

void draw_launcher_text(LauncherCanvas& canvas, float x, float y, std::string_view text,
                        LauncherColor color);

void draw_launcher_background(LauncherCanvas& canvas, LauncherTheme const& theme);
void draw_title_bar(LauncherCanvas& canvas, LauncherTheme const& theme, std::string_view title,
                    std::string_view version);
void draw_row_box(LauncherCanvas& canvas, LauncherTheme const& theme, LauncherRect rect,
                  bool selected);

void draw_metal_plate(LauncherCanvas& canvas, LauncherTheme const& theme, LauncherRect rect,
                      LauncherColor color);
void draw_iron_plate(LauncherCanvas& canvas, LauncherRect rect, LauncherColor color);

// The ornaments' generator steps, s * M + A in wrapping 32-bit arithmetic.
constexpr uint32_t step_p(uint32_t s) {
    return s * 0x0019660Du + 0x3C6EF35Fu;
}
constexpr uint32_t step_q(uint32_t s) {
    return s * 0x17385CA9u + 0x47502932u;
}
constexpr uint32_t step_u(uint32_t s) {
    return s * 0xAF490A95u + 0xD1CCF6E9u;
}
constexpr uint32_t step_v(uint32_t s) {
    return s * 0x0979E791u + 0xAAF95334u;
}
constexpr uint32_t step_w(uint32_t s) {
    return s * 0xAA9D885Du + 0x6252E503u;
}

} // namespace recomp
