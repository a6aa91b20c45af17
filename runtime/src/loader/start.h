#pragma once

#include "host/launcher/launcher.h"
#include "loader/profile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The runtime's entry: runs the game the profile describes, on the process's first thread.
namespace recomp {

// Returns only when the game has ended normally; every other outcome ends the process.
// argc and argv are main's; on Windows the arguments come from the wide command line instead.
void run_program(ProgramDescriptor const& program, int argc, char** argv);

// ---- The rules run_program applies, one by one.

// An unsigned 32-bit decimal number with an optional leading "+": no sign, no blanks, no
// overflow, not empty.
std::optional<uint32_t> parse_scale_number(std::string_view text);

// The first "--scale=" argument that parses, else the environment value when it parses, else 3;
// then held within 1 to 6.
uint32_t choose_scale(std::span<std::string const> arguments,
                      std::optional<std::string> const& environment_value);

// The first argument shorter than two characters or not beginning with "--".
std::optional<std::string> game_folder_argument(std::span<std::string const> arguments);

// The folders searched for a release when no argument names one, in their order: "game", "game"
// beside the executable, "game" in the program folder, ".", the executable's folder.
std::vector<std::filesystem::path> candidate_game_folders();

// The first candidate that holds the first file of a release (releases in table order); "game"
// when none does.
std::string find_game_folder(ProgramDescriptor const& program,
                             std::span<std::filesystem::path const> candidates);

// The choices the command line makes, with the game folder given.
LaunchChoices choices_from_arguments(ProgramDescriptor const& program,
                                     std::span<std::string const> arguments,
                                     std::string game_folder,
                                     std::optional<std::string> const& scale_environment);

// The profile's default command line without renderer and language words, then the chosen
// renderer's and language's words, joined by single blanks.
std::string guest_command_line(ProgramDescriptor const& program, uint64_t renderer,
                               uint64_t language);

} // namespace recomp
