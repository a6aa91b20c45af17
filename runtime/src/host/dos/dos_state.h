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

// A point in the guest cursor's or the driver's coordinates.
struct MousePoint {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const MousePoint&) const = default;
};

// The INT 33h mouse driver: its ranges and mickey ratios, the motion counter's last point and the
// user handler with what its step last saw. The ranges always hold minimum <= maximum.
struct DosMouse {
    bool motion_valid = false; // function 0Bh has run once
    MousePoint motion_last;
    bool handler_on = false;
    uint32_t handler = 0;      // flat guest address; kept by a reset
    uint16_t handler_mask = 0; // 1 move, 2 left down, 4 left up, 8 right down, 16 right up
    bool last_known = false;   // the handler step has seen the mouse once
    MousePoint last_position;
    uint8_t last_buttons = 0; // bit 0 left, bit 1 right
    int32_t x_min = 0;
    int32_t x_max = 639;
    int32_t y_min = 0;
    int32_t y_max = 479;
    int32_t mickeys_x = 8; // mickeys per 8 pixels
    int32_t mickeys_y = 16;
    // Wrap modulo 2^32; the handler sees their low 16 bits.
    uint32_t mickey_total_x = 0;
    uint32_t mickey_total_y = 0;
};

} // namespace recomp
