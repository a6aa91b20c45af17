// The DOS test program: the runtime with a profile whose release is the DOS test release, an LE
// image laid out from a mingw-built program. The functions below stand at its entry point and its
// interrupt handler the way generated translations would, reaching DOS, DPMI and the BIOS through
// `int` and the segment registers. The entry reads a scenario name from its command tail, writes
// what it saw into REPORT.TXT through DOS and leaves through DOS function 4Ch.
#include "dos_digests.h"
#include "dos_layout.h"
#include "guest_calls.h"
#include "test_profile.h"

#include "cpu/translated.h"
#include "host/vga/vga.h"
#include "loader/profile.h"
#include "loader/start.h"
#include "mods/overrides/overrides.h"
#include "sys/fatal.h"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace recomp;
using namespace recomp::e2e;
using namespace std::string_view_literals;

// Data of the translations, as the program's data section would hold it.
constexpr uint32_t scratch = 0x00600000;
// The scenarios share one scratch block: counters at its start, then text, the find results and
// the DPMI structure, each 0x1000 apart. The palette tables are also written from scratch itself,
// over the counters, which works because a run plays one scenario and the picture scenarios
// install no handler.
constexpr uint32_t text_area = scratch + 0x1000;
constexpr uint32_t dta_area = scratch + 0x2000;
constexpr uint32_t structure = scratch + 0x3000;
constexpr uint32_t old_vector = scratch + 0x10;
constexpr uint32_t handler_runs = scratch + 0x14;
// Pushed as the return address of a hand-made interrupt frame and only compared afterwards. No
// function stands there, so nothing may dispatch to it.
constexpr uint32_t frame_continuation = 0x01000200;
constexpr uint32_t timer_runs = scratch + 0x18;
constexpr uint32_t bios_ticks = 0x46C;

// Collects on the host side and reaches the guest only in write_report_and_exit, so a scenario
// that ends another way leaves no REPORT.TXT.
std::string report;

void line(std::string text) {
    report += text;
    report += '\n';
}

// INT 21h, 31h, ... with AX; answers AX.
uint16_t call_int(CpuContext& context, uint8_t vector, uint16_t ax) {
    // Only AX is replaced. The upper half of EAX goes into the call as the scenario left it, which
    // lets the version line report what becomes of it.
    context.eax = (context.eax & 0xFFFF0000u) | ax;
    interrupt(context, vector);
    return uint16_t(context.eax);
}

uint16_t dos(CpuContext& context, uint16_t ax) {
    return call_int(context, 0x21, ax);
}

uint16_t dpmi(CpuContext& context, uint16_t ax) {
    return call_int(context, 0x31, ax);
}

// An INT 21h call on a path: DS:EDX at the text.
uint16_t dos_path(CpuContext& context, uint16_t ax, std::string_view path) {
    // The path overwrites whatever text_area held, so data that must outlive a path call goes to
    // text_area + 0x100 or higher.
    context.edx = put_string(context, text_area, path);
    return dos(context, ax);
}

// Reads the carry flag as it stands now, so it has to come before the next interrupt. Passing the
// call itself as the argument is fine, since arguments are evaluated before the body runs.
std::string outcome(CpuContext& context, uint16_t ax) {
    return context.cf ? fmt::format("error {}", ax) : fmt::format("ok {:x}", ax);
}

void write_report_and_exit(CpuContext& context, uint8_t code) {
    uint16_t handle = dos_path(context, 0x3C00, "REPORT.TXT");
    // The file name in text_area is no longer needed once the file is created, so the report takes
    // its place. One longer than 0x1000 bytes runs on into dta_area, which no scenario needs by
    // then.
    for (std::size_t i = 0; i < report.size(); ++i)
        write_u8(context, text_area + uint32_t(i), uint8_t(report[i]));
    // The handle stays in EBX for both the write (40h) and the close (3Eh) that follows.
    context.ebx = handle;
    context.ecx = uint32_t(report.size());
    context.edx = text_area;
    dos(context, 0x4000);
    dos(context, 0x3E00);
    dos(context, uint16_t(0x4C00 | code));
}

void start_scenario(CpuContext& context) {
    // At entry ES selects the program segment prefix. Its word at 0 is the INT 20h opcode and the
    // word at 2Ch is the selector of the environment.
    uint32_t psp = context.segment_bases[segment_es];
    line(fmt::format("psp {:x} {:04x} {:04x}", psp, read_u16(context, psp),
                     read_u16(context, psp + 0x2C)));
    load_segment(context, segment_fs, read_u16(context, psp + 0x2C));
    uint32_t environment = context.segment_bases[segment_fs];
    std::string strings;
    uint32_t at = environment;
    // An empty string ends the list, and at then stands on its zero byte. A count word follows at
    // at + 1 and the program's path at at + 3: with the single string "A=1", at stops at offset 4,
    // the count is at 5 and the path at 7.
    while (read_u8(context, at) != 0) {
        std::string one = guest_text(context, at);
        strings += one + "|";
        at += uint32_t(one.size()) + 1;
    }
    line(fmt::format("environment {:x} {}{} {}", environment, strings, read_u16(context, at + 1),
                     guest_text(context, at + 3)));

    // The bytes are read through the base that loading the selector produced, so both the
    // descriptor and the contents of the 16-bit object are checked.
    load_segment(context, segment_gs, SEG16_SELECTOR);
    std::string sixteen;
    for (uint32_t i = 0; i < 16; ++i)
        sixteen.push_back(char(read_u8(context, context.segment_bases[segment_gs] + i)));
    line(fmt::format("16-bit object {} {}", context.segment_bases[segment_gs] == SEG16_BASE,
                     sixteen));

    // Both registers start with marked upper halves and are reported whole, so the line shows
    // which bits the version call changes.
    context.eax = 0xFFFF0000;
    context.ebx = 0x12345678;
    dos(context, 0x3000);
    line(fmt::format("version {:x} {:x}", context.eax, context.ebx));
    dos(context, 0x5100);
    line(fmt::format("51h {:x}", context.ebx & 0xFFFF));
    // 51h and 62h both answer the prefix selector in BX. Clearing it in between keeps the first
    // answer from passing for the second.
    context.ebx = 0;
    dos(context, 0x6200);
    line(fmt::format("62h {:x}", context.ebx & 0xFFFF));
    line(fmt::format("ff00h {:x}", dos(context, 0xFF00)));
    line(fmt::format("2fh {:x}", call_int(context, 0x2F, 0x1600)));
    // ZF is how the keyboard status call says that no key waits. It starts clear, so a set flag
    // must come from the BIOS calls.
    context.zf = 0;
    call_int(context, 0x16, 0x0100);
    line(fmt::format("16h {} {:x}", context.zf, call_int(context, 0x16, 0x0200)));

    // 09h prints up to the dollar sign, so the words after it must not appear. The 40h write goes
    // to handle 1, standard output, and its count of 9 covers the newline but not the closing
    // zero.
    context.edx = put_string(context, text_area, "printed by 09h$ and not this");
    dos(context, 0x0900);
    put_string(context, text_area, " and 40h\n");
    context.ebx = 1;
    context.ecx = 9;
    context.edx = text_area;
    dos(context, 0x4000);
    line(fmt::format("40h {}", context.eax));
    write_report_and_exit(context, 10);
}

void files_scenario(CpuContext& context) {
    uint16_t handle = dos_path(context, 0x3C00, "NEW.TXT");
    line(fmt::format("3ch {}", outcome(context, handle)));
    put_string(context, text_area + 0x100, "0123456789");
    context.ebx = handle;
    context.ecx = 10;
    context.edx = text_area + 0x100;
    line(fmt::format("40h {} {}", outcome(context, dos(context, 0x4000)), context.eax));
    // Moves to offset 4 from the start of the ten digits, so the three bytes read next are "456".
    context.ebx = handle;
    context.ecx = 0;
    context.edx = 4;
    line(fmt::format("42h {}", outcome(context, dos(context, 0x4200))));
    context.ebx = handle;
    context.ecx = 3;
    context.edx = text_area + 0x200;
    dos(context, 0x3F00);
    line(fmt::format("3fh {} {}", context.eax, guest_text(context, text_area + 0x200)));
    // Moving by zero from the end answers the file's length in DX:AX, here 10, with the high word
    // in DX.
    context.ebx = handle;
    context.ecx = 0;
    context.edx = 0;
    uint16_t low = dos(context, 0x4202);
    line(fmt::format("end {}", (context.edx & 0xFFFF) << 16 | low));
    context.ebx = handle;
    line(fmt::format("3eh {}", outcome(context, dos(context, 0x3E00))));

    // A file just created, a name in lower case and one that doesn't exist. CX holds the
    // attributes only after success; for an error the line prints whatever the call left there.
    for (auto path : {"NEW.TXT"sv, "find"sv, "NOPE"sv}) {
        uint16_t ax = dos_path(context, 0x4300, path);
        line(fmt::format("43h {} {} {:x}", path, outcome(context, ax), context.ecx & 0xFFFF));
    }
    line(fmt::format("39h {}", outcome(context, dos_path(context, 0x3900, "SAVES"))));
    line(fmt::format("3bh {}", outcome(context, dos_path(context, 0x3B00, "saves"))));
    context.esi = text_area + 0x300;
    context.edx = 0;
    dos(context, 0x4700);
    line(fmt::format("47h {}", guest_text(context, text_area + 0x300)));
    line(fmt::format("in saves {}", outcome(context, dos_path(context, 0x3C00, "IN.DAT"))));
    // The handle from the create call is still in AX, because formatting the line doesn't touch
    // the context.
    context.ebx = context.eax & 0xFFFF;
    dos(context, 0x3E00);
    // DOS removes neither the current directory nor one with files in it, so the order is: back to
    // the root, delete IN.DAT, then remove SAVES.
    dos_path(context, 0x3B00, "\\");
    line(fmt::format("41h {}", outcome(context, dos_path(context, 0x4100, "SAVES\\IN.DAT"))));
    line(fmt::format("3ah {}", outcome(context, dos_path(context, 0x3A00, "SAVES"))));
    line(fmt::format("41h {}", outcome(context, dos_path(context, 0x4100, "NEW.TXT"))));
    // The second delete of the same name reports the error for a missing file.
    line(fmt::format("41h {}", outcome(context, dos_path(context, 0x4100, "NEW.TXT"))));
    line(fmt::format("4bh {}", outcome(context, dos_path(context, 0x4B00, "C:\\OTHER.EXE"))));

    // 4Eh and 4Fh write each match into this transfer area: attributes at 15h, size at 1Ah and
    // name at 1Eh. It has to be set before the first search.
    context.edx = dta_area;
    dos(context, 0x1A00);
    // Attribute 0 asks for plain files, 10h for directories as well. Directories are reported with
    // size 0 whatever their size field holds.
    for (uint16_t attributes : {0x00, 0x10}) {
        context.ecx = attributes;
        uint16_t ax = dos_path(context, 0x4E00, "FIND\\*.*");
        std::string found;
        while (!context.cf) {
            found += fmt::format(
                "{} {:x} {}; ", guest_text(context, dta_area + 0x1E),
                read_u8(context, dta_area + 0x15),
                read_u8(context, dta_area + 0x15) == 0x10 ? 0 : read_u32(context, dta_area + 0x1A));
            // The same variable takes the result of every step, so after the loop it holds the
            // error code of the call that ended the search.
            ax = dos(context, 0x4F00);
        }
        line(fmt::format("find {:x}: {}error {}", attributes, found, ax));
    }
    context.ecx = 0;
    line(fmt::format("find none {}", outcome(context, dos_path(context, 0x4E00, "FIND\\*.DOC"))));

    // Takes the five standard handles in turn: device word from 4400h, a read of up to 8 bytes,
    // then a close. EBX is loaded anew before each call, and none of the five is open afterwards.
    for (uint16_t standard = 0; standard <= 4; ++standard) {
        context.ebx = standard;
        dos(context, 0x4400);
        uint16_t control = uint16_t(context.edx);
        context.ebx = standard;
        context.ecx = 8;
        context.edx = text_area;
        uint16_t read = dos(context, 0x3F00);
        line(fmt::format("handle {} {:x} {} {}", standard, control, outcome(context, read),
                         outcome(context, (context.ebx = standard, dos(context, 0x3E00)))));
    }
    context.ebx = 9;
    line(fmt::format("unknown {}", outcome(context, dos(context, 0x3E00))));
    context.ebx = 9;
    context.ecx = 1;
    line(fmt::format("unknown {}", outcome(context, dos(context, 0x4000))));
    write_report_and_exit(context, 20);
}

void dpmi_scenario(CpuContext& context) {
    context.ecx = 2;
    uint16_t first = dpmi(context, 0x0000);
    line(fmt::format("0000h {:x} step {:x}", first, dpmi(context, 0x0003)));
    // Uses the second of the two descriptors, one step of 8 past the first. CX:DX = 0060h:1000h
    // makes its base 0x00601000, which is text_area.
    context.ebx = first + 8u;
    context.ecx = 0x0060;
    context.edx = 0x1000;
    dpmi(context, 0x0007);
    // The selector is loaded only after its base is set, since loading is what brings the base
    // into segment_bases. The 0006h call then reads the same base back from the descriptor.
    load_segment(context, segment_fs, uint16_t(first + 8));
    context.ebx = first + 8u;
    dpmi(context, 0x0006);
    line(fmt::format("base {:x} {:x}:{:x}", context.segment_bases[segment_fs], context.ecx & 0xFFFF,
                     context.edx & 0xFFFF));

    // Asks for 0x100 paragraphs, 4096 bytes of DOS memory. AX answers the real-mode segment and DX
    // a selector, so the reported base should be 16 times the reported segment.
    context.ebx = 0x100;
    uint16_t segment = dpmi(context, 0x0100);
    load_segment(context, segment_gs, uint16_t(context.edx));
    line(fmt::format("0100h {:x} {:x}", segment, context.segment_bases[segment_gs]));
    // 0xFFFF paragraphs is almost a megabyte, more than conventional memory has, so the call fails
    // and BX answers the largest free block.
    context.ebx = 0xFFFF;
    uint16_t error = dpmi(context, 0x0100);
    line(fmt::format("0100h {} largest {:x}", outcome(context, error), context.ebx & 0xFFFF));

    context.ebx = 0;
    context.ecx = 0x40;
    dpmi(context, 0x0501);
    uint32_t block = (context.ebx & 0xFFFF) << 16 | (context.ecx & 0xFFFF);
    bool zeroed = true;
    // Each byte is checked for zero before it is overwritten with the alphabet, whose first 16
    // letters, a to p, must survive the resize below.
    for (uint32_t i = 0; i < 0x40; ++i) {
        zeroed = zeroed && read_u8(context, block + i) == 0;
        write_u8(context, block + i, uint8_t('a' + i % 26));
    }
    // SI:DI names the block to resize, here by its own linear address split into two halves. The
    // new size in BX:CX is 0x10, and the block may answer at another address.
    context.esi = block >> 16;
    context.edi = block & 0xFFFF;
    context.ebx = 0;
    context.ecx = 0x10;
    dpmi(context, 0x0503);
    uint32_t moved = (context.ebx & 0xFFFF) << 16 | (context.ecx & 0xFFFF);
    std::string copied;
    for (uint32_t i = 0; i < 0x10; ++i)
        copied.push_back(char(read_u8(context, moved + i)));
    line(fmt::format("0501h {} 0503h {} {}", zeroed, moved != block, copied));

    context.ebx = 0x08;
    dpmi(context, 0x0204);
    uint32_t default_offset = context.edx;
    line(fmt::format("0204h {:x} thunk {}", context.ecx & 0xFFFF, default_offset >= 0xF0000000));
    // dos_handler jumps through this slot, so it must be filled before the vector is replaced and
    // before the handler is dispatched below.
    write_u32(context, old_vector, default_offset);
    context.ebx = 0x08;
    context.ecx = 0x2B;
    context.edx = DOS_HANDLER;
    dpmi(context, 0x0205);
    context.ebx = 0x08;
    dpmi(context, 0x0204);
    line(fmt::format("0205h {}", context.edx == DOS_HANDLER));
    // The same handler goes in at INT 9 through DOS, and 35h reads it back into ES:EBX. That
    // reloads ES, which is why ES is set again before the 0300h call.
    context.edx = DOS_HANDLER;
    dos(context, 0x2509);
    dos(context, 0x3509);
    line(fmt::format("35h {:x} {}", context.selectors[segment_es], context.ebx == DOS_HANDLER));

    // An interrupt frame as the processor pushes it, then the handler, which chains to the
    // default handler: its IRET comes back here with the flags of the frame.
    uint32_t esp = context.esp;
    // Flags first, then CS, then EIP, so that IRET pops them in reverse. The 12 bytes must be gone
    // afterwards for ESP to match. The flags 0x203 have carry set, and CF is cleared before the
    // dispatch, so a set CF in the report comes from the frame.
    push32(context, 0x00000203);
    push32(context, 0x2B);
    push32(context, frame_continuation);
    context.cf = 0;
    dispatch(context, DOS_HANDLER);
    line(fmt::format("iret {} {} {} {}", context.return_target == frame_continuation,
                     context.esp == esp, context.cf, read_u32(context, handler_runs)));

    // The real-mode register structure is 0x32 bytes long: ESI at 4, EAX at 1Ch, flags at 20h and
    // DS at 24h. Its flags start with carry set, so a clear carry in the report was put there by
    // the simulated interrupt.
    for (uint32_t i = 0; i < 0x32; ++i)
        write_u8(context, structure + i, 0);
    write_u32(context, structure + 0x1C, 0x6300);
    write_u16(context, structure + 0x20, 1);
    context.edi = structure;
    context.ebx = 0x21;
    load_segment(context, segment_es, 0x2B);
    dpmi(context, 0x0300);
    // The answer is a real-mode DS:SI pair: segment 1234h with offset 10h would give linear
    // address 12350h.
    uint32_t table = read_u16(context, structure + 0x24) * 16u + read_u16(context, structure + 4);
    line(fmt::format("6300h {} {:x} {:x} {}", outcome(context, 0), table, read_u16(context, table),
                     read_u16(context, structure + 0x20)));
    line(fmt::format("0400h {:x}", dpmi(context, 0x0400)));
    write_report_and_exit(context, 30);
}

void date_scenario(CpuContext& context) {
    // 2Ah answers the year in CX, month in DH, day in DL and weekday in AL. 2Ch answers the hour
    // in CH and the minute in CL; its seconds are left out of the report.
    dos(context, 0x2A00);
    line(fmt::format("date {} {} {} {}", context.ecx & 0xFFFF, (context.edx >> 8) & 0xFF,
                     context.edx & 0xFF, context.eax & 0xFF));
    dos(context, 0x2C00);
    line(fmt::format("time {} {}", (context.ecx >> 8) & 0xFF, context.ecx & 0xFF));
    write_report_and_exit(context, 40);
}

// Writes no report and asks for no exit. Should both calls return, dos_entry ends the run with its
// own fatal error.
void unserved_scenario(CpuContext& context) {
    load_segment(context, segment_es, 0x2B);
    write_u32(context, structure + 0x1C, 0x6300);
    context.edi = structure;
    context.ebx = 0x21;
    dpmi(context, 0x0300);
    dos(context, 0xFF01);
}

// A probe of the test, not of the game: the picture that presentation would show now, as raw
// little-endian RGB565 in "{name}.rgb565" of the working folder.
void save_picture(CpuContext& context, std::string_view name) {
    auto picture = compose_vga_frame(context);
    if (!picture)
        sys::fatal_error(fmt::format("no picture for {}", name));
    std::string path = fmt::format("{}.rgb565", name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The values go out in the host's byte order, so the file is little-endian because the host
    // is.
    std::fwrite(picture->data(), 2, picture->size(), file);
    std::fclose(file);
    line(fmt::format("picture {}", name));
}

// Past the 150 ms for which a display-start change keeps showing the old picture.
void let_the_flip_settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void video(CpuContext& context, uint16_t ax) {
    call_int(context, 0x10, ax);
}

void mode_13h_scenario(CpuContext& context) {
    load_segment(context, segment_es, 0x2B);
    video(context, 0x0013);
    // Sets the palette write index once. Every third write to 3C9h completes an entry and moves on
    // by itself, so the order must stay red, green, blue. Entry 70 gets 6, 18 and 57.
    exec_out(context, 0x3C8, 1, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        exec_out(context, 0x3C9, 1, i % 64);
        exec_out(context, 0x3C9, 1, (i * 3) % 64);
        exec_out(context, 0x3C9, 1, 63 - i % 64);
    }
    // The colour wraps at 256: pixel (10, 5) lies at offset 1610 and gets colour 20. The pixels
    // stay for the second picture, which differs by its palette alone.
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 320; ++x)
            write_u8(context, 0xA0000 + y * 320 + x, uint8_t(x + 2 * y));
    }
    save_picture(context, "mode13h-ports");
    for (uint32_t i = 0; i < 256; ++i) {
        write_u8(context, scratch + 3 * i, uint8_t((i * 5) % 64));
        write_u8(context, scratch + 3 * i + 1, uint8_t(i % 64));
        // The extra 0x40 lies above the six bits a VGA palette component has. Blue of entry 10 is
        // written as 0x46 and counts as 6.
        write_u8(context, scratch + 3 * i + 2, uint8_t((i * 7) % 64 | 0x40));
    }
    context.ebx = 0;
    context.ecx = 256;
    context.edx = scratch;
    video(context, 0x1012);
    save_picture(context, "mode13h-1012");
    write_report_and_exit(context, 50);
}

void crtc(CpuContext& context, uint8_t index, uint8_t value) {
    // One word write sets both ports, the index from the low byte and the value from the high one:
    // register 13h with 40 goes out as 0x2813.
    exec_out(context, 0x3D4, 2, uint32_t{value} << 8 | index);
}

void mode_x_scenario(CpuContext& context) {
    video(context, 0x0013);
    // Turns chain-4 off, so each address reaches the planes that the map mask selects. Clearing
    // bit 7 of register 11h next lifts the write protection of registers 0 to 7; without that, the
    // writes to 1 and 7 would be lost.
    exec_out(context, 0x3C4, 2, 0x0604);
    crtc(context, 0x11, 0x0E);
    crtc(context, 0x01, 79);
    // The last display line is 0x18F, its bit 8 coming from bit 1 of register 7. That makes 400
    // scan lines, and register 9 shows each row twice, so 200 rows are seen.
    crtc(context, 0x12, 0x8F);
    crtc(context, 0x07, 0x1F);
    crtc(context, 0x09, 0x41);
    crtc(context, 0x13, 40);
    // Page 0, one plane at a time.
    for (uint32_t plane = 0; plane < 4; ++plane) {
        exec_out(context, 0x3C4, 2, (1u << plane) << 8 | 0x02);
        // Fills 240 rows of 80 bytes, although only 200 show in the first picture; modex-240 shows
        // more of them later.
        for (uint32_t offset = 0; offset < 80 * 240; ++offset)
            write_u8(context, 0xA0000 + offset, uint8_t(offset * 3 + plane * 50));
    }
    save_picture(context, "modex-200");
    // Page 1 at 0x4000: its first 10 rows copied from page 0 through the latches in write mode
    // 1, the rest filled in write mode 0 under a bit mask.
    exec_out(context, 0x3C4, 2, 0x0F02);
    exec_out(context, 0x3CE, 2, 0x4105);
    for (uint32_t offset = 0; offset < 800; ++offset) {
        // The read loads the latches of all four planes, and in write mode 1 the write stores
        // those and ignores its value. The inverted byte would give itself away if it reached
        // memory.
        uint8_t latched = read_u8(context, 0xA0000 + offset);
        write_u8(context, 0xA4000 + offset, latched ^ 0xFF);
    }
    exec_out(context, 0x3CE, 2, 0x4005);
    // The upper four bits now come from the written byte and the lower four from the latches,
    // still loaded from offset 799. The map mask picks planes 0 and 2: at offset 800 the byte 0x75
    // stores 0x7D in plane 0 and 0x71 in plane 2, while planes 1 and 3 keep what they had.
    exec_out(context, 0x3CE, 2, 0xF008);
    exec_out(context, 0x3C4, 2, 0x0502);
    for (uint32_t offset = 800; offset < 16000; ++offset)
        write_u8(context, 0xA4000 + offset, uint8_t(offset ^ 0x55));
    exec_out(context, 0x3CE, 2, 0xFF08);
    crtc(context, 0x0C, 0x40);
    crtc(context, 0x0D, 0x00);
    let_the_flip_settle();
    save_picture(context, "modex-flip");
    crtc(context, 0x0C, 0x00);
    crtc(context, 0x0D, 0x00);
    // The last display line becomes 0x1DF, so 480 scan lines show 240 rows. Page 0 then reaches
    // past 0x4000, so from byte 64 of row 204 on the picture shows the start of page 1.
    crtc(context, 0x12, 0xDF);
    crtc(context, 0x07, 0x3E);
    let_the_flip_settle();
    save_picture(context, "modex-240");
    write_report_and_exit(context, 60);
}

void vesa_palette(CpuContext& context) {
    for (uint32_t i = 0; i < 256; ++i) {
        // VESA entries run blue, green, red and a spare byte, the reverse of the VGA order: entry
        // 10 is blue 30, green 20, red 10. The call reads the table at ES:DI, so the caller must
        // have loaded the flat selector into ES.
        write_u8(context, scratch + 4 * i, uint8_t((i * 3) % 64));
        write_u8(context, scratch + 4 * i + 1, uint8_t((i * 2) % 64));
        write_u8(context, scratch + 4 * i + 2, uint8_t(i % 64));
        write_u8(context, scratch + 4 * i + 3, 0);
    }
    context.ebx = 0;
    context.ecx = 256;
    context.edx = 0;
    context.edi = scratch;
    video(context, 0x4F09);
}

uint32_t linear_frame_buffer(CpuContext& context) {
    // BX:CX carries the physical address 0xE0000000, and the linear address to draw at comes back
    // in the same pair.
    context.ebx = 0xE000;
    context.ecx = 0;
    dpmi(context, 0x0800);
    return (context.ebx & 0xFFFF) << 16 | (context.ecx & 0xFFFF);
}

void vesa_scenario(CpuContext& context) {
    load_segment(context, segment_es, 0x2B);
    // Mode 101h, 640x480 in 256 colours, with bit 14 asking for the linear frame buffer.
    context.ebx = 0x4101;
    line(fmt::format("4f02h {:x}", call_int(context, 0x10, 0x4F02)));
    uint32_t lfb = linear_frame_buffer(context);
    vesa_palette(context);
    for (uint32_t y = 0; y < 960; ++y) {
        for (uint32_t x = 0; x < 640; ++x)
            write_u8(context, lfb + y * 640 + x, uint8_t(y < 480 ? x ^ y : x + y));
    }
    save_picture(context, "vesa-linear");
    context.ebx = 0;
    context.ecx = 0;
    context.edx = 480;
    video(context, 0x4F07);
    let_the_flip_settle();
    save_picture(context, "vesa-start");
    context.edx = 0;
    video(context, 0x4F07);
    // Writes every other byte through the 64 KB window, so the odd bytes keep the first pattern.
    // Three banks hold 196608 bytes, a little over 307 rows, and the rows below stay as they were.
    for (uint32_t bank = 0; bank < 3; ++bank) {
        context.ebx = 0;
        context.edx = bank;
        video(context, 0x4F05);
        for (uint32_t offset = 0; offset < 0x10000; offset += 2)
            write_u8(context, 0xA0000 + offset, uint8_t(bank * 7 + offset));
    }
    let_the_flip_settle();
    save_picture(context, "vesa-banks");

    // Mode 13h, then 101h drawn only through the linear buffer.
    video(context, 0x0013);
    // Leaves a pattern in the A0000h window that must not show through in the next picture. The
    // linear address from before both mode changes is used again.
    for (uint32_t offset = 0; offset < 64000; ++offset)
        write_u8(context, 0xA0000 + offset, uint8_t(offset));
    context.ebx = 0x4101;
    video(context, 0x4F02);
    vesa_palette(context);
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x)
            write_u8(context, lfb + y * 640 + x, uint8_t(x * y));
    }
    save_picture(context, "vesa-after-13h");
    write_report_and_exit(context, 70);
}

// Polls as a translated loop's back edge does until the condition holds, or gives up after about
// two seconds of BIOS ticks.
template <typename Condition>
bool spin_until(CpuContext& context, Condition condition) {
    uint32_t began = read_u32(context, bios_ticks);
    while (!condition()) {
        // The unsigned difference stays right when the tick count wraps. Giving up depends on the
        // ticks moving: if they stood still, a condition that never holds would keep the loop
        // going.
        if (read_u32(context, bios_ticks) - began > 40)
            return false;
        poll(context);
    }
    return true;
}

bool timer_runs_reach(CpuContext& context, uint32_t count) {
    // Starts from zero each time, so runs counted under an earlier setup can't satisfy the new
    // wait.
    write_u32(context, timer_runs, 0);
    return spin_until(context, [&] { return read_u32(context, timer_runs) >= count; });
}

void timer_scenario(CpuContext& context) {
    // Channel 0 takes its divisor low byte first, then high. 0x2E9C is 11932, which makes about
    // 100 interrupts a second from the 1193182 Hz clock, so ten runs take about a tenth of a
    // second.
    exec_out(context, 0x43, 1, 0x36);
    exec_out(context, 0x40, 1, 0x9C);
    exec_out(context, 0x40, 1, 0x2E);
    context.edx = DOS_TIMER_HANDLER;
    dos(context, 0x2508);
    line(fmt::format("25h {}", timer_runs_reach(context, 10)));

    context.ebx = 0x08;
    context.ecx = 0x2B;
    context.edx = DOS_TIMER_HANDLER;
    dpmi(context, 0x0205);
    line(fmt::format("0205h {}", timer_runs_reach(context, 10)));

    // Bit 0 masks the timer interrupt. The count is cleared after masking, so the report sets the
    // handler's runs under the mask beside a tick count that should still rise by 3.
    exec_out(context, 0x21, 1, 0x01);
    write_u32(context, timer_runs, 0);
    uint32_t ticks = read_u32(context, bios_ticks);
    bool rose = spin_until(context, [&] { return read_u32(context, bios_ticks) >= ticks + 3; });
    line(fmt::format("masked {:x} {} {}", exec_in(context, 0x21, 1) & 0xFF, rose,
                     read_u32(context, timer_runs)));
    exec_out(context, 0x21, 1, 0x00);
    line(fmt::format("unmasked {}", timer_runs_reach(context, 1)));
    write_report_and_exit(context, 80);
}

void dos_entry(CpuContext& context) {
    uint32_t psp = context.segment_bases[segment_es];
    std::string tail;
    // The length byte at 80h governs, not a terminator; the text starts at 81h.
    for (uint32_t i = 0; i < read_u8(context, psp + 0x80); ++i)
        tail.push_back(char(read_u8(context, psp + 0x81 + i)));
    line(fmt::format("tail [{}]", tail));
    // Drops the blanks before the name, so " files" becomes "files"; a trailing blank would stop
    // it matching. The tail must hold a name, since substr throws when there is nothing but
    // blanks.
    std::string scenario = tail.substr(tail.find_first_not_of(' '));
    if (scenario == "start")
        start_scenario(context);
    else if (scenario == "files")
        files_scenario(context);
    else if (scenario == "dpmi")
        dpmi_scenario(context);
    else if (scenario == "date")
        date_scenario(context);
    else if (scenario == "unserved")
        unserved_scenario(context);
    else if (scenario == "mode13h")
        mode_13h_scenario(context);
    else if (scenario == "modex")
        mode_x_scenario(context);
    else if (scenario == "vesa")
        vesa_scenario(context);
    else if (scenario == "timer")
        timer_scenario(context);
    // Reached by an unknown name as well as by a scenario that returned instead of leaving through
    // DOS.
    sys::fatal_error("the scenario came back");
}

// The handler counts its runs and chains to the vector it replaced, as an interrupt handler of
// the game would: a far jump through the kept offset.
void dos_handler(CpuContext& context) {
    write_u32(context, handler_runs, read_u32(context, handler_runs) + 1);
    // Nothing is pushed, so the interrupt frame is still on top of the stack for the default
    // handler's IRET.
    dispatch(context, read_u32(context, old_vector));
}

// INT 8 as a game writes it: count, acknowledge at the interrupt controller, IRET.
void timer_handler(CpuContext& context) {
    write_u32(context, timer_runs, read_u32(context, timer_runs) + 1);
    set_low_byte(context.eax, 0x20);
    // 0x20 is the end-of-interrupt command. Without it the controller would hold back the timer
    // interrupts that follow, and timer_runs would stop rising.
    exec_out(context, 0x20, 1, context.eax & 0xFF);
    iret(context);
}

// Ties the addresses of the program image to the functions above. A handler installed as a vector
// needs its entry here to be found by address.
constexpr FunctionTableEntry dos_functions[] = {
    {DOS_ENTRY, dos_entry},
    {DOS_HANDLER, dos_handler},
    {DOS_TIMER_HANDLER, timer_handler},
};
FunctionTable const function_tables[] = {dos_functions};

// The empty literal lends its sv suffix to the hash macro: adjacent literals join, and the whole
// becomes a string_view.
constexpr KnownRelease known_releases[] = {
    {"MAV.EXE"sv, MAV_SHA256 ""sv, "DOS test release"sv, 0x1000000, true},
};

constexpr ProgramDescriptor program = e2e::test_profile(
    "E2E DOS"sv, "the DOS test release"sv, "MAV.EXE"sv, known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
