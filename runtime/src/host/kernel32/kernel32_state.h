#pragma once

#include "sys/host_files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recomp {

// An open guest file in the file-handle map (HostState::handles). Removing the entry closes the
// host file.
struct GuestFile {
    std::filesystem::path path;
    sys::HostFile file;
    // Opened for reading through the disc drive: the host file is the disc's, and no other open
    // may change it while this one reads.
    bool through_disc = false;
};

// One folder entry of a file search. Rows sort by name bytes, then folders after files, then
// by size.
struct FoundFile {
    std::string name;
    bool is_folder = false;
    uint64_t size = 0;

    auto operator<=>(const FoundFile&) const = default;
};

// One open file search (HostState::file_searches): its rows and the index of the next row to
// report.
struct FileSearch {
    std::vector<FoundFile> rows;
    uint64_t next_index = 1;
};

} // namespace recomp
