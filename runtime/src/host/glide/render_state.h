#pragma once

#include <array>
#include <cstdint>

namespace recomp {

// One Glide combine unit, with the enumeration values as the guest passed them.
struct CombineUnit {
    uint32_t function = 1;
    uint32_t factor = 0;
    uint32_t local = 0;
    uint32_t other = 0;
    bool invert = false;
    bool operator==(const CombineUnit&) const = default;
};

// The clip window in guest pixels; the maxima are exclusive.
struct ClipWindow {
    uint32_t min_x = 0;
    uint32_t min_y = 0;
    uint32_t max_x = 640;
    uint32_t max_y = 480;
    bool operator==(const ClipWindow&) const = default;
};

// What the Glide setters store, with the values a fresh open starts from. Every queued command
// keeps a copy; equal copies (field by field, the alpha reference as a number) share a command.
struct RenderState {
    std::array<uint8_t, 64> fog_table{};
    ClipWindow clip;
    uint32_t blend_source = 4;
    uint32_t blend_destination = 0;
    uint32_t constant_color = 0xFFFFFFFF; // 0xAARRGGBB
    uint32_t cull_mode = 0;
    uint32_t depth_mode = 0;
    uint32_t depth_function = 1;
    uint32_t alpha_test = 7;
    float alpha_reference = 0.0f; // 0..255
    uint32_t chroma_key = 0;      // 0x??RRGGBB
    uint32_t fog_mode = 0;
    uint32_t fog_color = 0; // 0x??RRGGBB
    CombineUnit color_combine;
    CombineUnit alpha_combine;
    bool clamp_s = false;
    bool clamp_t = false;
    bool depth_mask = false;
    bool color_mask = true;
    bool chroma_enabled = false;
    bool bilinear = true;
    bool operator==(const RenderState&) const = default;
};

} // namespace recomp
