/*
 * Opens the Glide display and runs its frame cycle of clears, LFB locks and swaps over two
 * buffers, where current is the one being drawn and 1 - current the one last swapped. The guest
 * touches pixels through one 640x480 area of its memory: a lock fills it, and a write unlock
 * merges back the pixels that no longer hold the marker. Swap, clear, lock and write unlock flush
 * queued triangles first, so drawing and pixel writes land in call order. Flags for 3D content,
 * the base picture and the cursor area describe one frame and are reset by the swap.
 */
#include "host/glide/window.h"

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/glide/glide_state.h"
#include "host/glide/vertices.h"
#include "host/glide_gl/glide_gl.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/video/video.h"
#include "sys/ascii.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <variant>

namespace recomp {

namespace {

constexpr uint64_t default_scale = 3;
constexpr uint64_t largest_scale = 6;
constexpr uint32_t lfb_pixels = lfb_width * lfb_height;
// Has to divide lfb_height evenly, because the merge cuts full chunks out of the LFB: 480 / 8 = 60
// of them.
constexpr uint32_t chunk_rows = 8;

// The cursor area around the pointer's hot spot, in guest pixels.
constexpr int64_t cursor_left = 16;
constexpr int64_t cursor_top = 16;
constexpr int64_t cursor_right = 32;
constexpr int64_t cursor_bottom = 48;

GlideState& opened_glide(CpuContext& context) {
    auto& glide = context.host->glide;
    if (!glide)
        sys::fatal_error("Glide isn't open");
    return *glide;
}

// A clock that hasn't moved on gives 0 instead of a wrapped unsigned difference.
double seconds_since(const HostClock& clock, uint64_t start) {
    uint64_t now = clock.now_ns();
    return now > start ? static_cast<double>(now - start) / 1e9 : 0.0;
}

// Widens with rounding down, so the marker 0xF81F would be 0xFF00FF and a 5-bit 16 becomes 131.
uint32_t lfb_to_xrgb(uint16_t pixel) {
    uint32_t red = (pixel >> 11) * 255u / 31u;
    uint32_t green = (pixel >> 5 & 63) * 255u / 63u;
    uint32_t blue = (pixel & 31) * 255u / 31u;
    return red << 16 | green << 8 | blue;
}

// Keeps the top 5, 6 and 5 bits. This undoes lfb_to_xrgb exactly, for instance 131 >> 3 = 16, so a
// pixel written by an unlock reads back unchanged at a later lock.
uint16_t xrgb_to_lfb(uint32_t pixel) {
    return static_cast<uint16_t>((pixel >> 19 & 31) << 11 | (pixel >> 10 & 63) << 5 |
                                 (pixel >> 3 & 31));
}

// The LFB is one plain byte range of guest memory, outside the VGA-window rule.
std::vector<uint16_t> read_lfb(CpuContext& context, uint32_t address) {
    std::vector<uint16_t> pixels(lfb_pixels);
    std::memcpy(pixels.data(), context.memory + address, lfb_bytes);
    return pixels;
}

void write_lfb(CpuContext& context, uint32_t address, std::span<const uint16_t> pixels) {
    std::memcpy(context.memory + address, pixels.data(), lfb_bytes);
}

// Gives the current buffer the last 3D picture with the saved cursor area put back, so that a
// frame made only of LFB writes starts without the previous pointer on it. The base is built once
// from the other buffer and reused until the swap of a frame with 3D drops it.
void apply_base_picture(GlideState& glide) {
    if (glide.gl) {
        if (!glide.gl_base_ready) {
            build_base_gl(*glide.gl, 1 - glide.current, glide.gl_cursor_rect);
            glide.gl_base_ready = true;
        }
        show_base_gl(*glide.gl, glide.current);
        return;
    }
    if (!glide.base_picture) {
        std::vector<uint32_t> base = glide.images[1 - glide.current];
        const CursorSave& save = glide.cursor_save;
        if (save.width > 0) {
            // The height isn't stored; rows go on until the saved pixels run out, and a row past
            // the end of the image stops the copy.
            for (uint64_t row = 0; row * save.width < save.pixels.size(); ++row) {
                uint64_t start = (save.y + row) * glide.width + save.x;
                uint64_t count = std::min(save.width, save.pixels.size() - row * save.width);
                if (start + count > base.size())
                    break;
                std::copy_n(save.pixels.begin() + static_cast<std::ptrdiff_t>(row * save.width),
                            count, base.begin() + static_cast<std::ptrdiff_t>(start));
            }
        }
        glide.base_picture = std::move(base);
    }
    // Copied, not moved, because later frames without 3D start from the same base.
    glide.images[glide.current] = *glide.base_picture;
}

// The area around the cursor in host pixels, before a write unlock covers it.
void save_cursor_area(CpuContext& context, GlideState& glide, uint64_t target) {
    const CursorPosition& cursor = context.host->cursor_pos;
    // Signed arithmetic lets the area reach past the left or top edge before it is cut. At scale 3
    // with the cursor at x 10, x0 is max(-6, 0) * 3 = 0 and x1 is 42 * 3 = 126.
    auto scale = static_cast<int64_t>(glide.scale);
    int64_t x0 = std::max<int64_t>(cursor.x - cursor_left, 0) * scale;
    int64_t y0 = std::max<int64_t>(cursor.y - cursor_top, 0) * scale;
    int64_t x1 =
        std::min<int64_t>((cursor.x + cursor_right) * scale, static_cast<int64_t>(glide.width));
    int64_t y1 =
        std::min<int64_t>((cursor.y + cursor_bottom) * scale, static_cast<int64_t>(glide.height));
    // A pointer beyond the right or bottom edge would give a negative size, which becomes an empty
    // area.
    int64_t w = std::max<int64_t>(x1 - x0, 0);
    int64_t h = std::max<int64_t>(y1 - y0, 0);
    // Set for an empty area too: it tells the swap that the record belongs to this frame and has
    // to be kept.
    glide.cursor_saved = true;
    if (glide.gl) {
        if (w > 0 && h > 0) {
            glide.gl_cursor_rect =
                GlCursorRect{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                             static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
            save_cursor_gl(*glide.gl, glide.current, *glide.gl_cursor_rect);
        } else {
            // Without a rectangle, the base is later built with no patch, instead of with one from
            // an older position.
            glide.gl_cursor_rect.reset();
        }
        return;
    }
    CursorSave& save = glide.cursor_save;
    save.x = static_cast<uint64_t>(x0);
    save.y = static_cast<uint64_t>(y0);
    save.width = static_cast<uint64_t>(w);
    save.pixels.clear();
    const auto& image = glide.images[target];
    for (int64_t row = 0; row < h; ++row) {
        auto start =
            static_cast<std::ptrdiff_t>((y0 + row) * static_cast<int64_t>(glide.width) + x0);
        save.pixels.insert(save.pixels.end(), image.begin() + start, image.begin() + start + w);
    }
}

// Counts the pixels that differ from the marker and finds the box around them, for the trace
// output only.
void trace_unlock(uint32_t buffer, std::span<const uint16_t> pixels) {
    uint64_t written = 0;
    uint32_t min_x = std::numeric_limits<uint32_t>::max(), max_x = 0;
    uint32_t min_y = std::numeric_limits<uint32_t>::max(), max_y = 0;
    for (uint32_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == lfb_unwritten)
            continue;
        ++written;
        min_x = std::min(min_x, i % lfb_width);
        max_x = std::max(max_x, i % lfb_width);
        min_y = std::min(min_y, i / lfb_width);
        max_y = std::max(max_y, i / lfb_width);
    }
    // With nothing written the minimums still hold the largest uint32_t, so they are set to 0 for
    // printing.
    if (written == 0)
        min_x = min_y = 0;
    print_line(fmt::format("lfb unlock buffer {}: {} pixels written, x {}-{}, y {}-{}", buffer,
                           written, min_x, max_x, min_y, max_y));
}

// Cuts image and LFB into matching bands and lets the pool merge them. At scale 3 a band is 8 LFB
// rows over 8 * 3 * 1920 = 46080 image pixels. The bands don't overlap, so workers can write to
// them without a lock.
void merge_lfb_software(GlideState& glide, std::span<const uint16_t> pixels, uint64_t target) {
    LfbMerge merge;
    merge.width = glide.width;
    merge.scale = glide.scale;
    std::span<uint32_t> image = glide.images[target];
    uint64_t slice = chunk_rows * glide.scale * glide.width;
    for (uint64_t i = 0; i * chunk_rows < lfb_height && i * slice < image.size(); ++i) {
        uint64_t length = std::min(slice, image.size() - i * slice);
        merge.chunks.push_back(
            {image.subspan(i * slice, length),
             pixels.subspan(i * chunk_rows * lfb_width, chunk_rows * lfb_width)});
    }
    // The job data lives on this stack frame, so the call must not return while a worker still
    // uses it.
    run_on_pool(glide.pool, &merge, copy_lfb_rows);
}

// Text that isn't a decimal number counts the same as an unset variable.
std::optional<uint64_t> setting_number(const char* name) {
    auto text = sys::get_environment(name);
    if (!text)
        return std::nullopt;
    return sys::parse_decimal_u64(*text);
}

} // namespace

uint64_t glide_scale_setting() {
    auto scale = setting_number("RECOMP_SCALE");
    if (!scale)
        return default_scale;
    // A setting of 0 becomes 1 and a setting of 9 becomes 6.
    return std::clamp<uint64_t>(*scale, 1, largest_scale);
}

uint64_t glide_thread_setting() {
    // A number given here is passed on as it is, zero included.
    if (auto threads = setting_number("RECOMP_THREADS"))
        return *threads;
    // The standard library may report 0 processors when it can't tell, hence the minimum of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs on several threads at once over the same job; a participant takes chunks until none are
// left, so the order in which chunks finish doesn't matter.
void copy_lfb_rows(void* data) {
    auto& merge = *static_cast<LfbMerge*>(data);
    uint64_t scale = merge.scale;
    // Private to the thread and long enough for the longest run, a full LFB row at the image's
    // scale.
    std::vector<uint32_t> row(lfb_width * scale);
    for (;;) {
        LfbChunk chunk;
        {
            // Held only while a chunk is taken; the copying happens outside it.
            std::lock_guard lock(merge.lock);
            if (merge.chunks.empty())
                return;
            chunk = merge.chunks.back();
            merge.chunks.pop_back();
        }
        uint64_t image_row = merge.width * scale;
        // Both row counts are rounded up, so a short last row is still visited, and the copies
        // below are cut to its length.
        uint64_t lfb_rows = (chunk.lfb.size() + lfb_width - 1) / lfb_width;
        uint64_t image_rows = (chunk.image.size() + image_row - 1) / image_row;
        for (uint64_t j = 0; j < lfb_rows && j < image_rows; ++j) {
            const uint16_t* source = chunk.lfb.data() + j * lfb_width;
            uint64_t source_count = std::min<uint64_t>(lfb_width, chunk.lfb.size() - j * lfb_width);
            // Works in runs of written pixels: a run is widened once into row and then copied to
            // scale image rows. At scale 3, pixels 10 to 13 become 12 image pixels starting at
            // column 30, and marker pixels between runs leave the image untouched.
            for (uint64_t p = 0; p < source_count;) {
                if (source[p] == lfb_unwritten) {
                    ++p;
                    continue;
                }
                uint64_t q = p;
                for (; q < source_count && source[q] != lfb_unwritten; ++q)
                    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>((q - p) * scale), scale,
                                lfb_to_xrgb(source[q]));
                uint64_t run = (q - p) * scale;
                for (uint64_t k = 0; k < scale; ++k) {
                    uint64_t start = (j * scale + k) * merge.width + p * scale;
                    if (start >= chunk.image.size())
                        break;
                    uint64_t count = std::min(run, chunk.image.size() - start);
                    std::copy_n(row.begin(), count,
                                chunk.image.begin() + static_cast<std::ptrdiff_t>(start));
                }
                p = q;
            }
        }
    }
}

// Builds a complete new state beside any old one and swaps it in at the end. The guest's own
// arguments are ignored; size follows from the scale setting. It reports success even when the
// card can't be used, since the processor then draws.
uint32_t gr_sst_win_open(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t) {
    HostState& host = *context.host;
    uint64_t scale = glide_scale_setting();
    GlideState glide;
    glide.scale = scale;
    glide.width = lfb_width * scale;
    glide.height = lfb_height * scale;
    glide.lfb_address = guest_alloc(context, lfb_bytes);

    // The old back end's objects would otherwise stay on the card for the rest of the run.
    if (host.glide && host.glide->gl)
        delete_glide_gl(*host.glide->gl);
    VideoState* video = host.video.get();
    // Needs video output that already runs on OpenGL. A failed setup leaves glide.gl empty, and
    // that alone selects the software path everywhere else.
    if (video && video->gl) {
        auto made = new_glide_gl(video->gl->functions, static_cast<uint32_t>(scale));
        if (auto* gl = std::get_if<GlideGl>(&made))
            glide.gl = std::move(*gl);
        else
            fmt::print(stderr, "Glide is drawn by the processor: {}\n",
                       std::get<std::string>(made));
    }
    print_line(fmt::format("Glide at {}x{}, drawn by the {}", glide.width, glide.height,
                           glide.gl ? "graphics card" : "processor"));
    // The card keeps its own colour and depth buffers, so these are filled only for software
    // drawing.
    if (!glide.gl) {
        for (auto& image : glide.images)
            image.assign(glide.width * glide.height, 0);
        glide.depth.assign(glide.width * glide.height, 0.0f);
    }
    // Workers of a pool that is let go stay parked, so a reopen with the same count keeps its pool.
    glide.pool =
        reuse_or_new_worker_pool(host.glide ? &host.glide->pool : nullptr, glide_thread_setting());
    glide.last_swap = host.clock.now_ns();
    // Software pictures are host-sized, so the video side needs a streaming texture of the same
    // size.
    if (video && !video->gl)
        create_streaming_texture(*video, static_cast<int>(glide.width),
                                 static_cast<int>(glide.height));
    // Has to come after the pool is chosen, because reuse takes it from the old state.
    host.glide = std::move(glide);
    return 1;
}

uint32_t gr_buffer_swap(CpuContext& context, uint32_t) {
    HostState& host = *context.host;
    if (host.glide) {
        GlideState& glide = *host.glide;
        // Must run before current changes, or the frame's last triangles would go into the other
        // buffer.
        flush_glide_batch(context, glide);
        glide.current = 1 - glide.current;
        // A frame with 3D becomes the new source for the base, so the old one is dropped. A frame
        // without 3D keeps it, and the next such frame starts from the same picture.
        if (glide.frame_has_3d) {
            glide.base_picture.reset();
            glide.gl_base_ready = false;
            // An area saved in an older frame no longer matches this frame's picture.
            if (!glide.cursor_saved) {
                glide.cursor_save = {};
                glide.gl_cursor_rect.reset();
            }
        }
        // The flush above has let go of its commands by now, so textures that only they still used
        // can be freed.
        if (glide.gl)
            release_unused_textures(*glide.gl);
        glide.frame_has_3d = false;
        glide.base_applied = false;
        glide.cursor_saved = false;
        ++glide.swap_count;
        ++glide.picture_count;
        double since = seconds_since(host.clock, glide.last_swap);
        // NaN means that no swap has been measured yet. It compares false with everything, so it
        // needs its own test.
        if (std::isnan(glide.longest_swap) || since > glide.longest_swap)
            glide.longest_swap = since;
        glide.last_swap = host.clock.now_ns();
    }
    // Pacing and presenting happen even when Glide isn't open.
    pace_frame(context);
    present_frame(context);
    return 0;
}

// Clears what the render masks allow in the current buffer, after the queued triangles are drawn.
// Without an open Glide it does nothing.
uint32_t gr_buffer_clear(CpuContext& context, uint32_t color, uint32_t, uint32_t depth) {
    if (!context.host->glide)
        return 0;
    GlideState& glide = *context.host->glide;
    flush_glide_batch(context, glide);
    color &= 0xFFFFFF;
    const RenderState& render = glide.render;
    // A colour clear replaces the whole picture, so it counts as 3D content and keeps a later
    // write lock from laying the base over it.
    glide.frame_has_3d |= render.color_mask;
    uint32_t depth_bits = depth & 0xFFFF;
    if (glide.gl) {
        // The card stores 1/w: depth 4 clears to 0.25, and 0xFFFF, the farthest, to 0.0. Depth 0
        // gives infinity, which the clear limits to 1.0.
        if (render.color_mask || render.depth_mask)
            clear_buffer_gl(*glide.gl, glide.current, render.color_mask, color, render.depth_mask,
                            depth_bits == 0xFFFF ? 0.0f : 1.0f / static_cast<float>(depth_bits));
        return 0;
    }
    // The software buffer holds w itself, so here the farthest value is infinity.
    if (render.depth_mask)
        std::fill(glide.depth.begin(), glide.depth.end(),
                  depth_bits == 0xFFFF ? std::numeric_limits<float>::infinity()
                                       : static_cast<float>(depth_bits));
    if (render.color_mask)
        std::fill(glide.images[glide.current].begin(), glide.images[glide.current].end(), color);
    return 0;
}

// Bit 0 of type selects writing. A read lock copies the chosen picture into the guest's LFB area,
// while a write lock fills the area with the marker. Both then describe the area in the guest's
// record at info. Buffer 0 means the picture last swapped and any other value the one being drawn.
uint32_t gr_lfb_lock(CpuContext& context, uint32_t type, uint32_t buffer, uint32_t write_mode,
                     uint32_t origin, uint32_t, uint32_t info) {
    HostState& host = *context.host;
    if (context.trace_filter == "lfb") {
        const GlideState* open = host.glide ? &*host.glide : nullptr;
        print_line(
            fmt::format("lfb lock kind {} buffer {} mode {} origin {} frame {} 3d {} queued {}",
                        type, buffer, write_mode, origin, open ? open->swap_count : 0,
                        open && open->frame_has_3d, open && !open->triangles.empty()));
    }
    GlideState& glide = opened_glide(context);
    flush_glide_batch(context, glide);
    uint64_t start = host.clock.now_ns();
    bool write = (type & 1) != 0;
    // Only the first write lock of the drawn buffer in a frame without 3D brings in the base.
    // Repeating it would wipe out what earlier unlocks of the same frame wrote.
    if (write && buffer != 0 && !glide.frame_has_3d && !glide.base_applied) {
        glide.base_applied = true;
        apply_base_picture(glide);
    }
    if (write) {
        // Pixels the guest leaves at the marker are skipped at the unlock, so the picture beneath
        // them stays.
        std::vector<uint16_t> unwritten(lfb_pixels, lfb_unwritten);
        write_lfb(context, glide.lfb_address, unwritten);
    } else {
        uint64_t source = buffer != 0 ? glide.current : 1 - glide.current;
        std::vector<uint16_t> pixels(lfb_pixels);
        if (glide.gl) {
            read_lfb_gl(*glide.gl, source, pixels);
        } else {
            const auto& image = glide.images[source];
            // Takes the top left host pixel of a scale x scale block. At scale 3, x 2 and y 1 read
            // index (1920 + 2) * 3 = 5766, which is row 3, column 6.
            for (uint32_t y = 0; y < lfb_height; ++y)
                for (uint32_t x = 0; x < lfb_width; ++x)
                    pixels[y * lfb_width + x] =
                        xrgb_to_lfb(image[(y * glide.width + x) * glide.scale]);
        }
        write_lfb(context, glide.lfb_address, pixels);
    }
    write_u32(context, info + 4, glide.lfb_address);
    // The stride is in bytes, 1280 for 640 two-byte pixels.
    write_u32(context, info + 8, lfb_width * 2);
    write_u32(context, info + 12, 0);
    write_u32(context, info + 16, 0);
    glide.lfb_seconds += seconds_since(host.clock, start);
    glide.lfb_locks += 1;
    return 1;
}

// Merges a write lock's pixels into the buffer. A read lock changed nothing, so its unlock returns
// before it even looks for an open Glide.
uint32_t gr_lfb_unlock(CpuContext& context, uint32_t type, uint32_t buffer) {
    if ((type & 1) == 0)
        return 1;
    HostState& host = *context.host;
    GlideState& glide = opened_glide(context);
    // Triangles queued while the lock was held are drawn first, so the written pixels lie on top
    // of them.
    flush_glide_batch(context, glide);
    uint64_t start = host.clock.now_ns();
    uint64_t target = buffer != 0 ? glide.current : 1 - glide.current;
    // Writing to buffer 0 alters the picture last swapped, so it counts as a new picture. For the
    // drawn buffer of a 3D frame, the cursor area is saved now, because the merge below may cover
    // it.
    if (buffer == 0)
        ++glide.picture_count;
    else if (glide.frame_has_3d)
        save_cursor_area(context, glide, target);
    std::vector<uint16_t> pixels = read_lfb(context, glide.lfb_address);
    if (context.trace_filter == "lfb")
        trace_unlock(buffer, pixels);
    if (glide.gl)
        write_lfb_gl(*glide.gl, target, pixels);
    else
        merge_lfb_software(glide, pixels, target);
    glide.lfb_seconds += seconds_since(host.clock, start);
    return 1;
}

} // namespace recomp
