#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace recomp {

// The DOS region: selectors, interrupt vectors, DOS handles and memory, and what the guest path
// mapping reads of it.
struct DosState {
    bool dos_mode = false;
    uint8_t current_drive = 0; // 0 = A:
    bool cd_drive_known = false;
    uint8_t cd_drive = 0;
    std::optional<std::filesystem::path> disc_folder;
    std::unordered_map<uint8_t, std::string> current_folders;
    // Selector -> linear base, as the DOS set-up and the DPMI services registered them.
    std::unordered_map<uint16_t, uint32_t> selector_bases;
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
