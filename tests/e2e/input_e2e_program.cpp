// The input test program: the runtime with a profile whose release is the mingw-built
// input_game.c. Its entry's translation pumps messages into a window procedure that logs the
// input messages until a click ends, then polls DirectInput's keyboard and mouse without pumping,
// logging what changed, and at last waits in the message loop until the window is closed.
#include "guest_calls.h"
#include "input_digests.h"
#include "input_layout.h"
#include "test_profile.h"

#include "loader/profile.h"
#include "loader/start.h"

#include <array>
#include <chrono>
#include <string_view>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

// The program's data, as its data section would hold it.
constexpr uint32_t scratch = 0x00600000;
constexpr uint32_t clicked = scratch;
constexpr uint32_t out = scratch + 0x10;
constexpr uint32_t window_class = scratch + 0x200; // with its names after it
constexpr uint32_t message = scratch + 0x300;
constexpr uint32_t guid = scratch + 0x340;
constexpr uint32_t mouse_state = scratch + 0x380;
constexpr uint32_t keys = scratch + 0x400;

constexpr uint32_t wm_keyfirst = 0x100;
constexpr uint32_t wm_mouselast = 0x20E;
constexpr uint32_t wm_lbuttonup = 0x202;
constexpr uint32_t dik_b = 0x30;

// IDirectInput::CreateDevice and IDirectInputDevice::GetDeviceState, from dinput.h.
constexpr uint32_t create_device = 0x0C;
constexpr uint32_t get_device_state = 0x24;

// A probe of the test, not of the game: the log the test reads.
void record(std::string_view text) {
    append_line("input.txt", text);
}

// window_procedure(window, message, wparam, lparam), stdcall: logs keyboard and mouse messages.
void window_procedure(CpuContext& context) {
    WindowMessage message = window_message(context);
    if (message.number >= wm_keyfirst && message.number <= wm_mouselast)
        record(fmt::format("window {:#x} {:#x} {:#x}", message.number, message.wparam,
                           message.lparam));
    if (message.number == wm_lbuttonup)
        write_u32(context, clicked, 1);
    default_window_procedure(context, message, SLOT_DefWindowProcA);
}

uint32_t create(CpuContext& context, uint32_t input, std::array<uint8_t, 16> const& id) {
    for (uint32_t i = 0; i < 16; ++i)
        write_u8(context, guid + i, id[i]);
    call_method(context, input, create_device, {guid, out, 0}, 0x401060);
    return read_u32(context, out);
}

void game_entry(CpuContext& context) {
    open_window(context, {SLOT_RegisterClassA, SLOT_CreateWindowExA, SLOT_ShowWindow},
                EXPORT_window_procedure, "E2E Input", window_class);
    record("pumping");
    while (read_u32(context, clicked) == 0 &&
           call_slot(context, SLOT_GetMessageA, {message, 0, 0, 0}, 0x401054) != 0) {
        call_slot(context, SLOT_TranslateMessage, {message}, 0x401056);
        call_slot(context, SLOT_DispatchMessageA, {message}, 0x401058);
    }

    call_slot(context, SLOT_DirectInputCreateA, {0, 0x500, out, 0}, 0x40105C);
    uint32_t input = read_u32(context, out);
    uint32_t keyboard = create(context, input,
                               {0x61, 0x2b, 0x1d, 0x6f, 0xa0, 0xd5, 0xcf, 0x11, 0xbf, 0xc7, 0x44,
                                0x45, 0x53, 0x54, 0x00, 0x00});
    uint32_t mouse = create(context, input,
                            {0x60, 0x2b, 0x1d, 0x6f, 0xa0, 0xd5, 0xcf, 0x11, 0xbf, 0xc7, 0x44, 0x45,
                             0x53, 0x54, 0x00, 0x00});
    call_method(context, mouse, get_device_state, {16, mouse_state}, 0x401064);
    std::array<uint8_t, 256> before{};
    call_method(context, keyboard, get_device_state, {256, keys}, 0x401068);
    for (uint32_t i = 0; i < 256; ++i)
        before[i] = read_u8(context, keys + i);
    record("polling");
    // No messages are fetched here: DirectInput's own heartbeat must bring the input in.
    int32_t moved_x = 0;
    int32_t moved_y = 0;
    bool key_released = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while ((moved_x < 50 || !key_released) && std::chrono::steady_clock::now() < give_up) {
        call_method(context, mouse, get_device_state, {16, mouse_state}, 0x401070);
        moved_x += int32_t(read_u32(context, mouse_state));
        moved_y += int32_t(read_u32(context, mouse_state + 4));
        call_method(context, keyboard, get_device_state, {256, keys}, 0x401078);
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t now = read_u8(context, keys + i);
            if (now != before[i])
                record(fmt::format("dinput key {:#x} {:#x}", i, now));
            key_released = key_released || (i == dik_b && before[i] != 0 && now == 0);
            before[i] = now;
        }
        call_slot(context, SLOT_Sleep, {1}, 0x401080);
    }
    record(fmt::format("dinput mouse {} {}", moved_x, moved_y));
    record("waiting");
    while (call_slot(context, SLOT_GetMessageA, {message, 0, 0, 0}, 0x401090) != 0)
        call_slot(context, SLOT_DispatchMessageA, {message}, 0x401098);
    call_slot(context, SLOT_ExitProcess, {7}, 0x4010A0);
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_window_procedure, window_procedure},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"IN/GAME.EXE"sv, INPUT_GAME_SHA256 ""sv, "Input test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program = e2e::test_profile(
    "E2E Input"sv, "the input test release"sv, "IN\\GAME.EXE"sv, known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
