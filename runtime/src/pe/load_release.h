#pragma once

#include "loader/profile.h"
#include "pe/guest_image.h"

#include <filesystem>
#include <span>
#include <vector>

namespace recomp {

// Reads, parses and rebases every file of a release, in row order, each to its row's load base
// and named after the row's file name in lower case. A file that is missing, can't be read, isn't
// an image or doesn't fit below the guest heap at its load base is fatal.
std::vector<LoadedModule> load_release_modules(std::filesystem::path const& game_folder,
    std::span<KnownRelease const> rows);

// The module name of a release row: the path after its last "/", in lower case.
std::string module_name_of(std::string_view row_path);

} // namespace recomp
