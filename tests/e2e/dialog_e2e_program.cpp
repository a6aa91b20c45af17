// The dialog test program: the runtime with a profile whose release is the mingw-built
// dialog_game.c with its windres-compiled resources. The functions below stand at its entry point
// and at its window and dialog procedures the way generated translations would, reaching user32
// and kernel32 through the program's import slots.
#include "dialog_digests.h"
#include "dialog_layout.h"

#include "guest_calls.h"
#include "test_profile.h"

#include "cpu/memory.h"
#include "loader/profile.h"
#include "loader/start.h"

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

// The program's data, as its data section would hold it.
constexpr uint32_t scratch = 0x00600000;
// Carries the first dialog's answer from window_procedure to game_entry, which exits with it.
constexpr uint32_t answer_address = scratch;
constexpr uint32_t window_class = scratch + 0x100;
constexpr uint32_t key_message = scratch + 0x200;
constexpr uint32_t text_out = scratch + 0x300;
// Strings are placed at fixed offsets from here, 16 or 32 bytes apart; a longer text must not run
// into the next one.
constexpr uint32_t texts = scratch + 0x400;

constexpr uint32_t wm_keydown = 0x100;
constexpr uint32_t wm_initdialog = 0x110;
constexpr uint32_t wm_command = 0x111;
constexpr uint32_t lb_addstring = 0x180;
constexpr uint32_t lb_getcount = 0x18B;
constexpr uint32_t vk_f1 = 0x70;

// A probe of the test, not of the game: every procedure call and answer, in order.
void record(std::string_view text) {
    append_line("messages.txt", text);
}

// dialog_procedure(dialog, message, wparam, lparam), stdcall.
void dialog_procedure(CpuContext& context) {
    // On entry esp points at the return address, so the four arguments start at esp + 4.
    uint32_t dialog = read_u32(context, context.esp + 4);
    uint32_t number = read_u32(context, context.esp + 8);
    uint32_t wparam = read_u32(context, context.esp + 12);
    uint32_t lparam = read_u32(context, context.esp + 16);
    // Recorded before the message is handled, so lines from calls made while handling it come
    // after this one.
    record(fmt::format("dialog {:#x} {:#x} {:#x} {:#x}", dialog, number, wparam, lparam));
    if (number == wm_initdialog) {
        // LB_ADDSTRING answers the new line's zero-based index: an empty list box gives 0, then 1,
        // and a count of 2.
        uint32_t first = call_slot(
            context, SLOT_SendDlgItemMessageA,
            {dialog, 200, lb_addstring, 0, put_string(context, texts, "First")}, 0x401010);
        uint32_t second = call_slot(
            context, SLOT_SendDlgItemMessageA,
            {dialog, 200, lb_addstring, 0, put_string(context, texts + 0x10, "Second")}, 0x401018);
        uint32_t count = call_slot(context, SLOT_SendDlgItemMessageA,
                                   {dialog, 200, lb_getcount, 0, 0}, 0x401020);
        record(fmt::format("list lines {} {}, count {}", first, second, count));
        // The byte 0xE9 tests a character outside ASCII. The text is 7 bytes and a terminator, so
        // it fits the 16 bytes offered below, and the length read back should be 7.
        call_slot(context, SLOT_SetDlgItemTextA,
                  {dialog, 201, put_string(context, texts + 0x20, "Caf\xe9 ok")}, 0x401028);
        uint32_t length =
            call_slot(context, SLOT_GetDlgItemTextA, {dialog, 201, text_out, 16}, 0x401030);
        record(fmt::format("text {} {:?}", length, guest_text(context, text_out)));
        uint32_t list = call_slot(context, SLOT_GetDlgItem, {dialog, 200}, 0x401038);
        // With no callback given, the timer's WM_TIMER messages come to this procedure, which
        // records them and answers 0.
        uint32_t timer = call_slot(context, SLOT_SetTimer, {dialog, 5, 10, 0}, 0x401040);
        record(fmt::format("list {:#x}, timer {}", list, timer));
    }
    // Answering 1 to WM_INITDIALOG lets the dialog manager set the default focus; 0 tells it that
    // the message wasn't handled here.
    context.eax = number == wm_initdialog ? 1 : 0;
    // The return address has to come off before the 16 bytes of arguments, which stdcall leaves to
    // the callee. In the other order, lparam would be taken as the return address.
    context.return_target = pop32(context);
    context.esp += 16;
}

// window_procedure(window, message, wparam, lparam), stdcall.
void window_procedure(CpuContext& context) {
    WindowMessage message = window_message(context);
    record(fmt::format("window {:#x} {:#x} {:#x} {:#x}", message.window, message.number,
                       message.wparam, message.lparam));
    // The low word is the command's identifier, and the high word tells a menu (0) from an
    // accelerator (1). From an accelerator, command 300 arrives as 0x1012C, so the mask is needed
    // to match it.
    if (message.number == wm_command && (message.wparam & 0xFFFF) == 300) {
        // The call is modal: dialog_procedure runs inside it, and the answer comes only once the
        // dialog has ended. The 0x77 reaches the procedure as WM_INITDIALOG's lparam.
        uint32_t answer =
            call_slot(context, SLOT_DialogBoxParamA,
                      {0, 101, message.window, EXPORT_dialog_procedure, 0x77}, 0x401130);
        write_u32(context, answer_address, answer);
        uint32_t missing =
            call_slot(context, SLOT_DialogBoxParamA,
                      {0, 102, message.window, EXPORT_dialog_procedure, 0}, 0x401138);
        // The casts make Win32's failure answer, 0xFFFFFFFF, read as -1.
        record(fmt::format("DialogBoxParamA {} {}", int32_t(answer), int32_t(missing)));
    }
    default_window_procedure(context, message, SLOT_DefWindowProcA);
}

void game_entry(CpuContext& context) {
    // Offsets in WNDCLASSA: style at 0, the procedure at 4 and the class name at 36. The procedure
    // is given as a guest address, which the function table below ties to its C++ body.
    write_u32(context, window_class, 0);
    write_u32(context, window_class + 4, EXPORT_window_procedure);
    write_u32(context, window_class + 36, put_string(context, texts + 0x40, "E2E"));
    call_slot(context, SLOT_RegisterClassA, {window_class}, 0x4011D0);
    uint32_t menu = call_slot(context, SLOT_LoadMenuA, {0, 101}, 0x4011D8);
    uint32_t accelerators = call_slot(context, SLOT_LoadAcceleratorsA, {0, 102}, 0x4011E0);
    // The class name is still at texts + 0x40 from the registration, so the title goes to the next
    // slot.
    uint32_t window = call_slot(context, SLOT_CreateWindowExA,
                                {0, texts + 0x40, put_string(context, texts + 0x50, "E2E Dialog"),
                                 0x80000000, 0, 0, 640, 480, 0, menu, 0, 0},
                                0x4011E8);
    record(fmt::format("menu {:#x}, accelerators {}, window {:#x}", menu, accelerators, window));
    call_slot(context, SLOT_ShowWindow, {window, 5}, 0x4011F0);
    // A key press made by hand instead of taken from the queue; clearing all 28 bytes of the MSG
    // leaves its other fields zero.
    fill_guest(context, key_message, 0, 28);
    write_u32(context, key_message, window);
    write_u32(context, key_message + 4, wm_keydown);
    write_u32(context, key_message + 8, vk_f1);
    // TranslateAcceleratorA sends WM_COMMAND straight to the window procedure and returns after it
    // was handled. For command 300, both dialog calls are therefore over before the exit code is
    // read below.
    uint32_t translated = call_slot(context, SLOT_TranslateAcceleratorA,
                                    {window, accelerators, key_message}, 0x401200);
    record(fmt::format("translated {}", translated));
    call_slot(context, SLOT_ExitProcess, {read_u32(context, answer_address)}, 0x401210);
}

// Each guest address that is entered or handed out as a callback needs a row here: the entry point
// and both procedures.
constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_window_procedure, window_procedure},
    {EXPORT_dialog_procedure, dialog_procedure},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"WIN/GAME.EXE"sv, DIALOG_GAME_SHA256 ""sv, "Dialog test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program =
    e2e::test_profile("E2E Dialog"sv, "the dialog test release"sv, "WIN\\GAME.EXE"sv,
                      known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
