// The windowed test program: the runtime with a profile whose release is the mingw-built
// window_game.c. The functions below stand at its entry point and at its window and timer
// procedures the way generated translations would, reaching user32, gdi32 and kernel32 through
// the program's import slots.
#include "window_digests.h"
#include "window_layout.h"

#include "guest_calls.h"
#include "test_profile.h"

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "sys/fatal.h"

#include <fmt/format.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

// The program's data, as its data section would hold it.
constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t ticks_address = scratch;
constexpr uint32_t window_class = scratch + 0x100;
constexpr uint32_t message = scratch + 0x200;
constexpr uint32_t line = scratch + 0x300;
constexpr uint32_t texts = scratch + 0x400;
constexpr uint32_t dinput_out = scratch + 0x500;
constexpr uint32_t keyboard_guid = scratch + 0x510;
constexpr uint32_t keys = scratch + 0x600;

constexpr uint32_t wm_timer = 0x113;

// A probe of the test, not of the game: every procedure call, in order.
void record(std::string_view text) {
    append_line("messages.txt", text);
}

// window_procedure(window, message, wparam, lparam), stdcall.
void window_procedure(CpuContext& context) {
    WindowMessage message = window_message(context);
    record(fmt::format("window {:#x} {} {:#x} {:#x}", message.window, message.number,
                       message.wparam, message.lparam));
    if (message.number == wm_timer) {
        uint32_t ticks = read_u32(context, ticks_address) + 1;
        write_u32(context, ticks_address, ticks);
        if (ticks == 3) {
            uint32_t killed = call_slot(context, SLOT_KillTimer, {message.window, 1}, 0x401030);
            record(fmt::format("KillTimer {}", killed));
            call_slot(context, SLOT_PostQuitMessage, {23}, 0x401040);
        }
    }
    default_window_procedure(context, message, SLOT_DefWindowProcA);
}

// timer_procedure(window, message, id, time), stdcall. The time is not recorded: only order
// and lines are checked, never durations.
void timer_procedure(CpuContext& context) {
    uint32_t window = read_u32(context, context.esp + 4);
    uint32_t number = read_u32(context, context.esp + 8);
    uint32_t id = read_u32(context, context.esp + 12);
    uint32_t killed = call_slot(context, SLOT_KillTimer, {0, id}, 0x401010);
    record(fmt::format("timer {:#x} {} {:#x}, KillTimer {}", window, number, id, killed));
    context.return_target = pop32(context);
    context.esp += 16;
}

void game_entry(CpuContext& context) {
    write_u32(context, window_class, 0);
    write_u32(context, window_class + 4, EXPORT_window_procedure);
    write_u32(context, window_class + 36, put_string(context, texts, "E2E"));
    call_slot(context, SLOT_RegisterClassA, {window_class}, 0x4010A0);
    uint32_t window = call_slot(context, SLOT_CreateWindowExA,
                                {0, texts, put_string(context, texts + 0x10, "E2E Window"),
                                 0x80000000, 0, 0, 640, 480, 0, 0, 0, 0},
                                0x4010B0);
    call_slot(context, SLOT_ShowWindow, {window, 5}, 0x4010B8);
    call_slot(context, SLOT_UpdateWindow, {window}, 0x4010C0);
    // DirectInput answers without a window too: a keyboard, read once.
    uint32_t created =
        call_slot(context, SLOT_DirectInputCreateA, {0, 0x500, dinput_out, 0}, 0x4010C2);
    const uint8_t guid_sys_keyboard[16] = {0x61, 0x2b, 0x1d, 0x6f, 0xa0, 0xd5, 0xcf, 0x11,
                                           0xbf, 0xc7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
    for (uint32_t i = 0; i < 16; ++i)
        write_u8(context, keyboard_guid + i, guid_sys_keyboard[i]);
    uint32_t input = read_u32(context, dinput_out);
    uint32_t device = call_method(context, input, 0x0C, {keyboard_guid, dinput_out, 0}, 0x4010C4);
    uint32_t keyboard = read_u32(context, dinput_out);
    fill_guest(context, keys, 0xEE, 256);
    uint32_t state = call_method(context, keyboard, 0x24, {256, keys}, 0x4010C6);
    uint32_t down = 0;
    for (uint32_t i = 0; i < 256; ++i)
        down += read_u8(context, keys + i) != 0;
    record(fmt::format("dinput {:#x} {:#x} {:#x}, keys down {}", created, device, state, down));
    call_slot(context, SLOT_SetTimer, {0, 0, 10, EXPORT_timer_procedure}, 0x4010C8);
    call_slot(context, SLOT_SetTimer, {window, 1, 20, 0}, 0x4010D0);
    while (call_slot(context, SLOT_GetMessageA, {message, 0, 0, 0}, 0x4010E0) != 0) {
        call_slot(context, SLOT_TranslateMessage, {message}, 0x4010E8);
        call_slot(context, SLOT_DispatchMessageA, {message}, 0x4010F0);
    }
    uint32_t code = read_u32(context, message + 8);
    // wsprintfA leaves its arguments to the caller.
    uint32_t esp = context.esp;
    call_slot(context, SLOT_wsprintfA,
              {line, put_string(context, texts + 0x20, "quit with %d after %s"), code,
               put_string(context, texts + 0x40, "3 ticks")},
              0x401100);
    context.esp = esp;
    call_slot(context, SLOT_MessageBoxA,
              {0, line, put_string(context, texts + 0x60, "E2E Window"), 0}, 0x401110);
    call_slot(context, SLOT_GetStockObject, {4}, 0x401118);
    call_slot(context, SLOT_ExitProcess, {code}, 0x401120);
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_window_procedure, window_procedure},
    {EXPORT_timer_procedure, timer_procedure},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"WIN/GAME.EXE"sv, WINDOW_GAME_SHA256 ""sv, "Window test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program =
    e2e::test_profile("E2E Window"sv, "the windowed test release"sv, "WIN\\GAME.EXE"sv,
                      known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
