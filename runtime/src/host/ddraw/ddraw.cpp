/*
 * Answers the game's DirectDraw calls in software, with surfaces and palettes kept as host records
 * and pixels on the guest heap. The two create functions build the COM method tables on first use
 * and hand out objects; the game then calls through those tables, and the handlers find a record
 * by its object's guest address. Display size and depth are shared state that a new surface picks
 * up, so a mode change affects surfaces created after it. A flip exchanges two pixel blocks, then
 * paces and presents the frame.
 */
#include "host/ddraw/ddraw.h"

#include "cpu/memory.h"
#include "host/mod/call_guest.h"
#include "host/mod/com.h"
#include "host/mod/handler.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "host/video/video.h"
#include "sys/fatal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace recomp {

namespace {

constexpr uint32_t dd_ok = 0;
constexpr uint32_t e_fail = 0x80004005;
constexpr uint32_t iid_direct_draw_first_word = 0x6C14DB80;

constexpr uint32_t ddsd_backbuffercount = 0x20;
constexpr uint32_t ddscaps_primarysurface = 0x200;
constexpr uint32_t ddblt_colorfill = 0x400;
constexpr uint32_t ddblt_keysrc = 0x8000;
constexpr uint32_t ddbltfast_srccolorkey = 0x1;

constexpr uint32_t surface_desc_size = 108;
constexpr uint32_t pixel_format_size = 32;
constexpr uint32_t pixel_format_offset = 72;
// DX7's DDCAPS, the largest a game can hand in.
constexpr uint32_t largest_caps_size = 380;

DirectDrawState& state(CpuContext& context) {
    return context.host->ddraw;
}

// Stops at 0 where unsigned subtraction would wrap: 480 minus 500 gives 0, which the clipping in
// blit_rect reads as nothing left to draw.
uint64_t saturating_difference(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// Surfaces live on the guest heap, far from the VGA window, so their rows are plain host memory.
uint8_t* surface_bytes(CpuContext& context, const DirectDrawSurfaceRecord& surface) {
    return context.memory + surface.pixels;
}

// Out pointers come from the game and may be null; the value is then dropped and the call still
// goes on.
void store_out(CpuContext& context, uint32_t out, uint32_t value) {
    if (out != 0)
        write_u32(context, out, value);
}

// --- shared slots ---

uint32_t query_self(CpuContext& context, uint32_t object, uint32_t, uint32_t out) {
    // Answers with the same object whatever interface is asked for, so both pointers share one
    // record.
    store_out(context, out, object);
    return dd_ok;
}

// No reference count is kept. This constant and the 0 from release satisfy callers that look at
// the result.
uint32_t add_ref(CpuContext&, uint32_t) {
    return 1;
}

// Frees nothing: the object, its record and its pixels stay valid after the game has let go of
// them.
uint32_t release(CpuContext&, uint32_t) {
    return 0;
}

// Methods that succeed without doing anything. The variants differ in the number of arguments, the
// object included, because a stdcall method must take exactly its own off the guest stack.
uint32_t nothing1(CpuContext&, uint32_t) {
    return dd_ok;
}
uint32_t nothing2(CpuContext&, uint32_t, uint32_t) {
    return dd_ok;
}
uint32_t nothing3(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return dd_ok;
}

// --- IDirectDraw ---

uint32_t direct_draw_query(CpuContext& context, uint32_t object, uint32_t iid, uint32_t out) {
    // The first 32 bits of the interface id decide. The first DirectDraw interface gets the same
    // object back; any other id gets a new object with the second version's table, whose
    // display-mode method takes two more arguments.
    if (iid != 0 && read_u32(context, iid) == iid_direct_draw_first_word)
        store_out(context, out, object);
    else
        store_out(context, out, new_com_object(context, state(context).ddraw2_vtable));
    return dd_ok;
}

uint32_t create_clipper(CpuContext& context, uint32_t, uint32_t, uint32_t out, uint32_t) {
    store_out(context, out, new_com_object(context, state(context).clipper_vtable));
    return dd_ok;
}

void set_entries(CpuContext& context, uint32_t palette, uint32_t first, uint32_t count,
                 uint32_t entries) {
    auto found = state(context).palettes.find(palette);
    if (found == state(context).palettes.end())
        return;
    // Limits the range to the 256 entries: first 250 with count 10 sets 6. Testing first against
    // 256 beforehand keeps the subtraction from wrapping.
    uint32_t n = first > 256 ? 0 : std::min<uint32_t>(count, 256 - first);
    for (uint32_t i = 0; i < n; ++i) {
        // A guest entry holds red, green and blue from the lowest byte up; the fourth byte, the
        // flags, is dropped.
        uint32_t entry = read_u32(context, entries + 4 * i);
        found->second.entries[first + i] = {static_cast<uint8_t>(entry),
                                            static_cast<uint8_t>(entry >> 8),
                                            static_cast<uint8_t>(entry >> 16)};
    }
}

uint32_t create_palette(CpuContext& context, uint32_t, uint32_t, uint32_t table, uint32_t out,
                        uint32_t) {
    uint32_t palette = new_com_object(context, state(context).palette_vtable);
    // The record must exist before set_entries runs, which ignores palettes it can't find.
    state(context).palettes[palette] = PaletteRecord{};
    if (table != 0)
        set_entries(context, palette, 0, 256, table);
    store_out(context, out, palette);
    return dd_ok;
}

uint32_t create_surface(CpuContext& context, uint32_t, uint32_t desc, uint32_t out, uint32_t) {
    // Offsets into the guest's DDSURFACEDESC: flags at 4, height at 8, width at 12 and the
    // capability bits at 104.
    uint32_t flags = read_u32(context, desc + 4);
    uint32_t height = read_u32(context, desc + 8);
    uint32_t width = read_u32(context, desc + 12);
    uint32_t caps = read_u32(context, desc + 104);
    uint32_t surface = 0;
    if (caps & ddscaps_primarysurface) {
        // The primary surface takes its size from the current screen and ignores the width and
        // height in the description.
        ScreenSize screen = context.host->screen_size;
        surface = create_surface_record(context, screen.width, screen.height);
        state(context).primary_surface = surface;
        if (flags & ddsd_backbuffercount) {
            // Always exactly one back surface, whatever count the game asks for.
            uint32_t back = create_surface_record(context, screen.width, screen.height);
            // Looked up by key again, because creating the back surface has added to the same
            // table in the meantime.
            state(context).surfaces[surface].back_surface = back;
        }
    } else {
        surface = create_surface_record(context, width, height);
    }
    store_out(context, out, surface);
    return dd_ok;
}

uint32_t enum_display_modes(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t user,
                            uint32_t callback) {
    // One guest block serves both callbacks and is refilled before each, so what the game changes
    // in it doesn't carry over.
    uint32_t block = guest_alloc(context, surface_desc_size);
    for (uint32_t bytes : {1u, 2u}) {
        // The two offers are 640x480 with one and with two bytes per pixel. The pixel address is 0
        // since no surface stands behind a mode.
        DirectDrawSurfaceRecord mode{640, 480, 0, 0, bytes, 0};
        fill_surface_desc(context, block, mode);
        // The stack pointer is put back after the call, so the loop continues with the right stack
        // however the callback leaves it.
        uint32_t esp = context.esp;
        uint32_t answer = call_guest(context, callback, {block, user});
        context.esp = esp;
        // An answer of 0 is DDENUMRET_CANCEL, the game's request to stop.
        if (answer == 0)
            break;
    }
    guest_free(context, block);
    return dd_ok;
}

void fill_caps(CpuContext& context, uint32_t caps) {
    if (caps == 0)
        return;
    // The structure's first word is the size the game claims. It is capped so that a wild value
    // can't clear guest memory far beyond the structure.
    uint32_t size = std::min(read_u32(context, caps), largest_caps_size);
    // The size word itself is kept; the test also keeps the subtraction from wrapping for sizes
    // below 4.
    if (size > 4)
        fill_guest(context, caps + 4, 0, size - 4);
    write_u32(context, caps + 4, 0x04000040); // DDCAPS_BLT | DDCAPS_BLTCOLORFILL
}

uint32_t get_caps(CpuContext& context, uint32_t, uint32_t driver, uint32_t emulation) {
    fill_caps(context, driver);
    fill_caps(context, emulation);
    return dd_ok;
}

uint32_t set_display_mode(CpuContext& context, uint32_t, uint32_t width, uint32_t height,
                          uint32_t bits) {
    // The drawing code handles one or two bytes per pixel, so other depths are refused before any
    // state changes.
    if (bits != 8 && bits != 16)
        return e_fail;
    // Surfaces that already exist keep their size and depth; the new values count for those
    // created later.
    context.host->screen_size = ScreenSize{width, height};
    state(context).display_depth = bits;
    return dd_ok;
}

// The second interface's form, with two more arguments. They are ignored, but must be in the
// signature so that the right number leaves the stack.
uint32_t set_display_mode2(CpuContext& context, uint32_t object, uint32_t width, uint32_t height,
                           uint32_t bits, uint32_t, uint32_t) {
    return set_display_mode(context, object, width, height, bits);
}

// --- IDirectDrawSurface ---

uint32_t blt(CpuContext& context, uint32_t object, uint32_t destination_rect, uint32_t source,
             uint32_t source_rect, uint32_t flags, uint32_t fx) {
    const DirectDrawSurfaceRecord& destination = surface_record(context, object);
    // Tested before the source, since a fill needs none; with both given, the fill wins.
    if (flags & ddblt_colorfill) {
        SurfaceRect rect =
            resolve_rect(context, destination_rect, destination.width, destination.height);
        // Offset 80 in DDBLTFX is the fill colour. Its low 16 bits suffice for either depth, and
        // an 8-bit surface uses the low byte.
        fill_surface_rect(context, destination, rect, read_u32(context, fx + 80) & 0xFFFF);
        return dd_ok;
    }
    if (source == 0)
        return dd_ok;
    const DirectDrawSurfaceRecord& from = surface_record(context, source);
    SurfaceRect at = resolve_rect(context, destination_rect, destination.width, destination.height);
    SurfaceRect rect = resolve_rect(context, source_rect, from.width, from.height);
    // The copy isn't scaled: the source rectangle gives its size, and the destination rectangle
    // contributes its left and top.
    blit_rect(context, destination, at.left, at.top, from, rect, (flags & ddblt_keysrc) != 0,
              from.color_key);
    return dd_ok;
}

uint32_t blt_fast(CpuContext& context, uint32_t object, uint32_t x, uint32_t y, uint32_t source,
                  uint32_t source_rect, uint32_t transfer) {
    const DirectDrawSurfaceRecord& destination = surface_record(context, object);
    const DirectDrawSurfaceRecord& from = surface_record(context, source);
    SurfaceRect rect = resolve_rect(context, source_rect, from.width, from.height);
    blit_rect(context, destination, x, y, from, rect, (transfer & ddbltfast_srccolorkey) != 0,
              from.color_key);
    return dd_ok;
}

uint32_t flip(CpuContext& context, uint32_t object, uint32_t, uint32_t) {
    DirectDrawSurfaceRecord& front = surface_record(context, object);
    // The records swap their pixel addresses while the object addresses stay, so the game goes on
    // drawing through the same back object. If the front has block A and the back block B,
    // afterwards B is shown and A is drawn into. A pixel address the game got from an earlier lock
    // still names the old block.
    if (front.back_surface != 0) {
        DirectDrawSurfaceRecord& back = surface_record(context, front.back_surface);
        std::swap(front.pixels, back.pixels);
    }
    DirectDrawState& ddraw = state(context);
    ++ddraw.frame_counter;
    ddraw.dib_frame.reset();
    context.host->menu_command_chosen = false;
    // Runs after the swap and the counter, and before presenting, so the finished frame is shown
    // once its wait is over. A front surface without a back one is paced and presented as well.
    pace_frame(context);
    present_frame(context);
    return dd_ok;
}

uint32_t get_attached_surface(CpuContext& context, uint32_t object, uint32_t, uint32_t out) {
    uint32_t back = surface_record(context, object).back_surface;
    // Without a back surface the out value becomes 0 and the call fails, so a game that checks
    // either one notices.
    store_out(context, out, back);
    return back != 0 ? dd_ok : e_fail;
}

uint32_t get_pixel_format(CpuContext& context, uint32_t object, uint32_t format) {
    fill_pixel_format(context, format, surface_record(context, object).bytes_per_pixel);
    return dd_ok;
}

uint32_t get_surface_desc(CpuContext& context, uint32_t object, uint32_t desc) {
    fill_surface_desc(context, desc, surface_record(context, object));
    return dd_ok;
}

// Pixels stay at a fixed place in guest memory, so locking just describes the surface and nothing
// has to be copied back. The unlock slot can therefore be one of the do-nothing methods.
uint32_t lock(CpuContext& context, uint32_t object, uint32_t, uint32_t desc, uint32_t, uint32_t) {
    fill_surface_desc(context, desc, surface_record(context, object));
    return dd_ok;
}

// Takes the first word of the key structure, cut to 16 bits, as the one transparent value; the
// second word, the upper end of a range, isn't read. A null key leaves the old one in place.
uint32_t set_color_key(CpuContext& context, uint32_t object, uint32_t, uint32_t key) {
    if (key != 0)
        surface_record(context, object).color_key = static_cast<uint16_t>(read_u32(context, key));
    return dd_ok;
}

// One palette serves the whole display, whichever surface it is set on. A null palette keeps the
// current one.
uint32_t set_palette(CpuContext& context, uint32_t, uint32_t palette) {
    if (palette != 0)
        state(context).primary_palette = palette;
    return dd_ok;
}

// --- IDirectDrawPalette ---

uint32_t get_entries(CpuContext& context, uint32_t palette, uint32_t, uint32_t first,
                     uint32_t count, uint32_t entries) {
    auto found = state(context).palettes.find(palette);
    // An unknown palette or a start past the table succeeds without writing, and leaving here
    // keeps 256 - first from wrapping.
    if (found == state(context).palettes.end() || first >= 256)
        return dd_ok;
    uint32_t n = std::min<uint32_t>(count, 256 - first);
    for (uint32_t i = 0; i < n; ++i) {
        const auto& rgb = found->second.entries[first + i];
        // The reverse of set_entries, with the flags byte written as 0.
        write_u32(context, entries + 4 * i,
                  uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16);
    }
    return dd_ok;
}

uint32_t palette_set_entries(CpuContext& context, uint32_t palette, uint32_t, uint32_t first,
                             uint32_t count, uint32_t entries) {
    set_entries(context, palette, first, count, entries);
    return dd_ok;
}

// --- the five interfaces ---

template <auto Fn>
constexpr ComSlot slot(uint32_t offset, uint32_t arg_count) {
    // The argument count includes the object pointer, so a method without further arguments has 1.
    return ComSlot{offset, arg_count, stdcall_handler<Fn>};
}

// Builds the tables once. The first table's address doubles as the mark that this is done, so each
// create function can call it without a check of its own.
void build_vtables(CpuContext& context) {
    DirectDrawState& ddraw = state(context);
    if (ddraw.ddraw_vtable != 0)
        return;
    // Offsets are in bytes with 4 per method, so 0x54 is method 21. They follow the order of the
    // DirectDraw interfaces and must not be changed to close gaps.
    const ComSlot direct_draw[] = {
        slot<direct_draw_query>(0x0, 3),
        slot<add_ref>(0x4, 1),
        slot<release>(0x8, 1),
        slot<create_clipper>(0x10, 4),
        slot<create_palette>(0x14, 5),
        slot<create_surface>(0x18, 4),
        slot<enum_display_modes>(0x20, 5),
        slot<nothing1>(0x28, 1),
        slot<get_caps>(0x2c, 3),
        slot<nothing1>(0x4c, 1),
        slot<nothing3>(0x50, 3),
        slot<set_display_mode>(0x54, 4),
        slot<nothing3>(0x58, 3),
    };
    // The second version shares these methods except the one at 0x54, whose argument count
    // differs; a wrong count there would unbalance the guest stack.
    ComSlot direct_draw2[std::size(direct_draw)];
    std::copy(std::begin(direct_draw), std::end(direct_draw), direct_draw2);
    for (auto& entry : direct_draw2)
        if (entry.offset == 0x54)
            entry = slot<set_display_mode2>(0x54, 6);
    const ComSlot surface[] = {
        slot<query_self>(0x0, 3),
        slot<add_ref>(0x4, 1),
        slot<release>(0x8, 1),
        slot<blt>(0x14, 6),
        slot<blt_fast>(0x1c, 6),
        slot<flip>(0x2c, 3),
        slot<get_attached_surface>(0x30, 3),
        slot<nothing2>(0x34, 2),
        slot<nothing2>(0x48, 2),
        slot<get_pixel_format>(0x54, 2),
        slot<get_surface_desc>(0x58, 2),
        slot<nothing1>(0x60, 1),
        slot<lock>(0x64, 5),
        slot<nothing1>(0x6c, 1),
        slot<nothing2>(0x70, 2),
        slot<set_color_key>(0x74, 3),
        slot<set_palette>(0x7c, 2),
        slot<nothing2>(0x80, 2),
    };
    const ComSlot clipper[] = {
        slot<query_self>(0x0, 3),
        slot<add_ref>(0x4, 1),
        slot<release>(0x8, 1),
        slot<nothing3>(0x20, 3),
    };
    const ComSlot palette[] = {
        slot<query_self>(0x0, 3),
        slot<add_ref>(0x4, 1),
        slot<release>(0x8, 1),
        slot<get_entries>(0x10, 5),
        slot<palette_set_entries>(0x18, 5),
    };
    // The number is the method count of each interface: 23 methods of 4 bytes end with the one at
    // offset 0x58.
    ddraw.ddraw_vtable = build_com_interface(context, "IDirectDraw", 23, direct_draw);
    ddraw.ddraw2_vtable = build_com_interface(context, "IDirectDraw2", 24, direct_draw2);
    ddraw.surface_vtable = build_com_interface(context, "IDirectDrawSurface", 36, surface);
    ddraw.clipper_vtable = build_com_interface(context, "IDirectDrawClipper", 9, clipper);
    ddraw.palette_vtable = build_com_interface(context, "IDirectDrawPalette", 7, palette);
}

uint32_t direct_draw_create(CpuContext& context, uint32_t, uint32_t out, uint32_t) {
    build_vtables(context);
    store_out(context, out, new_com_object(context, state(context).ddraw_vtable));
    return dd_ok;
}

uint32_t direct_draw_create_clipper(CpuContext& context, uint32_t, uint32_t out, uint32_t) {
    // Needed here too, as a game may ask for a clipper before it has created a DirectDraw object.
    build_vtables(context);
    store_out(context, out, new_com_object(context, state(context).clipper_vtable));
    return dd_ok;
}

} // namespace

DirectDrawState new_ddraw_state(uint64_t now_ns) {
    DirectDrawState ddraw;
    ddraw.last_frame_time = now_ns;
    ddraw.next_frame_due = now_ns;
    return ddraw;
}

// Gives the colours for showing 8-bit pixels. Until a known palette has been set, index i becomes
// the grey (i, i, i), so 128 shows as medium grey.
std::array<std::array<uint8_t, 3>, 256> palette_rgb(const DirectDrawState& state) {
    auto palette = state.palettes.find(state.primary_palette);
    if (state.primary_palette != 0 && palette != state.palettes.end())
        return palette->second.entries;
    std::array<std::array<uint8_t, 3>, 256> grey{};
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return grey;
}

// The reference points into the surface table, so changes through it are lasting. An address
// without a record is fatal, since no caller could go on without one.
DirectDrawSurfaceRecord& surface_record(CpuContext& context, uint32_t object) {
    auto found = state(context).surfaces.find(object);
    if (found == state(context).surfaces.end())
        sys::fatal_error(fmt::format("no surface at {:#x}", object));
    return found->second;
}

uint32_t create_surface_record(CpuContext& context, uint32_t width, uint32_t height) {
    DirectDrawState& ddraw = state(context);
    uint32_t object = new_com_object(context, ddraw.surface_vtable);
    // Turns bits into bytes per pixel, 8 into 1 and 16 into 2, and fixes them for the surface's
    // lifetime.
    uint32_t bytes = ddraw.display_depth / 8;
    // Computed in 64 bits: 65536 by 65536 one-byte pixels would come out as 0 in 32.
    uint64_t size = uint64_t{width} * height * bytes;
    // A size the heap cannot hold must not wrap into a small block.
    if (size > guest_heap_limit - initial_heap_next)
        sys::fatal_error("the game's heap is full");
    uint32_t pixels = guest_alloc(context, static_cast<uint32_t>(size));
    // Cleared so that a new surface starts as zero pixels rather than whatever the heap block
    // holds.
    std::memset(context.memory + pixels, 0, size);
    ddraw.surfaces[object] = DirectDrawSurfaceRecord{width, height, pixels, 0, bytes, 0};
    return object;
}

HostHandler match_ddraw_import(std::string_view) {
    return nullptr;
}

void DirectDrawCreate(CpuContext& context) {
    stdcall_handler<direct_draw_create>(context);
}

void DirectDrawCreateClipper(CpuContext& context) {
    stdcall_handler<direct_draw_create_clipper>(context);
}

// A null address stands for the whole surface. Otherwise four words are read as left, top, right
// and bottom, with right and bottom exclusive; nothing is checked here, so the fill and blit
// routines do their own clipping.
SurfaceRect resolve_rect(CpuContext& context, uint32_t address, uint32_t width, uint32_t height) {
    if (address == 0)
        return SurfaceRect{0, 0, width, height};
    return SurfaceRect{read_u32(context, address), read_u32(context, address + 4),
                       read_u32(context, address + 8), read_u32(context, address + 12)};
}

void fill_surface_rect(CpuContext& context, const DirectDrawSurfaceRecord& surface,
                       SurfaceRect rect, uint32_t value) {
    // Clips the far edges to the surface: on 640 columns, a rectangle from 600 to 700 fills 40.
    // The test below must precede the subtractions, which would wrap for an empty or inverted
    // rectangle.
    uint64_t bottom = std::min(rect.bottom, surface.height);
    uint64_t right = std::min(rect.right, surface.width);
    if (rect.top >= bottom || rect.left >= right)
        return;
    uint64_t columns = right - rect.left;
    uint64_t pitch = uint64_t{surface.width} * surface.bytes_per_pixel;
    uint64_t row_bytes = columns * surface.bytes_per_pixel;
    uint64_t rows = bottom - rect.top;
    // Whole byte rows are one memset; 16-bit rows copy the first, which beats pattern stores.
    if (row_bytes == pitch && surface.bytes_per_pixel == 1) {
        // Rows that span the full width touch each other in memory, so 480 rows of 640 bytes
        // become one run of 307200.
        row_bytes *= rows;
        rows = 1;
    }
    uint8_t* first = surface_bytes(context, surface) + rect.top * pitch +
                     uint64_t{rect.left} * surface.bytes_per_pixel;
    if (surface.bytes_per_pixel == 1) {
        std::memset(first, static_cast<uint8_t>(value), row_bytes);
    } else {
        // The pattern in eight-byte stores, then each further row copied from the first.
        uint64_t pattern = (value & 0xFFFF) * 0x0001000100010001ull;
        uint64_t at = 0;
        // The value is repeated four times, 0x1234 becoming 0x1234123412341234. Steps of 8 end on
        // a pixel boundary, so the rest of 0 to 6 bytes starts with a whole pixel: a row of 5
        // pixels is 8 bytes plus 2.
        for (; at + 8 <= row_bytes; at += 8)
            std::memcpy(first + at, &pattern, 8);
        std::memcpy(first + at, &pattern, row_bytes - at);
    }
    for (uint64_t row = 1; row < rows; ++row)
        std::memcpy(first + row * pitch, first, row_bytes);
}

void blit_rect(CpuContext& context, const DirectDrawSurfaceRecord& destination, uint32_t x,
               uint32_t y, const DirectDrawSurfaceRecord& source, SurfaceRect rect, bool use_key,
               uint16_t key) {
    uint64_t rows = saturating_difference(rect.bottom, rect.top);
    if (rows == 0 || rect.left >= rect.right)
        return;
    uint64_t columns = uint64_t{rect.right} - rect.left;
    // The height is the smallest of what was asked for, what the source has below its top and what
    // fits under y. Copying 100 rows to y 450 of a 480-row surface leaves 30. Columns follow the
    // same rule.
    rows = std::min({rows, saturating_difference(source.height, rect.top),
                     saturating_difference(destination.height, y)});
    columns = std::min({columns, saturating_difference(source.width, rect.left),
                        saturating_difference(destination.width, x)});
    // A start beyond either surface has become 0 by now. Returning here means the offsets below
    // are formed only from corners that lie inside both surfaces.
    if (rows == 0 || columns == 0)
        return;
    uint32_t in_bytes = source.bytes_per_pixel;
    uint32_t out_bytes = destination.bytes_per_pixel;
    const uint8_t* in = surface_bytes(context, source);
    uint8_t* out = surface_bytes(context, destination);
    uint64_t in_pitch = uint64_t{source.width} * in_bytes;
    uint64_t out_pitch = uint64_t{destination.width} * out_bytes;
    uint64_t in_start = in_bytes * (rect.left + uint64_t{rect.top} * source.width);
    uint64_t out_start = out_bytes * (x + uint64_t{y} * destination.width);

    // Within one block, take the source rows first, so the result is that of reading them all
    // before writing any.
    std::vector<uint8_t> snapshot;
    // Compares the pixel addresses rather than the objects, since it is overlapping memory that
    // would spoil the copy.
    if (source.pixels == destination.pixels) {
        uint64_t row_bytes = columns * in_bytes;
        snapshot.resize(rows * row_bytes);
        for (uint64_t r = 0; r < rows; ++r)
            std::memcpy(snapshot.data() + r * row_bytes, in + in_start + r * in_pitch, row_bytes);
        in = snapshot.data();
        // The snapshot holds just the clipped rows, packed, so start and pitch change to match it.
        in_start = 0;
        in_pitch = row_bytes;
    }

    for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* from = in + in_start + r * in_pitch;
        uint8_t* to = out + out_start + r * out_pitch;
        // With equal depths and no key, a row is copied whole. The snapshot above guarantees that
        // the two ranges don't overlap, as memcpy requires.
        if (in_bytes == out_bytes && !use_key) {
            std::memcpy(to, from, columns * in_bytes);
            continue;
        }
        for (uint64_t c = 0; c < columns; ++c) {
            uint16_t pixel;
            // Pixels pass as plain numbers without colour conversion: a byte is widened to 16
            // bits, and a 16-bit value going to an 8-bit surface keeps its low byte.
            if (in_bytes == 1) {
                pixel = from[c];
            } else {
                std::memcpy(&pixel, from + 2 * c, 2);
            }
            // Compared before any narrowing, so the key refers to the source's own pixel value. A
            // match leaves the destination pixel as it was.
            if (use_key && pixel == key)
                continue;
            if (out_bytes == 1)
                to[c] = static_cast<uint8_t>(pixel);
            else
                std::memcpy(to + 2 * c, &pixel, 2);
        }
    }
}

// Clears the structure first, so the colour masks stay 0 for the palette format. The 16-bit format
// has 5 bits of red, 6 of green and 5 of blue, with red at the top.
void fill_pixel_format(CpuContext& context, uint32_t address, uint32_t bytes_per_pixel) {
    fill_guest(context, address, 0, pixel_format_size);
    write_u32(context, address, pixel_format_size);
    if (bytes_per_pixel == 1) {
        write_u32(context, address + 4, 0x60); // DDPF_PALETTEINDEXED8 | DDPF_RGB
        write_u32(context, address + 12, 8);
    } else {
        write_u32(context, address + 4, 0x40); // DDPF_RGB
        write_u32(context, address + 12, 16);
        write_u32(context, address + 16, 0xF800);
        write_u32(context, address + 20, 0x07E0);
        write_u32(context, address + 24, 0x001F);
    }
}

void fill_surface_desc(CpuContext& context, uint32_t address,
                       const DirectDrawSurfaceRecord& surface) {
    // Writes the full 108 bytes whatever size the caller has filled in, so the guest block must
    // have that much room.
    fill_guest(context, address, 0, surface_desc_size);
    write_u32(context, address, surface_desc_size);
    write_u32(context, address + 4, 0x100F); // caps, height, width, pitch, pixel format
    write_u32(context, address + 8, surface.height);
    write_u32(context, address + 12, surface.width);
    // Rows are stored without padding: 640 pixels of 2 bytes give a pitch of 1280. The fill and
    // blit routines derive the same pitch themselves, so padding would have to be added in all
    // three places.
    write_u32(context, address + 16, surface.width * surface.bytes_per_pixel);
    // A guest address, which the game can write through directly.
    write_u32(context, address + 36, surface.pixels);
    fill_pixel_format(context, address + pixel_format_offset, surface.bytes_per_pixel);
}

} // namespace recomp
