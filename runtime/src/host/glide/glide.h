#pragma once

#include "cpu/types.h"
#include "host/gl/gl.h"
#include "host/glide/render_state.h"
#include "host/glide_gl/glide_gl_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace recomp {

struct HostState;

// The "glide2x.dll" name table: the decorated Glide 2 names ("_grBufferSwap@4") and, for any
// other name ending in "@N" with N <= 64 in steps of 4, a stub that answers 0. nullptr for a
// name it doesn't have.
HostHandler glide_export(std::string_view name);

// The decorated names of the table, in its order.
std::span<const std::string_view> glide_export_names();

// guColorCombineFunction's unit for a code (codes above 6 give the decal).
CombineUnit color_combine_preset(uint32_t code);

// guFogGenerateLinear's 64 bytes: each table depth's place from near to far, times 255.
std::array<uint8_t, 64> linear_fog_table(float near_depth, float far_depth);

// The software back end's front image, 0x00RRGGBB, rows top first.
struct GlideSoftwarePicture {
    uint64_t width = 0;
    uint64_t height = 0;
    std::span<const uint32_t> pixels;
};

// None when Glide is closed or the OpenGL back end draws.
std::optional<GlideSoftwarePicture> glide_software_picture(const HostState& host);

// The colour texture of the front framebuffer; none when Glide is closed or drawn in software.
std::optional<GLuint> glide_gl_picture(const HostState& host);

// The front framebuffer read back; none without the OpenGL back end.
std::optional<GlideBgraPicture> glide_front_bgra(HostState& host);

} // namespace recomp
