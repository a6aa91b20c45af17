#pragma once

#include "cpu/types.h"
#include "host/ddraw/ddraw_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace recomp {

struct CpuContext;

// The DirectDraw region of a new HostState: empty maps and buffers, a 16-bit display, and both
// pacing instants at `now_ns` (the HostState's clock).
DirectDrawState new_ddraw_state(uint64_t now_ns);

// The primary palette's entries when that palette is registered, else a grey ramp (i, i, i).
std::array<std::array<uint8_t, 3>, 256> palette_rgb(const DirectDrawState& state);

// The surface registered under a guest object address; stops the game with
// "no surface at {:#x}" when there is none.
DirectDrawSurfaceRecord& surface_record(CpuContext& context, uint32_t object);

// A new surface object of the display depth with zeroed pixels, registered; its address.
uint32_t create_surface_record(CpuContext& context, uint32_t width, uint32_t height);

// The "ddraw.dll" name table beside the two creators that resolve_import matches itself; nullptr
// for a name it doesn't have.
HostHandler match_ddraw_import(std::string_view name);

// The two creators of "ddraw.dll", DirectDrawCreate(guid, out, outer) and
// DirectDrawCreateClipper(flags, out, outer); the first of them to run builds the five vtables.
void DirectDrawCreate(CpuContext& context);
void DirectDrawCreateClipper(CpuContext& context);

// A RECT as the blits read it: four unsigned values.
struct SurfaceRect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
};

// The RECT at `address`, or the whole surface for a null pointer.
SurfaceRect resolve_rect(CpuContext& context, uint32_t address, uint32_t width, uint32_t height);

// Copies the source rectangle to (x, y) without stretching, clipped to both surfaces, skipping
// source pixels equal to `key` when asked. Within one surface the result is that of reading the
// whole source first.
void blit_rect(CpuContext& context, const DirectDrawSurfaceRecord& destination, uint32_t x,
               uint32_t y, const DirectDrawSurfaceRecord& source, SurfaceRect rect, bool use_key,
               uint16_t key);

// Fills the rectangle, clipped to the surface, with the low byte or the 16-bit value.
void fill_surface_rect(CpuContext& context, const DirectDrawSurfaceRecord& surface,
                       SurfaceRect rect, uint32_t value);

// The 108-byte DDSURFACEDESC and the 32-byte DDPIXELFORMAT of a surface, at a guest address.
void fill_surface_desc(CpuContext& context, uint32_t address,
                       const DirectDrawSurfaceRecord& surface);
void fill_pixel_format(CpuContext& context, uint32_t address, uint32_t bytes_per_pixel);

// The body of msvfw32's DrawDibDraw: converts an 8- or 24-bit bitmap into the 640 x 480 RGB565
// DrawDib picture and counts a frame; false, changing nothing, for a bitmap it doesn't take.
bool draw_dib(CpuContext& context, uint32_t bitmap_info, uint32_t bits);

// A picture for the script: 3 bytes R, G, B a pixel, rows top first, packed.
struct FrameCapture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// An RGB565 pixel as three bytes R, G, B: each channel v of n bits becomes v * 255 / (2^n - 1).
void expand_rgb565(uint16_t pixel, uint8_t* rgb);

// The picture on the screen: the DrawDib picture, else the primary surface; none without either.
std::optional<FrameCapture> capture_frame_rgb(CpuContext& context);

// The wide 8-bit picture through the palette; none when there is none.
std::optional<FrameCapture> capture_indexed_frame(CpuContext& context);

} // namespace recomp
