// The profile of a test program: one release, its translations, and nothing else of a game's.
#pragma once

#include "loader/profile.h"

#include <span>
#include <string_view>

namespace recomp::e2e {

// The descriptor holds views and spans, not copies, so the strings and arrays passed in must
// outlive it; the test programs pass literals and namespace-level arrays. Being constexpr lets
// them build their descriptors as constants.
constexpr ProgramDescriptor test_profile(std::string_view title, std::string_view about,
                                         std::string_view command_line,
                                         std::span<KnownRelease const> releases,
                                         std::span<FunctionTable const> tables) {
    // Designated initializers must follow the order in which ProgramDescriptor declares its
    // members.
    return ProgramDescriptor{
        .title = title,
        .version = "1.0",
        .about = about,
        .default_command_line = command_line,
        .options = {},
        .renderers = {},
        .languages = {},
        .mods = {},
        .known_releases = releases,
        .function_tables = tables,
        .window_icon = {},
        .cd_tracks = {},
        .registry_defaults = {},
        .cd_volume_label = "",
        .launcher_theme = "",
        .release_names = {},
    };
}

} // namespace recomp::e2e
