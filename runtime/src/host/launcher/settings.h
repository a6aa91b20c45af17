#pragma once

#include "host/launcher/launcher.h"
#include "loader/profile.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The launcher's settings file: where it lives, how its lines fill the choices, how it is saved.
namespace recomp {

// The first line of every settings file this program writes, line feed included.
inline constexpr std::string_view settings_header =
    "; Launcher settings for this recompiled game\n";

// "{stem}.settings.ini" beside the program; none without a program folder, when the file is
// there but can't be read, isn't UTF-8 or lacks the header line.
std::optional<std::filesystem::path> settings_file_path();

// The text of the file beside the program; when that doesn't exist, "settings.ini" in the same
// folder if it starts with the header line; else none.
std::optional<std::string> read_settings();

// The settings to apply: the file beside the program, else the preference folder's. When the
// program folder can't be written, saves went to the preference folder, so the newer one counts.
std::optional<std::string> settings_text(std::string_view title);

// Applies the settings lines of the text to the choices; the command line's choices hold where
// the settings give way to them.
void apply_settings_text(ProgramDescriptor const& program, std::string_view text,
                         std::span<std::string const> arguments, LaunchChoices& choices,
                         bool folder_given);

// Applies settings_text, if any.
void parse_settings(ProgramDescriptor const& program, std::span<std::string const> arguments,
                    LaunchChoices& choices, bool folder_given);

// The path made absolute and canonical, without a "\\?\" prefix; the path as given when that
// fails.
std::string absolute_path_text(std::string_view path);

// The whole settings file for the choices.
std::string settings_file_text(ProgramDescriptor const& program, LaunchChoices const& choices);

// Saves the choices beside the program, else in the preference folder; a failure there is
// ignored.
void write_settings(ProgramDescriptor const& program, LaunchChoices const& choices);

} // namespace recomp
