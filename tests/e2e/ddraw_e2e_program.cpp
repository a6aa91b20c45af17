// The DirectDraw test program: the runtime with a profile whose release is the mingw-built
// ddraw_game.c. Its entry's translation draws as compiled game code does, through DirectDraw's
// vtables and msvfw32's DrawDibDraw, reaching them through the program's import slots.
#include "ddraw_digests.h"
#include "ddraw_layout.h"
#include "guest_calls.h"
#include "test_profile.h"

#include "host/ddraw/ddraw.h"
#include "loader/profile.h"
#include "loader/start.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

// The program's data, as its data section would hold it.
constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t out = scratch;
constexpr uint32_t texts = scratch + 0x100;
constexpr uint32_t window_class = scratch + 0x200; // with its names after it
constexpr uint32_t desc = scratch + 0x300;
constexpr uint32_t fx = scratch + 0x400;
constexpr uint32_t rect = scratch + 0x500;
constexpr uint32_t key = scratch + 0x510;
constexpr uint32_t message = scratch + 0x520;
constexpr uint32_t entries = scratch + 0x1000;
constexpr uint32_t bitmap = scratch + 0x10000;
constexpr uint32_t bitmap_room = 0x200000;

// IDirectDraw, IDirectDrawSurface and IDirectDrawPalette offsets, from ddraw.h.
constexpr uint32_t create_palette = 0x14;
constexpr uint32_t create_surface = 0x18;
constexpr uint32_t get_display_mode = 0x30;
constexpr uint32_t set_display_mode = 0x54;
constexpr uint32_t blt = 0x14;
constexpr uint32_t blt_fast = 0x1C;
constexpr uint32_t flip = 0x2C;
constexpr uint32_t get_attached_surface = 0x30;
constexpr uint32_t lock = 0x64;
constexpr uint32_t set_color_key = 0x74;
constexpr uint32_t set_palette = 0x7C;
constexpr uint32_t unlock = 0x80;
constexpr uint32_t set_entries = 0x18;

// A probe of the test, not of the game: the picture that capture answers now, as raw RGB in
// "{name}.rgb" of the working folder, its size in "captures.txt". With E2E_WAIT set the program
// then says "{name}.ready" and waits, pumping messages, until the test answers "{name}.go".
void save_capture(CpuContext& context, std::string_view name) {
    auto capture = capture_frame_rgb(context);
    if (!capture)
        sys::fatal_error(fmt::format("no capture for {}", name));
    std::ofstream(fmt::format("{}.rgb", name), std::ios::binary)
        .write(reinterpret_cast<const char*>(capture->rgb.data()),
               std::streamsize(capture->rgb.size()));
    std::ofstream("captures.txt", std::ios::app)
        << fmt::format("{} {}x{}\n", name, capture->width, capture->height);
    if (!std::getenv("E2E_WAIT"))
        return;
    std::ofstream(fmt::format("{}.ready", name)) << "";
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(fmt::format("{}.go", name))) {
        if (std::chrono::steady_clock::now() > give_up)
            sys::fatal_error(fmt::format("no answer to {}", name));
        call_slot(context, SLOT_PeekMessageA, {message, 0, 0, 0, 1}, 0x401200);
        call_slot(context, SLOT_Sleep, {10}, 0x401208);
    }
}

uint32_t take_out(CpuContext& context) {
    return read_u32(context, out);
}

// A 108-byte DDSURFACEDESC with its flags, size and caps.
uint32_t surface_desc(CpuContext& context, uint32_t flags, uint32_t width, uint32_t height,
                      uint32_t caps, uint32_t back_count) {
    fill_guest(context, desc, 0, 108);
    write_u32(context, desc, 108);
    write_u32(context, desc + 4, flags);
    write_u32(context, desc + 8, height);
    write_u32(context, desc + 12, width);
    write_u32(context, desc + 20, back_count);
    write_u32(context, desc + 104, caps);
    return desc;
}

// Locks the surface and writes each pixel's palette index through the answered pointer and pitch.
template <typename Pixel>
void draw_locked(CpuContext& context, uint32_t surface, uint32_t width, uint32_t height,
                 Pixel pixel, uint32_t continuation) {
    fill_guest(context, desc, 0, 108);
    write_u32(context, desc, 108);
    call_method(context, surface, lock, {0, desc, 1, 0}, continuation);
    uint32_t pixels = read_u32(context, desc + 36);
    uint32_t pitch = read_u32(context, desc + 16);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            write_u8(context, pixels + y * pitch + x, pixel(x, y));
    call_method(context, surface, unlock, {0}, continuation + 8);
}

void write_rect(CpuContext& context, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    write_u32(context, rect, left);
    write_u32(context, rect + 4, top);
    write_u32(context, rect + 8, right);
    write_u32(context, rect + 12, bottom);
}

// window_procedure(window, message, wparam, lparam), stdcall: everything to DefWindowProcA.
void window_procedure(CpuContext& context) {
    default_window_procedure(context, window_message(context), SLOT_DefWindowProcA);
}

void game_entry(CpuContext& context) {
    uint32_t window =
        open_window(context, {SLOT_RegisterClassA, SLOT_CreateWindowExA, SLOT_ShowWindow},
                    EXPORT_window_procedure, "E2E DirectDraw", window_class);

    call_slot(context, SLOT_DirectDrawCreate, {0, out, 0}, 0x401058);
    uint32_t draw = take_out(context);
    if (std::string_view(std::getenv("E2E_SCENARIO") ? std::getenv("E2E_SCENARIO") : "") ==
        "unhandled")
        call_method(context, draw, get_display_mode, {desc}, 0x401060);
    call_method(context, draw, set_display_mode, {640, 480, 8}, 0x401068);

    // The palette: red i, green 3i, blue 255 - i; then entry 200 made pure red.
    for (uint32_t i = 0; i < 256; ++i)
        write_u32(context, entries + 4 * i, i | ((i * 3) & 0xFF) << 8 | (255 - i) << 16);
    call_method(context, draw, create_palette, {0x44, entries, out, 0}, 0x401070);
    uint32_t palette = take_out(context);
    write_u32(context, entries, 0x0000FF);
    call_method(context, palette, set_entries, {0, 200, 1, entries}, 0x401078);

    // The primary with its back surface (DDSD_CAPS | DDSD_BACKBUFFERCOUNT; primary, flip,
    // complex).
    call_method(context, draw, create_surface,
                {surface_desc(context, 0x21, 0, 0, 0x218, 1), out, 0}, 0x401080);
    uint32_t primary = take_out(context);
    write_u32(context, scratch + 0x40, 4);
    call_method(context, primary, get_attached_surface, {scratch + 0x40, out}, 0x401088);
    uint32_t back = take_out(context);
    call_method(context, primary, set_palette, {palette}, 0x401090);

    // Ten bands of 48 rows, drawn into the back surface, then shown.
    draw_locked(
        context, back, 640, 480, [](uint32_t, uint32_t y) { return uint8_t(10 + y / 48 * 24); },
        0x401098);
    call_method(context, primary, flip, {0, 1}, 0x4010A8);
    save_capture(context, "flip-bands");

    // A colour fill and a keyed sprite into what is now the back surface.
    fill_guest(context, fx, 0, 100);
    write_u32(context, fx, 100);
    write_u32(context, fx + 80, 200);
    write_rect(context, 100, 50, 300, 250);
    call_method(context, back, blt, {rect, 0, 0, 0x400, fx}, 0x4010B0);
    call_method(context, draw, create_surface,
                {surface_desc(context, 0x7, 32, 32, 0x40, 0), out, 0}, 0x4010B8);
    uint32_t sprite = take_out(context);
    draw_locked(
        context, sprite, 32, 32, [](uint32_t x, uint32_t) { return uint8_t(x < 16 ? 0 : 77); },
        0x4010C0);
    write_u32(context, key, 0);
    write_u32(context, key + 4, 0);
    call_method(context, sprite, set_color_key, {8, key}, 0x4010D0);
    call_method(context, back, blt_fast, {120, 70, sprite, 0, 1}, 0x4010D8);
    call_method(context, primary, flip, {0, 1}, 0x4010E0);
    save_capture(context, "flip-blit");

    // A BMP read through kernel32 and drawn by DrawDibDraw at its file's pixel offset.
    uint32_t file = call_slot(
        context, SLOT_CreateFileA,
        {put_string(context, texts + 0x20, "PICTURE.BMP"), 0x80000000, 0, 0, 3, 0, 0}, 0x4010E8);
    call_slot(context, SLOT_ReadFile, {file, bitmap, bitmap_room, scratch + 0x44, 0}, 0x4010F0);
    call_slot(context, SLOT_CloseHandle, {file}, 0x4010F8);
    uint32_t dib = call_slot(context, SLOT_DrawDibOpen, {}, 0x401100);
    uint32_t dc = call_slot(context, SLOT_GetDC, {window}, 0x401108);
    uint32_t drawn = call_slot(context, SLOT_DrawDibDraw,
                               {dib, dc, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, bitmap + 14,
                                bitmap + read_u32(context, bitmap + 10), 0, 0, 640, 480, 0},
                               0x401110);
    std::ofstream("captures.txt", std::ios::app)
        << fmt::format("read {} drawn {}\n", read_u32(context, scratch + 0x44), drawn);
    call_slot(context, SLOT_PeekMessageA, {message, 0, 0, 0, 1}, 0x401118);
    save_capture(context, "dib");
    call_slot(context, SLOT_ExitProcess, {0}, 0x401120);
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_window_procedure, window_procedure},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"DD/GAME.EXE"sv, DDRAW_GAME_SHA256 ""sv, "DirectDraw test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program =
    e2e::test_profile("E2E DirectDraw"sv, "the DirectDraw test release"sv, "DD\\GAME.EXE"sv,
                      known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
