// Guest calls as translated code makes them, for the test programs' hand-written translations.
#pragma once

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "sys/fatal.h"

#include <cstdint>
#include <fmt/format.h>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace recomp::e2e {

// A guest CALL through an import slot: arguments right to left, the continuation address, the
// call, then the return-target check of translated code.
inline uint32_t call_slot(CpuContext& context, uint32_t slot,
                          std::initializer_list<uint32_t> arguments, uint32_t continuation) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, continuation);
    dispatch(context, read_u32(context, slot));
    if (context.return_target != continuation)
        sys::fatal_error(fmt::format("the import returned to {:#x}", context.return_target));
    return context.eax;
}

// A guest call of the COM method at `offset` of the object's vtable, `this` first.
inline uint32_t call_method(CpuContext& context, uint32_t object, uint32_t offset,
                            std::initializer_list<uint32_t> arguments, uint32_t continuation) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, object);
    push32(context, continuation);
    dispatch(context, read_u32(context, read_u32(context, object) + offset));
    if (context.return_target != continuation)
        sys::fatal_error(fmt::format("the method returned to {:#x}", context.return_target));
    return context.eax;
}

inline uint32_t put_string(CpuContext& context, uint32_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        write_u8(context, address + uint32_t(i), uint8_t(text[i]));
    write_u8(context, address + uint32_t(text.size()), 0);
    return address;
}

// The guest's text at the address up to its first zero byte, byte for byte.
inline std::string guest_text(CpuContext& context, uint32_t address) {
    std::string text;
    while (uint8_t c = read_u8(context, address++))
        text.push_back(char(c));
    return text;
}

// A probe of the test, not of the game: a line added to a file the test reads.
inline void append_line(char const* file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text << '\n';
}

// The four arguments of a window procedure as the stdcall caller pushed them.
struct WindowMessage {
    uint32_t window = 0;
    uint32_t number = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
};

inline WindowMessage window_message(CpuContext& context) {
    return {read_u32(context, context.esp + 4), read_u32(context, context.esp + 8),
            read_u32(context, context.esp + 12), read_u32(context, context.esp + 16)};
}

// A window procedure's end that leaves the message to DefWindowProcA, then returns as stdcall.
inline void default_window_procedure(CpuContext& context, WindowMessage const& message,
                                     uint32_t def_window_proc_slot) {
    call_slot(context, def_window_proc_slot,
              {message.window, message.number, message.wparam, message.lparam}, 0x401010);
    context.return_target = pop32(context);
    context.esp += 16;
}

struct WindowSlots {
    uint32_t register_class = 0;
    uint32_t create_window = 0;
    uint32_t show_window = 0;
};

// The game window as a game opens it: RegisterClassA of a class "E2E" with the procedure,
// CreateWindowExA of a 640 x 480 popup with the title, ShowWindow. `area` holds the class and
// the texts; answers the window's handle.
inline uint32_t open_window(CpuContext& context, WindowSlots const& slots, uint32_t procedure,
                            std::string_view title, uint32_t area) {
    uint32_t window_class = area;
    uint32_t class_name = area + 0x40;
    uint32_t title_text = area + 0x50;
    fill_guest(context, window_class, 0, 40);
    write_u32(context, window_class + 4, procedure);
    write_u32(context, window_class + 36, put_string(context, class_name, "E2E"));
    call_slot(context, slots.register_class, {window_class}, 0x401040);
    uint32_t window = call_slot(context, slots.create_window,
                                {0, class_name, put_string(context, title_text, title), 0x80000000,
                                 0, 0, 640, 480, 0, 0, 0, 0},
                                0x401048);
    call_slot(context, slots.show_window, {window, 5}, 0x401050);
    return window;
}

} // namespace recomp::e2e
