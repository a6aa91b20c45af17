// The DOS window test program: the runtime with a profile whose release is the DOS window test
// release, an LE image laid out from a mingw-built program. Its entry's translation draws a
// mode-13h picture, installs a keyboard interrupt handler through 21h 25h and a mouse handler
// through INT 33h 0Ch, then polls as a game's main loop does until the keys and a click have
// arrived; its handlers record what reached them, as game code would.
#include "dos_window_digests.h"
#include "dos_window_layout.h"
#include "test_profile.h"

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/vga/vga.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "sys/fatal.h"

#include <fmt/format.h>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace recomp;
using namespace std::string_view_literals;

// Data of the translations, as the program's data section would hold it.
constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t key_count = scratch;
constexpr uint32_t mouse_count = scratch + 4;
constexpr uint32_t keys = scratch + 0x100;
constexpr uint32_t mouse_events = scratch + 0x200;
constexpr uint32_t most_mouse_events = 64;
constexpr uint32_t bios_ticks = 0x46C;
// About 20 seconds of BIOS ticks.
constexpr uint32_t patience_ticks = 364;

uint16_t call_int(CpuContext& context, uint8_t vector, uint16_t ax) {
    context.eax = (context.eax & 0xFFFF0000u) | ax;
    interrupt(context, vector);
    return uint16_t(context.eax);
}

// Probes of the test, not of the game: the composed picture as raw RGB565 in "{name}.rgb565",
// and marker files that tell the test how far the program is.
void save_picture(CpuContext& context, std::string_view name) {
    auto picture = compose_vga_frame(context);
    if (!picture)
        sys::fatal_error(fmt::format("no picture for {}", name));
    std::ofstream(fmt::format("{}.rgb565", name), std::ios::binary)
        .write(reinterpret_cast<const char*>(picture->data()),
               std::streamsize(picture->size() * 2));
}

void mark(std::string_view name, std::string const& text = {}) {
    std::ofstream(std::string(name), std::ios::binary) << text;
}

bool released(CpuContext& context) {
    uint32_t count = read_u32(context, mouse_count);
    for (uint32_t i = 0; i < count; ++i) {
        if (read_u16(context, mouse_events + 8 * i) & 4)
            return true;
    }
    return false;
}

void dos_entry(CpuContext& context) {
    load_segment(context, segment_es, 0x2B);
    call_int(context, 0x10, 0x0013);
    // The DAC through its ports: 6-bit red i, green 3i, blue 63 - i.
    exec_out(context, 0x3C8, 1, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        exec_out(context, 0x3C9, 1, i % 64);
        exec_out(context, 0x3C9, 1, (i * 3) % 64);
        exec_out(context, 0x3C9, 1, 63 - i % 64);
    }
    // 16 x 8 blocks of 20 x 25 pixels.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            write_u8(context, 0xA0000 + y * 320 + x, uint8_t(x / 20 + 16 * (y / 25)));
    save_picture(context, "mode13h-blocks");

    context.edx = DOS_EXPORT_key_handler;
    call_int(context, 0x21, 0x2509);
    uint16_t reset = call_int(context, 0x33, 0x0000);
    context.ecx = 0x1F;
    context.edx = DOS_EXPORT_mouse_handler;
    call_int(context, 0x33, 0x000C);
    mark("ready", fmt::format("mouse {:x}\n", reset));

    uint32_t began = read_u32(context, bios_ticks);
    while (read_u32(context, key_count) < 6 || !released(context)) {
        if (read_u32(context, bios_ticks) - began > patience_ticks)
            break;
        poll(context);
    }
    std::string report = "keys";
    for (uint32_t i = 0; i < read_u32(context, key_count); ++i)
        report += fmt::format(" {:02x}", read_u8(context, keys + i));
    report += "\n";
    for (uint32_t i = 0; i < read_u32(context, mouse_count); ++i) {
        uint32_t at = mouse_events + 8 * i;
        report +=
            fmt::format("mouse {:x} {:x} {} {}\n", read_u16(context, at), read_u16(context, at + 2),
                        read_u16(context, at + 4), read_u16(context, at + 6));
    }
    mark("REPORT.TXT", report);
    call_int(context, 0x21, 0x4C5A);
    sys::fatal_error("4Ch came back");
}

// INT 9 as a game writes it: read the byte at port 0x60, keep it, acknowledge, IRET.
void key_handler(CpuContext& context) {
    set_low_byte(context.eax, uint8_t(exec_in(context, 0x60, 1)));
    uint32_t count = read_u32(context, key_count);
    if (count < 0x100)
        write_u8(context, keys + count, uint8_t(context.eax));
    write_u32(context, key_count, count + 1);
    set_low_byte(context.eax, 0x20);
    exec_out(context, 0x20, 1, 0x20);
    iret(context);
}

// The mouse driver's handler: the events, buttons and position in AX, BX, CX and DX; RETF.
void mouse_handler(CpuContext& context) {
    uint32_t count = read_u32(context, mouse_count);
    if (count < most_mouse_events) {
        uint32_t at = mouse_events + 8 * count;
        write_u16(context, at, uint16_t(context.eax));
        write_u16(context, at + 2, uint16_t(context.ebx));
        write_u16(context, at + 4, uint16_t(context.ecx));
        write_u16(context, at + 6, uint16_t(context.edx));
        write_u32(context, mouse_count, count + 1);
    }
    context.return_target = pop32(context);
    context.esp += 4;
}

constexpr FunctionTableEntry dos_functions[] = {
    {DOS_ENTRY, dos_entry},
    {DOS_EXPORT_key_handler, key_handler},
    {DOS_EXPORT_mouse_handler, mouse_handler},
};
FunctionTable const function_tables[] = {dos_functions};

constexpr KnownRelease known_releases[] = {
    {"MAV.EXE"sv, DOS_WINDOW_SHA256 ""sv, "DOS window test release"sv, 0x1000000, true},
};

constexpr ProgramDescriptor program =
    e2e::test_profile("E2E DOS Window"sv, "the DOS window test release"sv, "MAV.EXE"sv,
                      known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
