// The DOS sound-library test program: the runtime with a profile whose release is the DOS test
// release and whose function table binds the sound library's entry points at their addresses.
// Its entry plays a double-buffered sample with an end callback and an extended-MIDI sequence,
// polls as a translated loop does until both are done, writes what it saw into REPORT.TXT
// through DOS and leaves through DOS function 4Ch.
#include "dos_digests.h"
#include "dos_layout.h"

#include "cpu/translated.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "mods/overrides/overrides.h"
#include "sys/fatal.h"

#include <fmt/format.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace recomp;
using namespace std::string_view_literals;

constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t driver = scratch;
constexpr uint32_t callbacks = scratch + 0x10;
constexpr uint32_t callback_handle = scratch + 0x14;
constexpr uint32_t text_area = scratch + 0x1000;
constexpr uint32_t sample_data = scratch + 0x4000;
constexpr uint32_t image = scratch + 0x8000;
constexpr uint32_t sample_bytes = 2205; // 0.2 s at 11025 Hz
constexpr uint32_t end_callback = 0x01000400;
constexpr uint32_t continuation = 0x01000200;
constexpr uint32_t bios_ticks = 0x46C;

// A note of 24 ticks (0.2 s), then the end, as one XMID form in a catalogue.
constexpr uint8_t xmidi[] = {
    'F', 'O', 'R', 'M', 0,   0,   0,    14,  'X',  'D', 'I', 'R', 'I', 'N',  'F',  'O',
    0,   0,   0,   2,   1,   0,   'C',  'A', 'T',  ' ', 0,   0,   0,   34,   'X',  'M',
    'I', 'D', 'F', 'O', 'R', 'M', 0,    0,   0,    22,  'X', 'M', 'I', 'D',  'E',  'V',
    'N', 'T', 0,   0,   0,   10,  0xC0, 73,  0x90, 60,  110, 24,  24,  0xFF, 0x2F, 0x00,
};

// A call of the sound library as translated code makes it: the C convention, the caller
// removing its arguments.
uint32_t library(CpuContext& context, uint32_t address, std::initializer_list<uint32_t> arguments) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, continuation);
    dispatch(context, address);
    if (context.return_target != continuation)
        sys::fatal_error(
            fmt::format("the routine at {:#x} returned to {:#x}", address, context.return_target));
    context.esp += 4 * uint32_t(arguments.size());
    return context.eax;
}

uint16_t dos(CpuContext& context, uint16_t ax) {
    context.eax = (context.eax & 0xFFFF0000u) | ax;
    interrupt(context, 0x21);
    return uint16_t(context.eax);
}

void write_report_and_exit(CpuContext& context, std::string const& report, uint8_t code) {
    constexpr std::string_view name = "REPORT.TXT";
    for (std::size_t i = 0; i <= name.size(); ++i)
        write_u8(context, text_area + uint32_t(i), i < name.size() ? uint8_t(name[i]) : 0);
    context.ecx = 0;
    context.edx = text_area;
    uint16_t handle = dos(context, 0x3C00);
    for (std::size_t i = 0; i < report.size(); ++i)
        write_u8(context, text_area + uint32_t(i), uint8_t(report[i]));
    context.ebx = handle;
    context.ecx = uint32_t(report.size());
    context.edx = text_area;
    dos(context, 0x4000);
    dos(context, 0x3E00);
    dos(context, uint16_t(0x4C00 | code));
}

void sound_entry(CpuContext& context) {
    write_u32(context, callbacks, 0);
    library(context, 0x1090C42, {driver});
    std::string report = fmt::format("digital driver {:x}\n", read_u32(context, driver));

    uint32_t sample = library(context, 0x1090E8D, {});
    for (uint32_t i = 0; i < sample_bytes; ++i)
        write_u8(context, sample_data + i, i % 25 < 12 ? 0xE0 : 0x20);
    library(context, 0x1092263, {sample, end_callback});
    uint32_t slot = library(context, 0x1091EA7, {sample});
    library(context, 0x1091F8C, {sample, slot, sample_data, sample_bytes});

    for (uint32_t i = 0; i < sizeof xmidi; ++i)
        write_u8(context, image + i, xmidi[i]);
    uint32_t sequence = library(context, 0x10929BD, {});
    uint32_t loaded = library(context, 0x1092B0F, {sequence, image, 0});
    library(context, 0x1092C08, {sequence});
    report += fmt::format("sample {:x} slot {} sequence {:x} loaded {}\n", sample, slot, sequence,
                          loaded);

    uint32_t began = read_u32(context, bios_ticks);
    auto done = [&] {
        return read_u32(context, callbacks) > 0 && library(context, 0x1092F36, {sequence}) == 2;
    };
    while (!done() && read_u32(context, bios_ticks) - began < 40)
        poll(context);
    report +=
        fmt::format("callbacks {} for {:x}, sample status {}, sequence status {}\n",
                    read_u32(context, callbacks), read_u32(context, callback_handle),
                    library(context, 0x10916E1, {sample}), library(context, 0x1092F36, {sequence}));
    write_report_and_exit(context, report, 90);
}

// The sample's end callback, as the game's would be: counts and returns by the C convention.
void sample_ended(CpuContext& context) {
    write_u32(context, callbacks, read_u32(context, callbacks) + 1);
    write_u32(context, callback_handle, read_u32(context, context.esp + 4));
    ret(context);
}

constexpr FunctionTableEntry sound_functions[] = {
    {DOS_ENTRY, sound_entry},
    {end_callback, sample_ended},
};
FunctionTable const function_tables[] = {sound_functions, overrides_detail::forwarder_rows};

constexpr KnownRelease known_releases[] = {
    {"MAV.EXE"sv, MAV_SHA256 ""sv, "DOS test release"sv, 0x1000000, true},
};

constexpr ProgramDescriptor program{
    .title = "E2E DOS"sv,
    .version = "1.0"sv,
    .about = "the DOS sound-library test"sv,
    .default_command_line = "MAV.EXE"sv,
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
