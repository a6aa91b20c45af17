#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the program's own files (its log and settings) live.
namespace recomp {

// The folder of the file named by APPIMAGE when that variable is set, else the executable's
// folder; none when that path can't be had or has no parent folder.
std::optional<std::filesystem::path> program_folder();

// The executable's file name without its last extension, invalid text replaced; "recomp" when
// the path can't be had or the stem is empty.
std::string program_stem();

// "launcher.ini" in SDL's preference folder for the title; none when SDL3 can't be loaded or
// gives no path.
std::optional<std::filesystem::path> xdg_settings_path(std::string_view title);

// SDL's preference folder for the game (which SDL creates); none when SDL3 can't be loaded or
// gives no path.
std::optional<std::filesystem::path> xdg_settings_folder(std::string_view title);

} // namespace recomp
