// The Glide test program: the runtime with a profile whose release is the mingw-built Glide test
// program. With GLIDE_E2E_WINDOW set, its translated entry point opens the game window and draws
// one textured frame; otherwise it opens Glide, clears a 3D frame and draws an LFB overlay
// with the pointer over it, then draws the pointer through the LFB in 2D-only frames as the
// pointer moves, swapping after each. A probe then writes the front picture as a PPM to the
// file GLIDE_E2E_PICTURE names and the program exits with 42.
#include "glide_digests.h"
#include "glide_layout.h"

#include "guest_calls.h"
#include "test_profile.h"

#include "cpu/translated.h"
#include "host/glide/glide.h"
#include "host/input/cursor.h"
#include "host/mod/host_state.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <cstdio>
#include <fmt/format.h>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

using namespace recomp;
using namespace std::string_view_literals;

constexpr uint32_t info = 0x00600000;
constexpr uint32_t info_record = info;
constexpr uint32_t continuation = 0x401100;

uint32_t call_slot(CpuContext& context, uint32_t slot, std::initializer_list<uint32_t> arguments) {
    return e2e::call_slot(context, slot, arguments, continuation);
}

void fill(CpuContext& context, uint32_t lfb, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
          uint16_t colour) {
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x)
            write_u16(context, lfb + 2 * (y * 640 + x), colour);
}

// A 4x4 white pointer at the cursor, drawn into the back buffer through the LFB.
void draw_pointer(CpuContext& context, int32_t x, int32_t y, bool rectangle) {
    set_cursor_position(context, x, y);
    call_slot(context, SLOT_grLfbLock, {1, 1, 0, 0, 0, info});
    uint32_t lfb = read_u32(context, info + 4);
    if (rectangle)
        fill(context, lfb, 200, 50, 60, 40, 0xF800);
    fill(context, lfb, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 4, 4, 0xFFFF);
    call_slot(context, SLOT_grLfbUnlock, {1, 1});
    call_slot(context, SLOT_grBufferSwap, {1});
}

// The front picture, from the processor's image or read back from the card.
void write_front_picture(CpuContext& context) {
    auto path = sys::get_environment("GLIDE_E2E_PICTURE");
    if (!path)
        return;
    std::vector<uint32_t> pixels;
    uint64_t width = 0, height = 0;
    if (auto software = glide_software_picture(*context.host)) {
        pixels.assign(software->pixels.begin(), software->pixels.end());
        width = software->width;
        height = software->height;
    } else if (auto card = glide_front_bgra(*context.host)) {
        pixels = std::move(card->pixels);
        width = card->width;
        height = card->height;
    }
    std::FILE* file = std::fopen(path->c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "P6\n%u %u\n255\n", static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
    for (uint32_t pixel : pixels) {
        const unsigned char rgb[] = {static_cast<unsigned char>(pixel >> 16),
                                     static_cast<unsigned char>(pixel >> 8),
                                     static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

void window_procedure(CpuContext& context) {
    e2e::default_window_procedure(context, e2e::window_message(context), SLOT_DefWindowProcA);
}

void vertex(CpuContext& context, uint32_t at, float x, float y) {
    const float fields[] = {x, y, 0, 255, 255, 255, 0, 255, 1, 128, 128};
    for (uint32_t i = 0; i < std::size(fields); ++i)
        write_f32(context, at + 4 * i, fields[i]);
}

// In the window: both download paths, the decal state, a triangle, a four-vertex polygon and an
// LFB overlay, then one swap.
void windowed_frame(CpuContext& context) {
    constexpr uint32_t window_area = 0x00610000;
    constexpr uint32_t texels = 0x00620000, vertices = 0x00630000, texture_info = 0x00640000;
    e2e::open_window(context, {SLOT_RegisterClassA, SLOT_CreateWindowExA, SLOT_ShowWindow},
                     EXPORT_window_procedure, "E2E Glide", window_area);
    call_slot(context, SLOT_grSstWinOpen, {0, 7, 0, 2, 0, 2, 1});
    call_slot(context, SLOT_grDepthMask, {1});
    call_slot(context, SLOT_grBufferClear, {0x00204060, 0, 0xFFFF});

    write_u16(context, texels, 0x07E0);
    call_slot(context, SLOT_guTexAllocateMemory, {0, 3, 1, 1, 10, 0, 8, 8, 3, 0, 0, 0, 0, 0, 0});
    call_slot(context, SLOT_guTexDownloadMipMap, {0, texels, 0});
    write_u16(context, texels + 2, 0x001F);
    const uint32_t info[] = {8, 8, 3, 10, texels + 2};
    for (uint32_t i = 0; i < 5; ++i)
        write_u32(context, texture_info + 4 * i, info[i]);
    call_slot(context, SLOT_grTexDownloadMipMap, {0, 0x1000, 3, texture_info});
    call_slot(context, SLOT_grColorCombine, {3, 8, 0, 1, 0});

    call_slot(context, SLOT_guTexSource, {0});
    vertex(context, vertices, 50, 50);
    vertex(context, vertices + 60, 250, 50);
    vertex(context, vertices + 120, 50, 250);
    call_slot(context, SLOT_grDrawTriangle, {vertices, vertices + 60, vertices + 120});
    call_slot(context, SLOT_grTexSource, {0, 0x1000, 3, texture_info});
    vertex(context, vertices, 350, 50);
    vertex(context, vertices + 60, 550, 50);
    vertex(context, vertices + 120, 550, 250);
    vertex(context, vertices + 180, 350, 250);
    call_slot(context, SLOT_grDrawPolygonVertexList, {4, vertices});

    call_slot(context, SLOT_grLfbLock, {1, 1, 0, 0, 0, info_record});
    fill(context, read_u32(context, info_record + 4), 200, 300, 60, 40, 0xF800);
    call_slot(context, SLOT_grLfbUnlock, {1, 1});
    call_slot(context, SLOT_grBufferSwap, {1});
}

void game_entry(CpuContext& context) {
    if (sys::get_environment("GLIDE_E2E_WINDOW")) {
        windowed_frame(context);
        write_front_picture(context);
        call_slot(context, SLOT_ExitProcess, {42});
        return;
    }
    call_slot(context, SLOT_grSstWinOpen, {0, 7, 0, 2, 0, 2, 1});
    call_slot(context, SLOT_grDepthMask, {1});
    call_slot(context, SLOT_grBufferClear, {0x00204060, 0, 0xFFFF});
    draw_pointer(context, 100, 100, true);
    draw_pointer(context, 300, 200, false);
    draw_pointer(context, 400, 300, false);
    write_front_picture(context);
    call_slot(context, SLOT_ExitProcess, {42});
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_window_procedure, window_procedure},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"GLIDE/GAME.EXE"sv, GLIDE_GAME_SHA256 ""sv, "Glide test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program = e2e::test_profile(
    "E2E Glide", "the Glide test release", "GLIDE\\GAME.EXE", known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
