/*
 * Turns the profile's theme text into the launcher's colours and ornament style, and holds the one
 * theme in force. Parsing starts from a default theme and overwrites it item by item, so what the
 * text leaves out keeps its default. The first call that sets the theme stores the result behind a
 * once flag, and readers get a reference to it or to the defaults. Setting must come before the
 * first frame that should show it.
 */
#include "host/launcher/launcher_theme.h"

#include "sys/ascii.h"

#include <mutex>
#include <optional>

namespace recomp {

namespace {

uint8_t channel_plus(uint8_t c, int n) {
    // Lowering c first keeps the sum within 255: for c = 250 and n = 20 it is min(250, 235) + 20 =
    // 255. n must not be negative.
    return static_cast<uint8_t>(std::min<int>(c, 255 - n) + n);
}

uint8_t channel_minus(uint8_t c, int n) {
    // The subtraction is done in int, so 10 - 16 gives -6 and is raised to 0 instead of wrapping
    // round.
    return static_cast<uint8_t>(std::max<int>(c - n, 0));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Six characters of hexadecimal, after any number of "#"; a "+" and five digits parse too, as a
// number parse takes its sign.
std::optional<LauncherColor> parse_color(std::string_view value) {
    while (!value.empty() && value.front() == '#')
        value.remove_prefix(1);
    if (value.size() != 6)
        return std::nullopt;
    // For "+12345" the sign is dropped and five digits remain, giving 0x012345, so r = 0x01, g =
    // 0x23 and b = 0x45.
    std::string_view digits = value.front() == '+' ? value.substr(1) : value;
    uint32_t number = 0;
    for (char c : digits) {
        int digit = hex_digit(c);
        if (digit < 0)
            return std::nullopt;
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    return LauncherColor{static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 8),
                         static_cast<uint8_t>(number)};
}

// The pointer leads into the theme passed in. Names match in exact case, and an unknown key gives
// null.
LauncherColor* color_of(LauncherTheme& theme, std::string_view key) {
    struct Key {
        std::string_view name;
        LauncherColor LauncherTheme::*color;
    };
    static constexpr Key keys[] = {
        {"background", &LauncherTheme::background},
        {"panel", &LauncherTheme::panel},
        {"selected", &LauncherTheme::selected},
        {"border", &LauncherTheme::border},
        {"text", &LauncherTheme::text},
        {"value", &LauncherTheme::value},
        {"good", &LauncherTheme::good},
        {"bad", &LauncherTheme::bad},
        {"dim", &LauncherTheme::dim},
    };
    for (auto const& entry : keys) {
        if (entry.name == key)
            return &(theme.*entry.color);
    }
    return nullptr;
}

std::once_flag theme_set;
std::optional<LauncherTheme> theme_in_force;

} // namespace

LauncherColor lighter(LauncherColor c, int n) {
    return {channel_plus(c.r, n), channel_plus(c.g, n), channel_plus(c.b, n)};
}

LauncherColor darker(LauncherColor c, int n) {
    return {channel_minus(c.r, n), channel_minus(c.g, n), channel_minus(c.b, n)};
}

LauncherTheme parse_launcher_theme(std::string_view text) {
    LauncherTheme theme;
    while (true) {
        auto end = text.find(';');
        std::string_view item = text.substr(0, end);
        auto equals = item.find('=');
        if (equals != std::string_view::npos) {
            auto key = sys::trim_ascii_white(item.substr(0, equals));
            auto value = sys::trim_ascii_white(item.substr(equals + 1));
            // The key needs exact case, the style word doesn't. An unknown word selects Plain,
            // even after an earlier item chose another style.
            if (key == "style") {
                if (sys::equals_ignoring_ascii_case(value, "metal"))
                    theme.style = LauncherStyle::Metal;
                else if (sys::equals_ignoring_ascii_case(value, "iron"))
                    theme.style = LauncherStyle::Iron;
                else
                    theme.style = LauncherStyle::Plain;
            } else if (auto* color = color_of(theme, key)) {
                // A colour that doesn't parse leaves the default or an earlier item's value in
                // place.
                if (auto parsed = parse_color(value))
                    *color = *parsed;
            }
        }
        // Tested after the item is handled, so a last item without ";" still counts. Going on with
        // npos would remove nothing and loop for ever.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return theme;
}

void set_launcher_theme(std::string_view text) {
    std::call_once(theme_set, [&] { theme_in_force = parse_launcher_theme(text); });
}

LauncherTheme const& current_launcher_theme() {
    static LauncherTheme const defaults;
    // Set and read on the first thread only.
    if (theme_in_force)
        return *theme_in_force;
    return defaults;
}

} // namespace recomp
