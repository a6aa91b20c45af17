// The "user32.dll" name table and the functions that answer one 640 x 480 window on a 640 x 480
// screen. The window and message functions are in window.cpp, the formatter in wsprintf.cpp.
#include "host/user32/user32.h"

#include "host/dialog_box/dialog_functions.h"
#include "host/dialog_box/dialog_template.h"
#include "host/input/cursor.h"
#include "host/mod/guest_string.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/user32/menu.h"
#include "host/user32/window.h"
#include "host/user32/wsprintf.h"

#include <fmt/format.h>
#include <string_view>

namespace recomp {

namespace {

using namespace user32;

// Handles nothing looks at again.
constexpr uint32_t cursor_handle = 16;
constexpr uint32_t icon_handle = 20;
// begin_paint, GetDC and GetWindowDC all give this one handle.
constexpr uint32_t window_dc = 32;

// The metrics and the rectangles both use this pair, so the guest gets the same size whichever way
// it asks.
constexpr uint32_t screen_width = 640;
constexpr uint32_t screen_height = 480;

// These templates stand for functions whose answer is a constant. The number of parameters matters
// even though none is read: `entry` derives the argument words from the signature, and a stdcall
// function removes its own arguments, so a wrong count would leave the guest's stack pointer off.
template <uint32_t Answer>
uint32_t answer_args_0(CpuContext&) {
    return Answer;
}
template <uint32_t Answer>
uint32_t answer_args_1(CpuContext&, uint32_t) {
    return Answer;
}
template <uint32_t Answer>
uint32_t answer_args_2(CpuContext&, uint32_t, uint32_t) {
    return Answer;
}
template <uint32_t Answer>
uint32_t answer_args_3(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return Answer;
}
template <uint32_t Answer>
uint32_t answer_args_4(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t) {
    return Answer;
}
template <uint32_t Answer>
uint32_t answer_args_7(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t) {
    return Answer;
}

// A RECT is four 32-bit values in the order left, top, right, bottom, 16 bytes in all.
void write_rect(CpuContext& context, uint32_t address, uint32_t left, uint32_t top, uint32_t right,
                uint32_t bottom) {
    write_u32(context, address, left);
    write_u32(context, address + 4, top);
    write_u32(context, address + 8, right);
    write_u32(context, address + 12, bottom);
}

// Serves both GetActiveWindow and GetForegroundWindow: with one window, they have the same answer.
uint32_t main_window_of(CpuContext& context) {
    return context.host->main_window;
}
uint32_t main_window_args_1(CpuContext& context, uint32_t) {
    return context.host->main_window;
}

// The window argument is ignored, as there is one main menu, the one set_menu stored last.
uint32_t get_menu(CpuContext& context, uint32_t) {
    return context.host->main_menu;
}

// Only dialog controls are enabled and disabled; the main window stays as it is.
uint32_t enable_window(CpuContext& context, uint32_t window, uint32_t enable) {
    enable_control(*context.host, window, enable != 0);
    return 0;
}

uint32_t get_system_metrics(CpuContext&, uint32_t index) {
    constexpr uint32_t sm_cxscreen = 0;
    constexpr uint32_t sm_cyscreen = 1;
    if (index == sm_cxscreen)
        return screen_width;
    if (index == sm_cyscreen)
        return screen_height;
    // Other metrics answer 0, which is also what GetSystemMetrics gives for an index it doesn't
    // know.
    return 0;
}

uint32_t set_cursor_pos(CpuContext& context, int32_t x, int32_t y) {
    set_cursor_position(context, x, y);
    return 1;
}

uint32_t get_cursor_pos(CpuContext& context, uint32_t point) {
    // The position is signed; the cast keeps its bits, so the guest reads a negative coordinate
    // back as the same number.
    write_u32(context, point, static_cast<uint32_t>(context.host->cursor_pos.x));
    write_u32(context, point + 4, static_cast<uint32_t>(context.host->cursor_pos.y));
    return 1;
}

uint32_t get_screen_rect(CpuContext& context, uint32_t rect) {
    // Right and bottom are the sizes themselves, 640 and 480, since a RECT's far edges lie one
    // past the last pixel.
    write_rect(context, rect, 0, 0, screen_width, screen_height);
    return 1;
}

uint32_t get_window_rect(CpuContext& context, uint32_t, uint32_t rect) {
    // The window covers the whole screen, so client and screen coordinates are the same.
    // ClientToScreen relies on this: its table entry answers 1 and leaves the point as it is.
    return get_screen_rect(context, rect);
}

uint32_t set_rect(CpuContext& context, uint32_t rect, uint32_t left, uint32_t top, uint32_t right,
                  uint32_t bottom) {
    write_rect(context, rect, left, top, right, bottom);
    return 1;
}

uint32_t begin_paint(CpuContext& context, uint32_t, uint32_t paint) {
    constexpr uint32_t paintstruct_size = 64;
    // Clears the whole PAINTSTRUCT, so the guest finds no stale stack contents in it. The device
    // context is given in the answer alone; the field for it in the structure stays 0.
    fill_guest(context, paint, 0, paintstruct_size);
    return window_dc;
}

// Nothing is shown: the line stands for the box, and the player's answer is always OK.
uint32_t message_box_a(CpuContext& context, uint32_t, uint32_t text, uint32_t caption, uint32_t) {
    // The caption is printed first, though the guest passes the text before it.
    print_line(fmt::format("message box: {}: {}", read_guest_string(context, caption),
                           read_guest_string(context, text)));
    return 1;
}

// The arguments are still on the stack here: the return address is at ESP, `out` at ESP + 4 and
// `format` at ESP + 8, so the first conversion reads ESP + 12.
uint32_t wsprintf_a(CpuContext& context, uint32_t out, uint32_t format) {
    // The conversions' arguments follow the format on the caller's stack.
    return format_guest_printf(context, out, format, context.esp + 12);
}

// The guest passes the address of the arguments itself, so nothing is worked out from ESP.
uint32_t wvsprintf_a(CpuContext& context, uint32_t out, uint32_t format, uint32_t arguments) {
    return format_guest_printf(context, out, format, arguments);
}

template <auto Fn>
constexpr ImportEntry entry(std::string_view name) {
    using Sig = handler_detail::Signature<decltype(Fn)>;
    // The handler and the argument count come from the same function, so a change to its
    // parameters carries over to both.
    return {name, &stdcall_handler<Fn>, Sig::arg_words};
}

// wsprintfA is written out by hand because it is cdecl: the caller removes the arguments, so its
// count is 0. In the GetDialogBaseUnits answer the low word is a width of 8 and the high word a
// height of 16. RegisterWindowMessageA gives 0xC000, the first number of the registered range, for
// whatever name it gets, so two names can't be told apart by it.
const ImportEntry table[] = {
    {"wsprintfA", &cdecl_handler<wsprintf_a>, 0},
    entry<wvsprintf_a>("wvsprintfA"),
    entry<register_class_a>("RegisterClassA"),
    entry<create_window_ex_a>("CreateWindowExA"),
    entry<show_window>("ShowWindow"),
    entry<update_window>("UpdateWindow"),
    entry<destroy_window>("DestroyWindow"),
    entry<answer_args_7<1>>("SetWindowPos"),
    entry<answer_args_2<1>>("SetWindowTextA"),
    entry<answer_args_2<0>>("FindWindowA"),
    entry<main_window_args_1>("SetFocus"),
    entry<main_window_of>("GetActiveWindow"),
    entry<enable_window>("EnableWindow"),
    entry<answer_args_1<0>>("SetCursor"),
    entry<answer_args_2<cursor_handle>>("LoadCursorA"),
    entry<answer_args_2<icon_handle>>("LoadIconA"),
    entry<get_system_metrics>("GetSystemMetrics"),
    entry<set_cursor_pos>("SetCursorPos"),
    entry<get_cursor_pos>("GetCursorPos"),
    entry<answer_args_2<1>>("ClientToScreen"),
    entry<answer_args_1<1>>("ClipCursor"),
    entry<get_screen_rect>("GetClipCursor"),
    entry<get_window_rect>("GetWindowRect"),
    entry<peek_message_a>("PeekMessageA"),
    entry<get_message_a>("GetMessageA"),
    entry<oem_key_scan>("OemKeyScan"),
    entry<set_timer>("SetTimer"),
    entry<kill_timer>("KillTimer"),
    entry<answer_args_0<0x00100008>>("GetDialogBaseUnits"),
    entry<set_rect>("SetRect"),
    entry<main_window_of>("GetForegroundWindow"),
    entry<answer_args_1<0>>("IsIconic"),
    entry<answer_args_1<0>>("ShowCursor"),
    entry<answer_args_3<1>>("InvalidateRect"),
    entry<answer_args_2<0>>("GetWindowLongA"),
    entry<answer_args_3<0>>("SetClassLongA"),
    entry<answer_args_1<0xC000>>("RegisterWindowMessageA"),
    entry<get_menu>("GetMenu"),
    entry<wait_message>("WaitMessage"),
    entry<translate_message>("TranslateMessage"),
    entry<dispatch_message_a>("DispatchMessageA"),
    entry<send_message_a>("SendMessageA"),
    entry<answer_args_4<0>>("DefWindowProcA"),
    entry<post_quit_message>("PostQuitMessage"),
    entry<begin_paint>("BeginPaint"),
    entry<answer_args_2<1>>("EndPaint"),
    entry<answer_args_1<window_dc>>("GetDC"),
    entry<answer_args_1<window_dc>>("GetWindowDC"),
    entry<answer_args_2<1>>("ReleaseDC"),
    entry<answer_args_3<1>>("FillRect"),
    entry<message_box_a>("MessageBoxA"),
    entry<load_menu_a>("LoadMenuA"),
    entry<set_menu>("SetMenu"),
    entry<destroy_menu>("DestroyMenu"),
    entry<check_menu_radio_item>("CheckMenuRadioItem"),
    entry<enable_menu_item>("EnableMenuItem"),
    entry<set_menu_item_info_a>("SetMenuItemInfoA"),
    entry<load_accelerators_a>("LoadAcceleratorsA"),
    entry<translate_accelerator_a>("TranslateAcceleratorA"),
    entry<dialog_box_param_a>("DialogBoxParamA"),
    entry<end_dialog_a>("EndDialog"),
    entry<get_dlg_item>("GetDlgItem"),
    entry<send_dlg_item_message_a>("SendDlgItemMessageA"),
    entry<check_radio_button>("CheckRadioButton"),
    entry<set_dlg_item_text_a>("SetDlgItemTextA"),
    entry<get_dlg_item_text_a>("GetDlgItemTextA"),
};

} // namespace

namespace user32 {

uint32_t oem_key_scan(CpuContext&, uint32_t oem_char) {
    // The character is the low byte of the argument; the rest is ignored.
    auto c = static_cast<uint8_t>(oem_char);
    // A capital is looked up as its small letter, and the need for Shift is reported in bit 16 of
    // the answer.
    bool upper = c >= 'A' && c <= 'Z';
    uint8_t k = upper ? static_cast<uint8_t>(c - 'A' + 'a') : c;
    // Backspace, Tab, Enter, Escape and Space are in none of the rows below, so they are answered
    // first.
    switch (k) {
    case 8:
        return 14;
    case 9:
        return 15;
    case 13:
        return 28;
    case 27:
        return 1;
    case 32:
        return 57;
    default:
        break;
    }
    // `base` is the scan code of the first character in `keys`, so the order of the characters is
    // part of the data.
    struct Row {
        std::string_view keys;
        uint32_t base;
    };
    // The rows of the keyboard: scan codes count up along each.
    constexpr Row rows[] = {
        {"1234567890-=", 2},
        {"qwertyuiop[]", 16},
        {"asdfghjkl;'`", 30},
        {"\\zxcvbnm,./", 43},
    };
    for (const Row& row : rows) {
        // '3' is at index 2 of the first row and gives 2 + 2 = 4. 'A' is looked up as 'a', at
        // index 0 of the third row, and gives 30 with bit 16 set, 0x1001E.
        auto at = row.keys.find(static_cast<char>(k));
        if (at != std::string_view::npos)
            return (row.base + static_cast<uint32_t>(at)) | (upper ? 0x10000u : 0u);
    }
    // All ones is OemKeyScan's answer for a character it can't place, and '!' is one such here:
    // the rows list the unshifted characters.
    return 0xFFFFFFFF;
}

} // namespace user32

// The span refers to a static table, so it stays valid for the whole run.
std::span<const ImportEntry> user32_imports() {
    return table;
}

// Compares whole names with regard to case and takes the first match. A name that isn't in the
// table gives nullptr, which the caller must check for.
HostHandler match_user32_import(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
