/*
 * Serves the software interrupts of a protected-mode DOS program by passing each vector to a
 * handler that tells whether it answered; a call nobody answers ends in a fatal error. Segment
 * registers are resolved through one selector table in the DOS state. The set-up fills that table
 * before it loads a segment, then leaves the program's prefix, command tail and environment in low
 * guest memory. Path resolution works on text alone, from the current drive and folders kept in
 * the same state.
 */
#include "host/dos/dos.h"

#include "cpu/memory.h"
#include "host/dos/dos_text.h"
#include "host/dos/mouse.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "host/mod/output.h"
#include "host/timers/timers.h"
#include "host/vga/video_bios.h"
#include "host/video/video.h"
#include "pe/guest_image.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <fmt/format.h>
#include <vector>

namespace recomp {

namespace {

constexpr uint16_t psp_selector = 0x24;
constexpr uint16_t environment_selector = 0x2C;
constexpr uint16_t flat_selector = 0x2B;
// The prefix takes 0x5000 to 0x50FF, so the environment at 0x5200 lies clear of it.
constexpr uint32_t psp_address = 0x5000;
constexpr uint32_t environment_address = 0x5200;
constexpr uint16_t first_allocated_selector = 0x80;
// The low three bits of a selector hold its table and privilege level, so the next descriptor is 8
// further on.
constexpr uint32_t selector_step = 8;

[[noreturn]] void unserved(CpuContext& context, uint8_t vector) {
    sys::fatal_error(
        fmt::format("the runtime doesn't have int {:02x}h with ah={:02x} (ax={:04x}) yet", vector,
                    high_byte(context.eax), low_word(context.eax)));
}

bool video_bios_protected_mode(CpuContext& context) {
    BiosRegisters registers;
    registers.eax = context.eax;
    registers.ebx = context.ebx;
    registers.ecx = context.ecx;
    registers.edx = context.edx;
    registers.edi = context.edi;
    // With AX 0x1012 the buffer is at ES:EDX, otherwise at ES:EDI. The whole 32-bit offset counts,
    // not just its low word.
    uint32_t offset = low_word(context.eax) == 0x1012 ? context.edx : context.edi;
    registers.buffer = context.segment_bases[segment_es] + offset;
    if (!video_bios_interrupt(context, registers))
        return false;
    context.eax = registers.eax;
    context.ebx = registers.ebx;
    context.ecx = registers.ecx;
    context.edx = registers.edx;
    context.edi = registers.edi;
    return true;
}

bool keyboard_bios(CpuContext& context) {
    switch (high_byte(context.eax)) {
    case 0x01:
    case 0x11:
        // A set zero flag means that no key is waiting.
        context.zf = 1;
        return true;
    case 0x02:
    case 0x12:
        // 0x417 is the shift-state byte of the BIOS data area. Only AL changes, for the extended
        // function 0x12 too.
        set_low_byte(context.eax, read_u8(context, 0x417));
        return true;
    default:
        return false;
    }
}

bool dos_services(CpuContext& context) {
    uint8_t ah = high_byte(context.eax);
    // Tested on the whole of AX before the switch: AH 0xFF with another AL goes on to the file
    // services, which don't serve it.
    if (low_word(context.eax) == 0xFF00) {
        set_low_byte(context.eax, 0xFF);
        return true;
    }
    switch (ah) {
    case 0x30:
        // The major version is in AL and the minor in AH, so this reports DOS 7.10.
        context.eax = 0x0A07;
        set_low_word(context.ebx, 0);
        return true;
    case 0x4A:
        // Every request to resize a memory block is granted, with nothing recorded.
        context.cf = 0;
        return true;
    case 0x51:
    case 0x62:
        set_low_word(context.ebx, psp_selector);
        return true;
    default:
        return dos_file_services(context, ah);
    }
}

// The lead byte of the character's UTF-8 form.
uint8_t first_utf8_byte(char32_t c) {
    if (c < 0x80)
        return static_cast<uint8_t>(c);
    // The length marker is joined to the top bits of the character: U+00E9 gives 0xC0 | 3 = 0xC3.
    if (c < 0x800)
        return static_cast<uint8_t>(0xC0 | (c >> 6));
    if (c < 0x10000)
        return static_cast<uint8_t>(0xE0 | (c >> 12));
    return static_cast<uint8_t>(0xF0 | (c >> 18));
}

// The first word of the tail that begins "/CD:" with something behind it names the CD drive; a
// letter that isn't A to Z names none, and no later word counts.
void find_cd_drive(DosState& dos, std::string_view tail) {
    dos.cd_drive_present = false;
    std::u32string text = dos_text::code_points(tail);
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && dos_text::is_white_space(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !dos_text::is_white_space(text[end]))
            ++end;
        std::u32string word = text.substr(at, end - at);
        at = end;
        for (char32_t& c : word)
            c = dos_text::ascii_upper(c);
        // White space at the end of the tail yields an empty word, which is dropped here as too
        // short.
        if (word.size() < 5 || word.compare(0, 4, U"/CD:") != 0)
            continue;
        // "/cd:d" gives 0x44 - 0x41 = 3, drive D. Characters below "A" wrap round to large values
        // ("1" gives 240) and lead bytes of longer characters give 129 or more, so one comparison
        // with 26 rejects both.
        dos.cd_drive = static_cast<uint8_t>(first_utf8_byte(word[4]) - 0x41);
        dos.cd_drive_present = dos.cd_drive < 26;
        return;
    }
}

void write_command_tail(CpuContext& context, std::string_view arguments) {
    std::u32string tail;
    if (!arguments.empty()) {
        tail.push_back(U' ');
        tail.append(dos_text::code_points(arguments));
        // The text starts at 0x81, so after 126 characters the carriage return falls on 0xFF, the
        // last byte of the prefix.
        if (tail.size() > 126)
            tail.resize(126);
    }
    uint32_t at = psp_address + 0x81;
    for (char32_t c : tail)
        write_u8(context, at++, static_cast<uint8_t>(c));
    // The count leaves out the carriage return. An empty tail has count 0 and the return at 0x81.
    write_u8(context, psp_address + 0x80, static_cast<uint8_t>(tail.size()));
    write_u8(context, at, 0x0D);
}

void write_environment(CpuContext& context, std::string_view program_path) {
    // Each offset is the one before plus the text and its ending zero: 22 characters and a zero
    // make 0x17. Changing a string moves all that follow it.
    write_guest_string(context, environment_address + 0x00, "COMSPEC=C:\\COMMAND.COM");
    write_guest_string(context, environment_address + 0x17, "PATH=C:\\");
    write_guest_string(context, environment_address + 0x20, "DOS4G=QUIET");
    // An empty string ends the variables; the word after it counts the strings that follow, here
    // just the program's path.
    write_u8(context, environment_address + 0x2C, 0);
    write_u16(context, environment_address + 0x2D, 1);
    write_guest_string(context, environment_address + 0x2F, program_path);
}

void set_segment(CpuContext& context, Segment segment, uint16_t selector) {
    // The base is cached beside the selector and address sums read only the base, so both must
    // change together.
    context.selectors[segment] = selector;
    context.segment_bases[segment] = selector_base(context, selector);
}

} // namespace

void dos_interrupt(CpuContext& context, uint8_t vector) {
    uint16_t ax = low_word(context.eax);
    // Printed before the dispatch, so the trace shows the registers as the program passed them,
    // even for a call that stops the run.
    if (context.trace) {
        print_line(fmt::format("int {:02x}h ax={:04x} bx={:04x} cx={:04x} edx={:08x}", vector, ax,
                               low_word(context.ebx), low_word(context.ecx), context.edx));
    }
    bool served = false;
    switch (vector) {
    case 0x10:
        served = video_bios_protected_mode(context);
        break;
    case 0x16:
        served = keyboard_bios(context);
        break;
    case 0x21:
        served = dos_services(context);
        break;
    case 0x2F:
        // This asks whether Windows is running; AL 0 says no. Other multiplex calls stay unserved.
        if (ax == 0x1600) {
            set_low_byte(context.eax, 0);
            served = true;
        }
        break;
    case 0x31:
        served = dpmi_services(context);
        break;
    case 0x33:
        served = dos_mouse_interrupt(context);
        break;
    default:
        break;
    }
    if (!served)
        unserved(context, vector);
}

uint32_t selector_base(CpuContext& context, uint16_t selector) {
    if (selector == 0 || selector == flat_selector)
        return 0;
    auto& table = context.host->dos.selector_table;
    auto known = table.find(selector);
    if (known != table.end())
        return known->second;
    print_line(fmt::format("unknown selector {:#x}, taken as flat", selector));
    // The entry keeps the message from repeating and also makes the selector count as taken for
    // allocate_selectors.
    table.emplace(selector, 0);
    return 0;
}

std::optional<uint16_t> allocate_selectors(DosState& dos, uint32_t base, uint32_t count) {
    // A request for none is treated as a request for one.
    count = std::max<uint32_t>(count, 1);
    uint32_t run_start = first_allocated_selector;
    uint32_t run_length = 0;
    // The counter is 32 bits wide so that it can pass 0xFFFF and end the loop.
    for (uint32_t selector = first_allocated_selector; selector < 0x10000;
         selector += selector_step) {
        // A taken selector breaks the run. With 0x80 and 0x90 taken and two wanted, 0x88 alone is
        // too short and the answer is 0x98, with 0xA0 behind it.
        if (dos.selector_table.contains(static_cast<uint16_t>(selector))) {
            run_length = 0;
            run_start = selector + selector_step;
            continue;
        }
        if (++run_length < count)
            continue;
        for (uint32_t i = 0; i < count; ++i)
            dos.selector_table[static_cast<uint16_t>(run_start + i * selector_step)] = base;
        return static_cast<uint16_t>(run_start);
    }
    return std::nullopt;
}

std::optional<uint16_t> allocate_selector(HostState& host, uint32_t base) {
    return allocate_selectors(host.dos, base, 1);
}

void set_up_dos_program(CpuContext& context, const GuestImage& image, std::string_view program_path,
                        std::string_view arguments) {
    HostState& host = *context.host;
    DosState& dos = host.dos;

    // These entries must exist before set_segment runs below, or selector_base would register the
    // selectors with base 0.
    dos.selector_table[psp_selector] = psp_address;
    dos.selector_table[environment_selector] = environment_address;
    for (const ObjectSelector& pair : image.selectors) {
        if (pair.selector != 0 && pair.selector != flat_selector)
            dos.selector_table[pair.selector] = pair.base;
    }

    dos.dos_paths = true;
    // Drives count from 0 for A:, so this is C:.
    dos.current_drive = 2;

    // BIOS data area: video mode 3, 80 columns, the CRT controller at port 0x3D4, and the number
    // of the last text row.
    write_u8(context, 0x449, 3);
    write_u16(context, 0x44A, 80);
    write_u16(context, 0x463, 0x3D4);
    write_u8(context, 0x484, 24);

    find_cd_drive(dos, arguments);

    fill_guest(context, psp_address, 0, 256);
    // Stored low byte first, this is CD 20, the INT 20h that opens every program segment prefix.
    write_u16(context, psp_address, 0x20CD);
    write_u16(context, psp_address + 0x2C, environment_selector);
    write_command_tail(context, arguments);
    write_environment(context, program_path);

    set_segment(context, segment_es, psp_selector);
    for (Segment segment : {segment_cs, segment_ss, segment_ds, segment_fs})
        set_segment(context, segment, flat_selector);
    set_segment(context, segment_gs, 0);
    context.esp = image.initial_stack_pointer;

    // The default transfer area overlaps the command tail, so a find before the program sets its
    // own area overwrites the tail.
    dos.dta = psp_address + 0x80;
    // Gives dos_iret an address the guest can call. get_vector answers it for vectors the program
    // hasn't set, so a handler that chains to the previous one comes back.
    dos.default_handler = add_import_thunk(context, "dos!previous_handler", dos_iret);

    host.timers.pc_mode = true;
    // The input status port's waits last a few microseconds each.
    sys::use_precise_sleeps();
    arm_timer_deadline(host.timers);

    if (!host.video)
        host.video = open_video(host.title, host.window_icon);
}

void dos_iret(CpuContext& context) {
    // The frame is EIP, code selector and EFLAGS, 12 bytes in all; the selector is popped but not
    // loaded.
    uint32_t eip = read_u32(context, context.esp);
    uint32_t eflags = read_u32(context, context.esp + 8);
    context.esp += 12;
    context.return_target = eip;
    store_eflags(context, eflags);
}

DosPath dos_path_to_host(const DosState& dos, std::string_view guest_path) {
    std::string rest(guest_path);
    for (char& c : rest) {
        if (c == '/')
            c = '\\';
    }

    DosPath result{dos.current_drive, {}};
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        // Clearing bit 0x20 makes the letter upper case: "d" becomes 0x44, less 0x41 is drive 3.
        result.drive = static_cast<uint8_t>((rest[0] & ~0x20) - 'A');
        rest.erase(0, 2);
    }

    if (!rest.empty() && rest[0] == '\\') {
        rest.erase(0, 1);
    } else {
        // The folder is that of the drive named in the path, not of the current drive. It is
        // joined before ".." is resolved, so ".." can climb out of it.
        auto folder = dos.current_folders.find(result.drive);
        if (folder != dos.current_folders.end() && !folder->second.empty())
            rest = fmt::format("{}\\{}", folder->second, rest);
    }

    // The components are views into rest, which must not change from here on. In folder GAME\SAVE,
    // "..\DATA\.\A.DAT" becomes GAME\DATA\A.DAT.
    std::vector<std::string_view> components;
    std::string_view remaining = rest;
    for (;;) {
        std::size_t end = remaining.find('\\');
        std::string_view component = remaining.substr(0, end);
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        if (end == std::string_view::npos)
            break;
        remaining.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            result.path.push_back('\\');
        result.path.append(components[i]);
    }
    return result;
}

} // namespace recomp
