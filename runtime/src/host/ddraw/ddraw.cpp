#include "host/ddraw/ddraw.h"

#include "host/mod/handler.h"

namespace recomp {

DdrawState new_ddraw_state() {
    return DdrawState{};
}

std::array<std::array<uint8_t, 3>, 256> palette_rgb(const DdrawState& state) {
    auto palette = state.palettes.find(state.primary_palette);
    if (state.primary_palette != 0 && palette != state.palettes.end())
        return palette->second.entries;
    std::array<std::array<uint8_t, 3>, 256> grey{};
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return grey;
}

HostHandler match_ddraw_import(std::string_view) {
    return nullptr;
}

void DirectDrawCreate(CpuContext&) {
    missing_service("ddraw.dll!DirectDrawCreate");
}

void DirectDrawCreateClipper(CpuContext&) {
    missing_service("ddraw.dll!DirectDrawCreateClipper");
}

} // namespace recomp
