// The cue sheet reader over arbitrary text: whatever its FILE line says, the data file it names
// lies inside the cue sheet's own folder, with no part that could lead out of it.
#include "disc/src/disc_image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static std::filesystem::path const folder = "/nonexistent-fuzz-folder/disc";
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto found = recomp::disc::cue_sheet_data_file(folder / "GAME.CUE", text);
    if (!found)
        return 0;
    auto part = found->begin();
    for (auto const& wanted : folder) {
        if (part == found->end() || *part != wanted)
            __builtin_trap();
        ++part;
    }
    if (part == found->end())
        __builtin_trap();
    for (; part != found->end(); ++part) {
        if (part->empty() || *part == "." || *part == "..")
            __builtin_trap();
    }
    return 0;
}
