#pragma once

#include "cpu/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The game profile: everything the runtime knows about the one game it runs. A profile is one
// static, read-only ProgramDescriptor; its texts are UTF-8 views and its tables views of records
// that live as long as the process. Nothing here is ever written.
namespace recomp {

// A switch that sets a flag in guest memory before the game runs.
struct ProgramOption {
    std::string_view name;   // the argument that turns it on, ASCII case ignored
    uint32_t flag_address;   // where the 32-bit value 1 is written when it is on
    std::string_view label;  // the launcher's row text
};

// A renderer choice: its word goes at the end of the guest command line.
struct RendererEntry {
    std::string_view word;
    std::string_view name;   // what the launcher shows
};

// A language choice, handled like a renderer.
struct LanguageEntry {
    std::string_view word;
    std::string_view name;
};

struct ModEntry {
    std::string_view name;   // matched by --mod-on= and --mod-off=, the settings key
    std::string_view label;
    bool on_by_default;
    bool advanced = false;  // listed on the launcher's advanced screen
};

// One file of one supported release. A release begins at row 0 and at every later row with
// starts_release set; its first row's file alone decides which release a folder holds.
struct KnownRelease {
    std::string_view path;         // relative to the game folder, "/"-separated, any letter case
    std::string_view sha256;       // 64 lowercase hexadecimal digits
    std::string_view description;  // the release's name as the player sees it
    uint32_t load_base;            // where the file's image lies in guest memory
    bool starts_release;
};

// How the player is told which release a folder or image holds. A row of group 0 whose file is
// there starts the name (the first such row wins); after it, up to the next group-0 row with
// another text, the first present row of each later group adds its text.
struct ReleaseNameRow {
    std::string_view path;  // "/"-separated, any letter case
    std::string_view text;
    uint32_t group;
};

// Where the compact-disc music files are: track n is "{base_path}{n:02}.ogg". A row with a guest
// address applies when the 32-bit guest value there equals expected_value; address 0 always.
struct CdTrackEntry {
    std::string_view base_path;
    uint32_t guest_address;
    uint32_t expected_value;
};

// A starting value of the emulated registry.
struct RegistryDefault {
    std::string_view full_value_name;  // key path, "\" and the value's name
    std::string_view value;            // "dword:" and a decimal number, else a string
};

inline constexpr uint32_t window_icon_size = 64;
inline constexpr std::size_t window_icon_bytes = window_icon_size * window_icon_size * 4;

struct ProgramDescriptor {
    std::string_view title;
    std::string_view version;
    std::string_view about;                 // reports end with "{title} needs {about}."
    std::string_view default_command_line;  // words of the Windows release's command line
    std::span<ProgramOption const> options;
    std::span<RendererEntry const> renderers;
    std::span<LanguageEntry const> languages;
    std::span<ModEntry const> mods;
    std::span<KnownRelease const> known_releases;  // at least one row
    std::span<FunctionTable const> function_tables;
    std::span<uint8_t const> window_icon;   // 64 x 64 RGBA, top row first
    std::span<CdTrackEntry const> cd_tracks;
    std::span<RegistryDefault const> registry_defaults;
    std::string_view cd_volume_label;
    std::string_view launcher_theme;
    std::span<ReleaseNameRow const> release_names;
};

// The icon's pixels when the profile's icon has exactly the 64 x 64 RGBA size; any other length
// means the program has no icon.
inline std::optional<std::span<uint8_t const>> usable_window_icon(ProgramDescriptor const& program)
{
    if (program.window_icon.size() != window_icon_bytes)
        return std::nullopt;
    return program.window_icon;
}

} // namespace recomp
