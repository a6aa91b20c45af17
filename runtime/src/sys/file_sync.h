#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Pushes what was written to the disk itself, so that a power loss after a rename finds either
// the old state or the complete new one, never a folder of empty files.
namespace recomp::sys {

// Flushes a written file's data and size to the disk. The operating system's error text on
// failure.
std::optional<std::string> sync_file(const std::filesystem::path& path);

// Flushes a folder's entries (the files made, renamed or removed in it) to the disk. A file
// system that cannot flush folders is not a failure: it keeps them in order by itself.
std::optional<std::string> sync_folder(const std::filesystem::path& folder);

} // namespace recomp::sys
