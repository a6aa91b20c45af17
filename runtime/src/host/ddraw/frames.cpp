/*
 * Converts guest bitmaps into a host-side RGB565 picture and turns whatever is on screen into
 * packed RGB bytes. draw_dib leaves its result in the DirectDraw state's dib_frame, and
 * capture_frame_rgb looks there first, then at the Glide front buffer, then at the primary surface
 * in guest memory. capture_indexed_frame works apart from that chain, on wide_frame. The captures
 * change none of the DirectDraw state, while draw_dib replaces the picture and advances the shared
 * frame counter.
 */
#include "cpu/memory.h"
#include "host/ddraw/ddraw.h"
#include "host/glide/glide.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace recomp {

namespace {

constexpr uint32_t frame_width = 640;
constexpr uint32_t frame_height = 480;
constexpr int64_t largest_bitmap_side = 4096;

// Drops the low bits of each channel without rounding: (255, 128, 0) gives 31, 32, 0, packed as
// 0xFC00.
uint16_t rgb565(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte is ignored.
// The buffer is sized from the span, so the caller must pass width x height pixels.
FrameCapture rgb_capture(uint64_t width, uint64_t height, std::span<const uint32_t> pixels) {
    FrameCapture capture{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
    capture.rgb.resize(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        capture.rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        capture.rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        capture.rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return capture;
}

// The Glide front buffer: read back from the card, or the software image.
std::optional<FrameCapture> capture_glide_front(HostState& host) {
    if (!host.glide)
        return std::nullopt;
    // With a card in use, a failed or empty read-back gives no picture; it doesn't fall back to
    // the software image.
    if (host.glide->gl) {
        auto picture = glide_front_bgra(host);
        if (!picture || picture->pixels.empty())
            return std::nullopt;
        return rgb_capture(picture->width, picture->height, picture->pixels);
    }
    auto picture = glide_software_picture(host);
    if (!picture)
        return std::nullopt;
    return rgb_capture(picture->width, picture->height, picture->pixels);
}

// `count` guest bytes from `address`: straight from guest memory when the range is plain and
// doesn't wrap, else copied one access at a time into `scratch`.
const uint8_t* guest_bytes(CpuContext& context, uint32_t address, uint32_t count,
                           std::vector<uint8_t>& scratch) {
    uint64_t end = uint64_t{address} + count;
    // Both ranges are half open, so one that ends exactly at the window's start doesn't touch it.
    bool touches_window = address < vga_window_start + vga_window_size && end > vga_window_start;
    if (end <= (uint64_t{1} << 32) && !(touches_window && context.host->planar))
        return context.memory + address;
    scratch.resize(count);
    copy_from_guest(context, address, scratch);
    return scratch.data();
}

// One row of 8-bit pixels through the colour table, four pixels a store: the loop is bound by
// its stores, and one 8-byte store beats four 2-byte ones.
void map_row(const uint8_t* in, uint16_t* out, const uint16_t* colours, std::size_t count) {
    for (; count >= 4; count -= 4, in += 4, out += 4) {
        // The first pixel sits in the low 16 bits, which a little-endian host stores first; memcpy
        // lets `out` have any alignment.
        uint64_t group = uint64_t{colours[in[0]]} | uint64_t{colours[in[1]]} << 16 |
                         uint64_t{colours[in[2]]} << 32 | uint64_t{colours[in[3]]} << 48;
        std::memcpy(out, &group, sizeof group);
    }
    for (; count > 0; --count)
        *out++ = colours[*in++];
}

} // namespace

bool draw_dib(CpuContext& context, uint32_t bitmap_info, uint32_t bits) {
    uint32_t header_size = read_u32(context, bitmap_info);
    auto width = static_cast<int32_t>(read_u32(context, bitmap_info + 4));
    auto height = static_cast<int32_t>(read_u32(context, bitmap_info + 8));
    uint16_t bit_count = read_u16(context, bitmap_info + 14);
    uint32_t colours_used = read_u32(context, bitmap_info + 32);
    // In 64 bits, so that the most negative height is refused rather than wrapped.
    int64_t rows_stored = std::llabs(int64_t{height});
    // These limits also keep the 32-bit offsets below from overflowing: at most 12288 bytes a row
    // times 4096 rows.
    if ((bit_count != 8 && bit_count != 24) || width < 1 || width > largest_bitmap_side ||
        rows_stored == 0 || rows_stored > largest_bitmap_side)
        return false;

    uint32_t table = bitmap_info + header_size;
    uint32_t table_bytes = 0;
    std::array<uint16_t, 256> colours{};
    if (bit_count == 8) {
        // A count of 0 means a full table of 256 four-byte entries; 16 colours take 64 bytes. This
        // size only decides where the pixels start when `bits` is null.
        table_bytes = colours_used == 0 ? 1024 : 4 * std::min<uint32_t>(colours_used, 256);
        for (uint32_t i = 0; i < 256; ++i)
            colours[i] =
                rgb565(read_u8(context, table + 4 * i + 2), read_u8(context, table + 4 * i + 1),
                       read_u8(context, table + 4 * i));
    }
    // A null pointer means a packed bitmap, with pixels right after the header and any colour
    // table.
    if (bits == 0)
        bits = table + table_bytes;

    // Stored rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes, so the
    // stride is 16.
    uint32_t stride = (static_cast<uint32_t>(width) * bit_count / 8 + 3) & ~3u;
    uint32_t columns = std::min<uint32_t>(static_cast<uint32_t>(width), frame_width);
    uint32_t rows = static_cast<uint32_t>(std::min<int64_t>(rows_stored, frame_height));
    uint32_t bytes_per_pixel = bit_count / 8;
    // The last frame's buffer is reused: one frame every call would be a fresh 600 KiB.
    DirectDrawState& ddraw = context.host->ddraw;
    // Every refusal has returned by now, so a bitmap that isn't taken leaves the previous picture
    // intact.
    std::vector<uint16_t> frame =
        ddraw.dib_frame ? std::move(*ddraw.dib_frame) : std::vector<uint16_t>();
    // Only what the bitmap leaves uncovered is cleared; the rest is written below.
    frame.resize(std::size_t{frame_width} * frame_height);
    std::vector<uint8_t> scratch;
    for (uint32_t i = 0; i < rows; ++i) {
        // A positive height means the bottom row is stored first. With 500 rows, output row 0
        // reads stored row 499 and row 479 reads row 20, so a tall picture loses its bottom.
        uint32_t row = height < 0 ? i : static_cast<uint32_t>(rows_stored) - 1 - i;
        const uint8_t* in =
            guest_bytes(context, bits + row * stride, columns * bytes_per_pixel, scratch);
        uint16_t* out = frame.data() + std::size_t{i} * frame_width;
        if (bit_count == 8) {
            map_row(in, out, colours.data(), columns);
        } else {
            for (uint32_t j = 0; j < columns; ++j)
                out[j] = rgb565(in[3 * j + 2], in[3 * j + 1], in[3 * j]);
        }
        std::fill(out + columns, out + frame_width, uint16_t{0});
    }
    std::fill(frame.begin() + std::size_t{rows} * frame_width, frame.end(), uint16_t{0});
    ddraw.dib_frame = std::move(frame);
    ++ddraw.frame_counter;
    return true;
}

void expand_rgb565(uint16_t pixel, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(((pixel >> 11) & 31) * 255 / 31);
    rgb[1] = static_cast<uint8_t>(((pixel >> 5) & 63) * 255 / 63);
    rgb[2] = static_cast<uint8_t>((pixel & 31) * 255 / 31);
}

std::optional<FrameCapture> capture_frame_rgb(CpuContext& context) {
    HostState& host = *context.host;
    DirectDrawState& ddraw = host.ddraw;
    // Must be tested first: while a DrawDib picture exists it hides both the Glide image and the
    // primary surface.
    if (ddraw.dib_frame) {
        FrameCapture capture{frame_width, frame_height, {}};
        capture.rgb.resize(std::size_t{frame_width} * frame_height * 3);
        for (std::size_t i = 0; i < ddraw.dib_frame->size() && i < frame_width * frame_height; ++i)
            expand_rgb565((*ddraw.dib_frame)[i], capture.rgb.data() + 3 * i);
        return capture;
    }
    if (auto glide = capture_glide_front(host))
        return glide;
    auto found = ddraw.surfaces.find(ddraw.primary_surface);
    if (ddraw.primary_surface == 0 || found == ddraw.surfaces.end())
        return std::nullopt;
    const DirectDrawSurfaceRecord& primary = found->second;
    std::size_t count = std::size_t{primary.width} * primary.height;
    FrameCapture capture{primary.width, primary.height, {}};
    capture.rgb.resize(count * 3);
    const uint8_t* pixels = context.memory + primary.pixels;
    if (primary.bytes_per_pixel == 1) {
        auto palette = palette_rgb(ddraw);
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(capture.rgb.data() + 3 * i, palette[pixels[i]].data(), 3);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            uint16_t pixel;
            // Copied bytewise because the surface's guest address need not be aligned for a 16-bit
            // read.
            std::memcpy(&pixel, pixels + 2 * i, 2);
            expand_rgb565(pixel, capture.rgb.data() + 3 * i);
        }
    }
    return capture;
}

std::optional<FrameCapture> capture_indexed_frame(CpuContext& context) {
    DirectDrawState& ddraw = context.host->ddraw;
    if (!ddraw.wide_frame)
        return std::nullopt;
    const WideFrame& wide = *ddraw.wide_frame;
    // The smaller of the two sizes bounds the reads; if there are too few indices, the remaining
    // pixels stay black from the resize.
    std::size_t count = std::min(std::size_t{wide.width} * wide.height, wide.indices.size());
    FrameCapture capture{wide.width, wide.height, {}};
    capture.rgb.resize(std::size_t{wide.width} * wide.height * 3);
    // The palette is looked up at capture time, so the indices take the colours current now, not
    // those in force when the picture was made.
    auto palette = palette_rgb(ddraw);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(capture.rgb.data() + 3 * i, palette[wide.indices[i]].data(), 3);
    return capture;
}

} // namespace recomp
