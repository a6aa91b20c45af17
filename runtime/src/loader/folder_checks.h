#pragma once

#include "disc/src/install_jobs.h"
#include "loader/profile.h"
#include "loader/release.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Turns what the player pointed at (a folder, a disc image, a mounted CD, a read-only folder, or
// a DOS installation that reads the rest from its disc) into a writable game folder holding a
// verified release, and a disc folder for such an installation.
namespace recomp {

// A folder or device path to use, or the text that explains why there is none.
struct FolderOrError {
    std::filesystem::path folder;
    std::optional<std::string> error;
};

std::variant<Release, std::string> check_disc_image(std::span<KnownRelease const> rows,
                                                    std::filesystem::path const& image);

// The description of the release a folder or disc image holds; none when it holds none or the
// description is empty.
std::optional<std::string> check_disc_choice(ProgramDescriptor const& program,
                                             std::filesystem::path const& path);

std::filesystem::path disc_unpack_folder(ProgramDescriptor const& program,
                                         std::filesystem::path const& image);

bool folder_matches_disc(ProgramDescriptor const& program, std::filesystem::path const& folder,
                         std::filesystem::path const& image);

FolderOrError writable_game_folder(ProgramDescriptor const& program,
                                   std::filesystem::path const& folder,
                                   disc::InstallProgress const& progress);

bool has_main_archive(std::filesystem::path const& folder);

bool is_installed_copy(ProgramDescriptor const& program, std::filesystem::path const& folder);

FolderOrError find_installed_copy_disc(ProgramDescriptor const& program, std::string_view chosen);

FolderOrError unpack_disc_if_needed(ProgramDescriptor const& program,
                                    std::filesystem::path const& disc,
                                    disc::InstallProgress const& progress);

struct GameFolders {
    std::filesystem::path game_folder;
    std::optional<std::filesystem::path> disc_folder; // only for an installed copy
};

// Start-up's checks of the game folder and the disc, in their order. An error text is fatal for
// the caller, which shows it; the texts that belong in the log have been written there.
std::variant<GameFolders, std::string> check_game_and_disc(ProgramDescriptor const& program,
                                                           std::filesystem::path game_folder,
                                                           std::string_view chosen_disc);

} // namespace recomp
