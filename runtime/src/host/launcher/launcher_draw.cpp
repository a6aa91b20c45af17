/*
 * Draws the launcher's background, title bar, row boxes and text as small rects and debug-font
 * strings on a LauncherCanvas. The theme's style picks the ornaments: Plain stays flat, while
 * Metal and Iron add plates, seams, specks and scratches. Everything is painted back to front, so
 * the order of calls decides what stays visible. The random-looking details come from fixed or
 * position-based seeds and no state is kept between calls, so the same arguments give the same
 * picture on every frame.
 */
#include "host/launcher/launcher_draw.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace recomp {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. Counting the other bytes counts characters: "é"
// is C3 A9, of which only C3 counts.
constexpr bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// (step(s) >> 8) mod k: the generators' low bits are poor, so every draw takes the upper ones.
uint32_t pick(uint32_t stepped, uint32_t k) {
    // k must not be zero, which is why draw_iron_plate clamps its ranges to at least 1.
    return (stepped >> 8) % k;
}

// A coordinate as the unsigned integer the plates' seeds take; a negative one wraps.
uint32_t as_unsigned(float value) {
    // Goes through int64_t because converting a negative float straight to an unsigned type is
    // undefined. This way -1 becomes 0xFFFFFFFF, and fractions are cut off.
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

uint8_t clamp_channel(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

void fill(LauncherCanvas& canvas, float x, float y, float w, float h, LauncherColor color) {
    canvas.fill_rect({x, y, w, h}, color);
}

void draw_metal_background(LauncherCanvas& canvas, LauncherTheme const& theme) {
    auto dark = darker(theme.background, 12);
    auto light = lighter(theme.background, 14);
    // Each seam is a dark line with a light one beside it, which reads as a groove. The lines run
    // one pixel past the canvas edge.
    for (float y : {0.0f, 80.0f, 160.0f}) {
        fill(canvas, 0, y, 321, 1, dark);
        fill(canvas, 0, y + 1, 321, 1, light);
    }
    for (float x : {0.0f, 80.0f, 160.0f, 240.0f}) {
        fill(canvas, x, 0, 1, 241, dark);
        fill(canvas, x + 1, 0, 1, 241, light);
    }
}

void draw_iron_background(LauncherCanvas& canvas, LauncherTheme const& theme) {
    // Mixes seven parts background with one part border: red values of 16 and 80 give (112 + 80) /
    // 8 = 24. Blue takes half the border's red, and green is the background's own.
    int r0 = (7 * theme.background.r + theme.border.r) / 8;
    int g0 = theme.background.g;
    int b0 = (7 * theme.background.b + theme.border.r / 2) / 8;
    // The constant seed keeps the specks still; a seed that changed per frame would make the
    // background flicker.
    uint32_t s = 0x5A5A1996u;
    struct Cluster {
        uint32_t spread;
        int centre_x;
        float centre_y;
    };
    for (Cluster cluster : {Cluster{70, 70, 330}, Cluster{50, 450, 80}}) {
        for (int dot = 0; dot < 500; ++dot) {
            // All four draws come from the same s through different generators, and s itself moves
            // once per dot, below. The difference of two draws gathers dots around the centre:
            // with a spread of 70, a - b runs from -69 to 69 and small values are the commonest.
            int a = static_cast<int>(pick(step_p(s), cluster.spread));
            int b = static_cast<int>(pick(step_q(s), cluster.spread));
            int c = static_cast<int>(pick(step_u(s), cluster.spread));
            int d = static_cast<int>(pick(step_v(s), cluster.spread));
            int x = a - b + cluster.centre_x;
            float y = static_cast<float>(c - d) * 0.6f + cluster.centre_y;
            s = step_w(s);
            // One offset from -2 to 2 goes to all three channels, so dots differ in brightness and
            // hardly in hue.
            int v = static_cast<int>((s >> 8) % 5) - 2;
            fill(canvas, static_cast<float>(x), y, 2, 1,
                 {clamp_channel(r0 + v), clamp_channel(g0 + v), clamp_channel(b0 + v)});
        }
    }
    // The stars carry on from the s that the dots left, so changing the number of dots or clusters
    // moves every star.
    for (int star = 0; star < 220; ++star) {
        auto x = static_cast<float>(pick(step_p(s), 320));
        auto y = static_cast<float>(pick(step_q(s), 240));
        s = step_u(s);
        // Of the ten values, 0 gives a bright star, 1 to 3 a medium one and 4 to 9 a dim one.
        uint32_t u = (s >> 8) % 10;
        LauncherColor color = u == 0   ? LauncherColor{235, 235, 245}
                              : u <= 3 ? LauncherColor{150, 150, 165}
                                       : LauncherColor{80, 80, 92};
        fill(canvas, x, y, 1, 1, color);
    }
}

int rounded_half_width(int radius_squared, int i) {
    // The half width of a disc at row i, rounded to the nearest pixel. For radius 7 (49), row 3
    // gives sqrt(40) = 6.3, so 6, and row 7 gives 0, a single pixel once the caller adds 1. The
    // max keeps the root's argument from going negative.
    return static_cast<int>(std::floor(std::sqrt(std::max(radius_squared - i * i, 0)) + 0.5));
}

void draw_emblem(LauncherCanvas& canvas, LauncherTheme const& theme, float cx) {
    // A disc of radius 7 with a near-black one of radius 6 on top leaves a thin rim. Rows are
    // fixed around y = 15; only cx moves the emblem.
    for (int i = -7; i <= 7; ++i) {
        auto r = static_cast<float>(rounded_half_width(49, i));
        fill(canvas, cx - r, 15.0f + i, 2 * r + 1, 1, darker(theme.panel, 14));
    }
    for (int i = -6; i <= 6; ++i) {
        auto r = static_cast<float>(rounded_half_width(36, i));
        fill(canvas, cx - r, 15.0f + i, 2 * r + 1, 1, {12, 12, 14});
    }
    struct Line {
        float dx, y, w;
    };
    auto dark_drop = darker(theme.value, 90);
    for (Line line :
         {Line{0, 11, 1}, Line{-3, 12, 7}, Line{-3, 13, 7}, Line{-4, 14, 9}, Line{-4, 15, 9},
          Line{-4, 16, 9}, Line{-3, 17, 7}, Line{-3, 18, 7}, Line{0, 19, 1}})
        fill(canvas, cx + line.dx, line.y, line.w, 1, dark_drop);
    // The bright shape is one row shorter at each end than the dark one beneath it, and narrower
    // in between, so a dark edge remains around it.
    for (Line line : {Line{0, 12, 1}, Line{-2, 13, 5}, Line{-3, 14, 7}, Line{-3, 15, 7},
                      Line{-3, 16, 7}, Line{-2, 17, 5}, Line{0, 18, 1}})
        fill(canvas, cx + line.dx, line.y, line.w, 1, theme.value);
    fill(canvas, cx - 1, 13, 2, 1, lighter(theme.value, 110));
    fill(canvas, cx - 6, 22, 13, 1, lighter(theme.panel, 30));
}

void draw_metal_hatching(LauncherCanvas& canvas, LauncherTheme const& theme, int x0) {
    // Hatching stays clear of the title, which starts at x0, and never goes past 32. With x0 = 100
    // the limit is 32 and strokes start at 2, 10, 18 and 26; with x0 = 6 or less the limit is 2
    // and nothing is drawn.
    auto limit = static_cast<float>(std::min(std::max(x0 - 6, 0), 30) + 2);
    for (float f = 2; f < limit; f += 8) {
        for (int j = 0; j <= 17; ++j) {
            // Each stroke leans right by half a pixel per row as it climbs from y = 23 to y = 6,
            // and is cut where it reaches the limit.
            float g = f + static_cast<float>(j) * 0.5f;
            if (g >= limit)
                continue;
            fill(canvas, g, 23.0f - j, 3, 1, theme.border);
            // The mirror image: the extra 3 is the bar's width, so a bar covering 2 to 5 on the
            // left covers 315 to 318 on the right.
            fill(canvas, 320 - g - 3, 23.0f - j, 3, 1, theme.border);
        }
    }
}

} // namespace

void launcher_rect(LauncherCanvas& canvas, LauncherRect rect, LauncherColor color, bool filled) {
    if (filled)
        canvas.fill_rect(rect, color);
    else
        canvas.outline_rect(rect, color);
}

std::string printable_ascii_bytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Skipping these keeps the result exactly as long as text_characters says, so measured
        // widths match the glyphs drawn.
        if (is_utf8_continuation(byte))
            continue;
        bytes += byte >= 32 && byte <= 126 ? c : '?';
    }
    return bytes;
}

std::size_t text_characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return !is_utf8_continuation(static_cast<unsigned char>(c));
    }));
}

float launcher_text_width(std::string_view text) {
    return 8.0f * static_cast<float>(text_characters(text));
}

float centred_x(std::string_view text) {
    // "START" is 40 pixels wide and begins at 140. Text of more than 40 characters gives a
    // negative x.
    return (launcher_width - launcher_text_width(text)) / 2;
}

float right_aligned_x(std::string_view text) {
    // Text ends at 304, 16 pixels short of the right edge, so five characters begin at 264.
    return 304 - launcher_text_width(text);
}

void draw_launcher_text(LauncherCanvas& canvas, float x, float y, std::string_view text,
                        LauncherColor color) {
    canvas.debug_text(x, y, printable_ascii_bytes(text), color);
}

void draw_launcher_background(LauncherCanvas& canvas, LauncherTheme const& theme) {
    fill(canvas, 0, 0, launcher_width, launcher_height, theme.background);
    if (theme.style == LauncherStyle::Metal)
        draw_metal_background(canvas, theme);
    else if (theme.style == LauncherStyle::Iron)
        draw_iron_background(canvas, theme);
}

void draw_title_bar(LauncherCanvas& canvas, LauncherTheme const& theme, std::string_view title,
                    std::string_view version) {
    std::string first(title);
    for (char& c : first) {
        // Changes only ASCII letters, so the bytes of multi-byte characters, and with them the
        // character count, stay as they were.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    std::string second = " - BRASK - " + std::string(version);
    // Both parts are centred as one line. A 10-character title with version "1.0" makes 10 + 14 =
    // 24 characters, so x0 is (320 - 192) / 2 = 64.
    auto characters = static_cast<int>(text_characters(first) + text_characters(second));
    // Signed: a title past 40 characters starts left of the canvas.
    int x0 = (320 - 8 * characters) / 2;
    if (theme.style == LauncherStyle::Metal) {
        draw_metal_plate(canvas, theme, {0, 4, 320, 22}, theme.panel);
        fill(canvas, 0, 25, 321, 1, theme.border);
        draw_metal_hatching(canvas, theme, x0);
    } else if (theme.style == LauncherStyle::Iron) {
        draw_iron_plate(canvas, {1, 4, 318, 22}, theme.panel);
        fill(canvas, 0, 25, 321, 1, theme.border);
        draw_emblem(canvas, theme, 16);
        draw_emblem(canvas, theme, 303);
    }
    auto x = static_cast<float>(x0);
    draw_launcher_text(canvas, x, 12, first, theme.value);
    // A separate call because the colour differs; it starts where the title ends, at 64 + 80 = 144
    // in that example.
    draw_launcher_text(canvas, x + launcher_text_width(first), 12, second, theme.dim);
}

void draw_row_box(LauncherCanvas& canvas, LauncherTheme const& theme, LauncherRect rect,
                  bool selected) {
    LauncherColor color = selected ? theme.selected : theme.panel;
    // One pixel larger on every side. Metal and Iron draw the selection border here, outside the
    // plate, while Plain draws it on the rect itself.
    LauncherRect around{rect.x - 1, rect.y - 1, rect.w + 2, rect.h + 2};
    switch (theme.style) {
    case LauncherStyle::Plain:
        canvas.fill_rect(rect, color);
        if (selected)
            canvas.outline_rect(rect, theme.border);
        return;
    case LauncherStyle::Metal:
        draw_metal_plate(canvas, theme, rect, color);
        if (selected)
            canvas.outline_rect(around, theme.border);
        return;
    case LauncherStyle::Iron:
        draw_iron_plate(canvas, rect, color);
        if (!selected)
            return;
        // Must follow draw_iron_plate, which puts its own near-black outline on this same rect;
        // the selection border replaces it.
        canvas.outline_rect(around, theme.border);
        canvas.outline_rect({rect.x - 2, rect.y - 2, rect.w + 4, rect.h + 4},
                            darker(theme.border, 110));
        float m = rect.y + rect.h / 2;
        // Four columns of falling height, all centred on m, form a triangle pointing at the row.
        // It needs 8 free pixels to the left of the rect.
        fill(canvas, rect.x - 8, m - 3, 1, 6, theme.border);
        fill(canvas, rect.x - 7, m - 2.25f, 1, 4.5f, theme.border);
        fill(canvas, rect.x - 6, m - 1.5f, 1, 3, theme.border);
        fill(canvas, rect.x - 5, m - 0.75f, 1, 1.5f, theme.border);
        return;
    }
}

void draw_metal_plate(LauncherCanvas& canvas, LauncherTheme const& theme, LauncherRect rect,
                      LauncherColor color) {
    auto [x, y, w, h] = rect;
    canvas.fill_rect(rect, color);
    // Light top and left edges against dark bottom and right ones make the plate look raised. The
    // dark edges come last and so own the corners they share with the light ones.
    fill(canvas, x, y, w, 1, lighter(color, 45));
    fill(canvas, x, y, 1, h, lighter(color, 30));
    fill(canvas, x, y + h - 1, w, 1, darker(color, 35));
    fill(canvas, x + w - 1, y, 1, h, darker(color, 35));
    // Lower plates have no room for the corner rivets; the 22-pixel title bar gets them.
    if (h < 20)
        return;
    struct Point {
        float x, y;
    };
    for (Point p : {Point{x + 3, y + 3}, Point{x + w - 5, y + 3}, Point{x + 3, y + h - 5},
                    Point{x + w - 5, y + h - 5}}) {
        // A shadow one pixel down and right, then the 2 x 2 head over it. Both shades come from
        // the panel colour and not from color, so a selected row keeps the same rivets.
        fill(canvas, p.x + 1, p.y + 1, 2, 2, darker(theme.panel, 40));
        fill(canvas, p.x, p.y, 2, 2, lighter(theme.panel, 70));
    }
}

void draw_iron_plate(LauncherCanvas& canvas, LauncherRect rect, LauncherColor color) {
    auto [x, y, w, h] = rect;
    canvas.fill_rect(rect, color);
    // One scratch per 90 square pixels: the 318 x 22 title plate gives 6996 / 90, cut to 77. A
    // plate smaller than 90 gets none.
    auto scratches = static_cast<uint32_t>(w * h / 90);
    if (scratches >= 1) {
        // Seeded from the position, so plates in different places look different while each keeps
        // its pattern from frame to frame.
        uint32_t e = (as_unsigned(y) * 104729u) ^ (as_unsigned(x) * 7919u) ^ 0x2Eu;
        auto wx = static_cast<uint32_t>(std::max(static_cast<int>(w - 4), 1));
        auto hy = static_cast<uint32_t>(std::max(static_cast<int>(h - 4), 1));
        auto light = lighter(color, 16);
        auto dark = darker(color, 12);
        for (uint32_t n = 0; n < scratches; ++n) {
            float px = x + 2 + static_cast<float>(pick(step_p(e), wx));
            // Taken before the bounds tests, so the seed moves on even when a scratch is skipped.
            // Otherwise each remaining pass would repeat the same rejected draw.
            uint32_t j = step_v(e);
            // Matters for narrow plates, where wx was raised to 1: with w = 3 the start x + 2
            // already lies past x + 1.
            if (px < x + w - 2) {
                float py = y + 2 + static_cast<float>(pick(step_q(e), hy));
                if (py < y + h - 2) {
                    // Gives 2 to 7 pixels; the edge tests in the loop may end a scratch sooner.
                    uint32_t length = (j >> 8) % 6 + 2;
                    auto tone = pick(step_u(e), 3) == 0 ? light : dark;
                    for (uint32_t drawn = 1;; ++drawn) {
                        fill(canvas, px, py, 1, 1, tone);
                        // Stepped once per pixel drawn, the last included. The scratch moves right
                        // each time and drops a row on about one step in three.
                        j = step_p(j);
                        if (drawn == length)
                            break;
                        px += 1;
                        if (px >= x + w - 2)
                            break;
                        if ((j >> 8) % 3 == 0)
                            py += 1;
                        if (py >= y + h - 2)
                            break;
                    }
                }
            }
            // The next scratch starts from where this walk ended, so altering the length or the
            // loop's exits changes all later scratches on the plate.
            e = j;
        }
    }
    fill(canvas, x, y, w, 1, lighter(color, 50));
    fill(canvas, x, y + 1, w, 1, lighter(color, 22));
    fill(canvas, x, y, 1, h, lighter(color, 35));
    fill(canvas, x, y + h - 1, w, 1, darker(color, 40));
    fill(canvas, x + w - 1, y, 1, h, darker(color, 40));
    // Lies one pixel outside rect, so neighbouring plates need that much space between them.
    canvas.outline_rect({x - 1, y - 1, w + 2, h + 2}, {6, 6, 8});
}

} // namespace recomp
