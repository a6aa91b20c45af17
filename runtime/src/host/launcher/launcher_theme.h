#pragma once

#include <cstdint>
#include <string_view>

// The launcher's colours and the style of its ornaments, parsed from the game profile's text.
namespace recomp {

struct LauncherColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    bool operator==(LauncherColor const&) const = default;
};

// c + n and c - n per channel, stopping at 255 and 0.
LauncherColor lighter(LauncherColor c, int n);
LauncherColor darker(LauncherColor c, int n);

enum class LauncherStyle { Plain, Metal, Iron };

struct LauncherTheme {
    LauncherStyle style = LauncherStyle::Plain;
    LauncherColor background{0x0E, 0x12, 0x10};
    LauncherColor panel{0x1A, 0x22, 0x1E};
    LauncherColor selected{0x2E, 0x5C, 0x40};
    LauncherColor border{0x5A, 0x96, 0x6E};
    LauncherColor text{0xE1, 0xE6, 0xDC};
    LauncherColor value{0xEB, 0xCD, 0x6E};
    LauncherColor good{0x6E, 0xE1, 0x78};
    LauncherColor bad{0xF5, 0x69, 0x5A};
    LauncherColor dim{0x78, 0x82, 0x7D};

    bool operator==(LauncherTheme const&) const = default;
};

// "key=value" items separated by ";", starting from the defaults; bad items are skipped.
LauncherTheme parse_launcher_theme(std::string_view text);

// Sets the theme in force from the text; only the first call of the process counts.
void set_launcher_theme(std::string_view text);

// The theme in force, or the defaults before it is set.
LauncherTheme const& current_launcher_theme();

} // namespace recomp
