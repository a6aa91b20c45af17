#pragma once

#include "host/launcher/launcher.h"
#include "loader/profile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What the chosen folder or disc image holds, in one line for the launcher and the log.
namespace recomp {

struct GameStatus {
    std::string text;
    bool good = false;

    bool operator==(GameStatus const&) const = default;
};

// Whether a "/"-separated relative game file is there.
using FileProbe = std::function<bool(std::string_view)>;

// Over a folder: each name of the path matched ignoring ASCII case.
FileProbe folder_probe(std::filesystem::path folder);

// Over an image's file list: a listed path equal to the name, or a folder of that name.
FileProbe image_probe(std::vector<std::string> paths);

// The release's name by the profile's naming rows; none when no row starts one.
std::optional<std::string> release_name(ProgramDescriptor const& program, FileProbe const& probe);

GameStatus detect_release(ProgramDescriptor const& program, std::string_view path);

GameStatus game_status(ProgramDescriptor const& program, LaunchChoices const& choices);

// Whether the folder is an installed copy, remembered for the last folder asked.
bool is_installed_copy_cached(ProgramDescriptor const& program, std::string_view folder);

// The installed copy's disc, or why none is found, remembered for the last disc asked.
std::variant<std::filesystem::path, std::string>
find_installed_disc_cached(ProgramDescriptor const& program, std::string_view disc);

// A two-line warning when the folder tree holds names that differ only in ASCII case; each such
// folder is named on standard output.
std::optional<std::string> check_duplicate_names(std::filesystem::path const& folder);

// Whether the renderer index names the profile's software renderer.
bool renderer_is_software(ProgramDescriptor const& program, uint64_t renderer);

// Logs the choices the game starts with.
void log_launcher_summary(ProgramDescriptor const& program, LaunchChoices const& choices);

} // namespace recomp
