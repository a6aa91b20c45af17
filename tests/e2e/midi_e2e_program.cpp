// The MIDI test program: the runtime with a profile whose release is the mingw-built
// midi_game.c. Its translated entry point opens a stream (with a function callback, or with
// window callbacks when E2E_MIDI_WINDOW is set), queues a tempo and two notes in two headers,
// restarts it, pumps PeekMessageA until both MOM_DONE have come and exits with a code that says
// what it saw.
#include "midi_digests.h"
#include "midi_layout.h"

#include "cpu/translated.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "sys/fatal.h"

#include <cstdlib>
#include <fmt/format.h>
#include <initializer_list>
#include <string_view>

namespace {

using namespace recomp;
using namespace std::string_view_literals;

constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t handle_out = scratch;
constexpr uint32_t device = scratch + 0x10;
constexpr uint32_t property = scratch + 0x20;
constexpr uint32_t message = scratch + 0x40;
constexpr uint32_t done_count = scratch + 0x80; // written by the callback
constexpr uint32_t first_header = scratch + 0x100;
constexpr uint32_t second_header = scratch + 0x140;
constexpr uint32_t first_events = scratch + 0x200;
constexpr uint32_t second_events = scratch + 0x300;
constexpr uint32_t instance = 0x600D;

constexpr uint32_t mom_done = 0x3C9;
constexpr uint32_t callback_window = 0x10000;
constexpr uint32_t callback_function = 0x30000;

// Exit codes: all seen, else this base plus a bit for each thing that went wrong.
constexpr uint32_t all_seen = 42;
constexpr uint32_t failed = 64;
constexpr uint32_t open_refused = 1;
constexpr uint32_t no_completion = 2;
constexpr uint32_t wrong_callback = 4;
constexpr uint32_t close_refused = 8;

uint32_t call_slot(CpuContext& context, uint32_t slot, std::initializer_list<uint32_t> arguments,
                   uint32_t continuation) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, continuation);
    dispatch(context, read_u32(context, slot));
    if (context.return_target != continuation)
        sys::fatal_error(fmt::format("the import returned to {:#x}", context.return_target));
    return context.eax;
}

// The stream callback: counts the MOM_DONE of either header, with the open's instance.
void midi_callback(CpuContext& context) {
    uint32_t what = read_u32(context, context.esp + 8);
    uint32_t header = read_u32(context, context.esp + 16);
    if (what == mom_done && read_u32(context, context.esp + 12) == instance &&
        (header == first_header || header == second_header))
        write_u32(context, done_count, read_u32(context, done_count) + 1);
    ret_n(context, 20);
}

// One header: its events as (delta, event) pairs.
void write_header(CpuContext& context, uint32_t header, uint32_t events,
                  std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
    uint32_t at = events;
    for (auto [delta, event] : list) {
        write_u32(context, at, delta);
        write_u32(context, at + 4, 0);
        write_u32(context, at + 8, event);
        at += 12;
    }
    write_u32(context, header, events);
    write_u32(context, header + 8, at - events);
    write_u32(context, header + 16, 0);
}

void game_entry(CpuContext& context) {
    bool window = std::getenv("E2E_MIDI_WINDOW") != nullptr;
    uint32_t problems = 0;
    write_u32(context, done_count, 0);
    uint32_t flags = window ? callback_window : callback_function;
    uint32_t target = window ? 0x00010010 : EXPORT_midi_callback;
    if (call_slot(context, SLOT_midiStreamOpen, {handle_out, device, 1, target, instance, flags},
                  0x401100) != 0)
        problems |= open_refused;
    uint32_t stream = read_u32(context, handle_out);
    write_u32(context, property, 8);
    write_u32(context, property + 4, 96);
    call_slot(context, SLOT_midiStreamProperty, {stream, property, 0x80000001}, 0x401108);
    // A tempo of 500000 us a quarter note: each note lasts 96 ticks, half a second. A flute
    // plays middle C, then the C above.
    write_header(context, first_header, first_events,
                 {{0, 0x01000000 | 500000},
                  {0, 0xC0 | 73 << 8},
                  {0, 0x90 | 60 << 8 | 110 << 16},
                  {96, 0x80 | 60 << 8}});
    write_header(context, second_header, second_events,
                 {{0, 0x90 | 72 << 8 | 110 << 16}, {96, 0x80 | 72 << 8}, {48, 0x02000000}});
    for (uint32_t header : {first_header, second_header}) {
        call_slot(context, SLOT_midiOutPrepareHeader, {stream, header, 64}, 0x401110);
        call_slot(context, SLOT_midiStreamOut, {stream, header, 64}, 0x401118);
    }
    call_slot(context, SLOT_midiStreamRestart, {stream}, 0x401120);

    uint32_t start = call_slot(context, SLOT_GetTickCount, {}, 0x401200);
    uint32_t done = 0;
    while (done < 2 && call_slot(context, SLOT_GetTickCount, {}, 0x401208) - start < 10000) {
        if (call_slot(context, SLOT_PeekMessageA, {message, 0, 0, 0, 1}, 0x401210) != 0) {
            bool finished = read_u32(context, message + 4) == mom_done &&
                            read_u32(context, message + 8) == stream;
            uint32_t header = read_u32(context, message + 12);
            if (finished && (header == first_header || header == second_header))
                ++done;
            else if (finished)
                problems |= wrong_callback;
        } else {
            call_slot(context, SLOT_Sleep, {1}, 0x401218);
        }
        if (!window)
            done = read_u32(context, done_count);
    }
    if (done != 2)
        problems |= no_completion;
    // A little more pumping, so that the device plays the end before the exit.
    start = call_slot(context, SLOT_GetTickCount, {}, 0x401240);
    while (call_slot(context, SLOT_GetTickCount, {}, 0x401248) - start < 400) {
        call_slot(context, SLOT_PeekMessageA, {message, 0, 0, 0, 1}, 0x401250);
        call_slot(context, SLOT_Sleep, {1}, 0x401258);
    }
    if (call_slot(context, SLOT_midiStreamClose, {stream}, 0x401220) != 0)
        problems |= close_refused;
    call_slot(context, SLOT_ExitProcess, {problems ? failed + problems : all_seen}, 0x401230);
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_midi_callback, midi_callback},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"MID/GAME.EXE"sv, MIDI_GAME_SHA256 ""sv, "MIDI test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program{
    .title = "E2E MIDI"sv,
    .version = "1.0"sv,
    .about = "the MIDI test release"sv,
    .default_command_line = "MID\\GAME.EXE"sv,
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
