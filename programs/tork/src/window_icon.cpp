#include "window_icon.h"

// The icon is drawn here at compile time rather than kept as a picture file: a shield in the
// launcher's colours with a chevron on it, each pixel averaged over 4 x 4 samples for smooth edges.
namespace velmar {

namespace {

using Icon = std::array<uint8_t, 64 * 64 * 4>;

struct Colour {
    double r, g, b;
};

constexpr Colour border_colour { 0xe0, 0x30, 0x1e };
constexpr Colour field_colour { 0x34, 0x34, 0x3a };
constexpr Colour chevron_colour { 0xff, 0x7a, 0x3c };

// Coordinates are in samples: 256 across, 4 a pixel.
constexpr bool inside_circle(double x, double y, double cx, double cy, double radius)
{
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// A heater shield: straight sides, a flat top, and a point made of two arcs.
constexpr bool inside_shield(double x, double y, double inset)
{
    if (y < 28 + inset || x < 28 + inset || x > 228 - inset)
        return false;
    return inside_circle(x, y, 228, 56, 200 - inset) && inside_circle(x, y, 28, 56, 200 - inset);
}

constexpr double distance_squared_to_segment(double x, double y, double ax, double ay, double bx,
                                             double by)
{
    double dx = bx - ax;
    double dy = by - ay;
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double px = ax + t * dx - x;
    double py = ay + t * dy - y;
    return px * px + py * py;
}

constexpr bool inside_chevron(double x, double y)
{
    constexpr double half_width = 13;
    return distance_squared_to_segment(x, y, 78, 76, 128, 180) <= half_width * half_width
        || distance_squared_to_segment(x, y, 178, 76, 128, 180) <= half_width * half_width;
}

constexpr uint8_t to_byte(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 255)
        return 255;
    return uint8_t(value + 0.5);
}

constexpr Icon draw_icon()
{
    Icon icon {};
    for (int py = 0; py < 64; ++py) {
        for (int px = 0; px < 64; ++px) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    double x = px * 4 + sx + 0.5;
                    double y = py * 4 + sy + 0.5;
                    if (!inside_shield(x, y, 0))
                        continue;
                    Colour c = border_colour;
                    if (inside_chevron(x, y)) {
                        c = chevron_colour;
                    } else if (inside_shield(x, y, 14)) {
                        // The field lightens a little towards the top, as if lit from above.
                        double light = 1.0 + 0.35 * (1.0 - y / 256.0);
                        c = { field_colour.r * light, field_colour.g * light, field_colour.b * light };
                    }
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    covered += 1;
                }
            }
            auto at = std::size_t(py * 64 + px) * 4;
            if (covered == 0)
                continue;
            icon[at] = to_byte(r / covered);
            icon[at + 1] = to_byte(g / covered);
            icon[at + 2] = to_byte(b / covered);
            icon[at + 3] = to_byte(255 * covered / 16);
        }
    }
    return icon;
}

} // namespace

constinit Icon const window_icon = draw_icon();

} // namespace velmar
