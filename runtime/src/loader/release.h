#pragma once

#include "loader/profile.h"
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Which supported release a game folder holds, and whether its files are the exact files the
// translated code was made from.
namespace recomp {

// A run of consecutive known-release rows: a view into the profile's table, never a copy.
struct Release {
    std::span<KnownRelease const> rows;

    // The file that decides whether a folder holds this release.
    KnownRelease const& first() const { return rows.front(); }
};

// The releases of the table in the order of their first rows. Row 0 always opens one, whatever
// its flag; every later row with starts_release set opens the next.
std::vector<Release> group_releases(std::span<KnownRelease const> rows);

// The first release whose first file is in the folder; the table's first release when none is.
// The table must hold at least one row.
Release pick_release(std::span<KnownRelease const> rows, std::filesystem::path const& folder);

// Finds a "/"-separated relative path in the folder, each name matched ignoring ASCII case only.
// Answers the path with every name spelled as stored, or none. An empty component never
// matches. Whether the result is a file or a folder is not checked.
std::optional<std::filesystem::path> find_game_file(std::filesystem::path const& folder,
                                                    std::string_view relative_path);

// The digest as 64 lowercase hexadecimal digits.
std::string digest_text(std::array<uint8_t, 32> const& digest);

// Logs "checked {path} ({shown path}): {size} bytes, sha256 {digest}, {verdict}" once per
// process for each distinct row path, shown path and digest. Decides nothing: callers compare
// the digest with the row themselves.
void check_release_file(KnownRelease const& row, std::string_view shown_path, uint64_t size,
                        std::string_view digest);

// Checks every file of the folder's release against its digest. None when all are there and
// supported; otherwise the report to show the player.
std::optional<std::string> check_game_folder(ProgramDescriptor const& program,
                                             std::filesystem::path const& folder);

} // namespace recomp
