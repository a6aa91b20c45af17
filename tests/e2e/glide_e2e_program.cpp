// The Glide test program: the runtime with a profile whose release is the mingw-built Glide test
// program. Its translated entry point opens Glide, clears a 3D frame and draws an LFB overlay
// with the pointer over it, then draws the pointer through the LFB in 2D-only frames as the
// pointer moves, swapping after each. A probe then writes the front picture as a PPM to the
// file GLIDE_E2E_PICTURE names and the program exits with 42.
#include "glide_digests.h"
#include "glide_layout.h"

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
#include <string_view>

namespace {

using namespace recomp;
using namespace std::string_view_literals;

constexpr uint32_t info = 0x00600000;
constexpr uint32_t continuation = 0x401100;

uint32_t call_slot(CpuContext& context, uint32_t slot, std::initializer_list<uint32_t> arguments) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, continuation);
    dispatch(context, read_u32(context, slot));
    if (context.return_target != continuation)
        sys::fatal_error(fmt::format("the import returned to {:#x}", context.return_target));
    return context.eax;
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

void write_front_picture(CpuContext& context) {
    auto path = sys::get_environment("GLIDE_E2E_PICTURE");
    auto picture = glide_software_picture(*context.host);
    if (!path || !picture)
        return;
    std::FILE* file = std::fopen(path->c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "P6\n%u %u\n255\n", static_cast<unsigned>(picture->width),
                 static_cast<unsigned>(picture->height));
    for (uint32_t pixel : picture->pixels) {
        const unsigned char rgb[] = {static_cast<unsigned char>(pixel >> 16),
                                     static_cast<unsigned char>(pixel >> 8),
                                     static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

void game_entry(CpuContext& context) {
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
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"GLIDE/GAME.EXE"sv, GLIDE_GAME_SHA256 ""sv, "Glide test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program{
    .title = "E2E Glide"sv,
    .version = "1.0"sv,
    .about = "the Glide test release"sv,
    .default_command_line = "GLIDE\\GAME.EXE"sv,
    .options = {},
    .renderers = {},
    .languages = {},
    .mods = {},
    .known_releases = known_releases,
    .function_tables = function_tables,
    .window_icon = {},
    .cd_tracks = {},
    .registry_defaults = {},
    .cd_volume_label = ""sv,
    .launcher_theme = ""sv,
};

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
