#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace recomp {

// A protected-mode interrupt handler the game installed.
struct PmVector {
    uint16_t selector = 0;
    uint32_t offset = 0;
};

// One result of a DOS find-first. Results order by name bytes, then files before folders, then
// by size.
struct FindMatch {
    std::string name;
    bool is_folder = false;
    uint64_t size = 0;

    auto operator<=>(const FindMatch&) const = default;
};

// The DOS region: selectors, interrupt vectors, DOS handles and memory, and what the guest path
// mapping reads of it. Empty until the DOS program set-up fills it.
struct DosState {
    // Selector -> linear base. Ordered, so that the DPMI services find free runs in one pass.
    std::map<uint16_t, uint32_t> selector_table;
    std::unordered_map<uint8_t, PmVector> pm_vectors;
    // The "dos!previous_handler" thunk, answered for every vector without a handler.
    uint32_t default_handler = 0;
    // DOS handle -> guest file handle of the kernel's file-handle map.
    std::map<uint16_t, uint32_t> file_handles;
    // The last find-first's results still to deliver, in descending order: find-next takes the
    // last one.
    std::vector<FindMatch> find_results;
    // Drive (0 = A:) -> current folder, as the change-folder service stored it.
    std::unordered_map<uint8_t, std::string> current_folders;
    uint32_t dta = 0;
    // First free byte for DOS memory blocks; 0x10000 or less counts as 0x10000.
    uint32_t dos_memory_next = 0;
    bool cd_drive_present = false;
    uint8_t cd_drive = 0; // 0 = A:
    // Guest paths are DOS paths, normalised by dos_path_to_host before they are mapped.
    bool dos_paths = false;
    uint8_t current_drive = 0; // 0 = A:
    // The host folder that stands for the CD drive, when the game runs from a disc.
    std::optional<std::filesystem::path> cd_folder;
};

// The DOS mouse driver's pointer ranges and mickey ratios.
struct DosMouseState {
    int32_t min_x = 0;
    int32_t max_x = 639;
    int32_t min_y = 0;
    int32_t max_y = 479;
    uint32_t mickeys_x = 8;
    uint32_t mickeys_y = 16;
};

} // namespace recomp
