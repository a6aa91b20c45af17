// INT 31h: the system is the DOS extender itself, so descriptors, vectors and memory come from
// the DOS region and the guest heap, and the one way into real mode serves the video BIOS and
// one DOS query.
#include "host/dos/dos.h"

#include "cpu/memory.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/vga/video_bios.h"
#include "sys/fatal.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace recomp {

namespace {

constexpr uint16_t dpmi_error_descriptor_unavailable = 0x8011;
constexpr uint16_t dpmi_error_insufficient_memory = 8;
// DOS memory blocks come from the 576 KiB between these two addresses. The end is exclusive, so a
// block may finish exactly at 0xA0000.
constexpr uint32_t dos_memory_start = 0x10000;
constexpr uint32_t dos_memory_end = 0xA0000;

// dpmi_services clears carry before it dispatches, so a service sets it only by ending here, with
// the error code in AX.
void fail(CpuContext& context, uint16_t error) {
    set_low_word(context.eax, error);
    context.cf = 1;
}

uint32_t es_edi(CpuContext& context) {
    return context.segment_bases[segment_es] + context.edi;
}

uint32_t bx_cx(CpuContext& context) {
    return uint32_t{low_word(context.ebx)} << 16 | low_word(context.ecx);
}

// BX = SI = high word, CX = DI = low word: the block's address serves as its handle.
void answer_block(CpuContext& context, uint32_t address) {
    set_low_word(context.ebx, static_cast<uint16_t>(address >> 16));
    set_low_word(context.esi, static_cast<uint16_t>(address >> 16));
    set_low_word(context.ecx, static_cast<uint16_t>(address));
    set_low_word(context.edi, static_cast<uint16_t>(address));
}

// Goes through a host buffer of at most 64 KiB, so a large block needs no equally large copy:
// 0x18000 bytes move as 0x10000, then 0x8000. A count of zero copies nothing.
void copy_guest_range(CpuContext& context, uint32_t to, uint32_t from, uint32_t count) {
    std::vector<uint8_t> piece;
    for (uint32_t done = 0; done < count;) {
        piece.resize(std::min<uint32_t>(count - done, 1u << 16));
        copy_from_guest(context, from + done, piece);
        copy_to_guest(context, to + done, piece);
        done += static_cast<uint32_t>(piece.size());
    }
}

// CX gives the number of selectors and AX returns the first of the run. They start with base 0,
// and the guest gives each its base through function 0007h.
void allocate_descriptors(CpuContext& context) {
    auto first = allocate_selectors(context.host->dos, 0, low_word(context.ecx));
    if (!first) {
        fail(context, dpmi_error_descriptor_unavailable);
        return;
    }
    set_low_word(context.eax, *first);
}

// The alias takes the base as it is now. A later function 0007h on the original selector doesn't
// move the alias.
void create_alias(CpuContext& context) {
    uint32_t base = selector_base(context, low_word(context.ebx));
    auto alias = allocate_selector(*context.host, base);
    if (!alias) {
        fail(context, dpmi_error_descriptor_unavailable);
        return;
    }
    set_low_word(context.eax, *alias);
}

// Blocks are handed out upwards from dos_memory_next, BX paragraphs of 16 bytes at a time. On
// success AX holds the real-mode segment and DX a selector for the same bytes.
void allocate_dos_memory(CpuContext& context) {
    DosState& dos = context.host->dos;
    uint32_t base = std::max(dos.dos_memory_next, dos_memory_start);
    uint32_t end = base + 16 * uint32_t{low_word(context.ebx)};
    if (end > dos_memory_end) {
        // A failed request tells the guest how many paragraphs remain. With base 0x90000 and
        // BX=0x2000 the end would be 0xB0000, so BX becomes 0x1000 and AX 8.
        set_low_word(context.ebx, static_cast<uint16_t>((dos_memory_end - base) >> 4));
        fail(context, dpmi_error_insufficient_memory);
        return;
    }
    auto selector = allocate_selector(*context.host, base);
    if (!selector) {
        fail(context, dpmi_error_descriptor_unavailable);
        return;
    }
    // Moved only once the selector exists, so a failed call uses up no memory. Rounding up keeps
    // the next base on a paragraph, since the segment in AX can express only multiples of 16.
    dos.dos_memory_next = (end + 15) & 0x1FFFF0;
    fill_guest(context, base, 0, end - base);
    set_low_word(context.eax, static_cast<uint16_t>(base >> 4));
    set_low_word(context.edx, *selector);
}

void protected_mode_vector(CpuContext& context) {
    const DosState& dos = context.host->dos;
    // A vector without a handler still yields a callable address, so a game that saves the old
    // handler and chains to it reaches the default one.
    PmVector vector{0x2B, dos.default_handler};
    if (auto found = dos.pm_vectors.find(low_byte(context.ebx)); found != dos.pm_vectors.end())
        vector = found->second;
    set_low_word(context.ecx, vector.selector);
    context.edx = vector.offset;
}

void free_memory_information(CpuContext& context) {
    uint32_t at = es_edi(context);
    // Fields left at 0xFFFFFFFF count as unknown under DPMI, so the fill has to come before the
    // four known values. These agree with each other: 0x4000 pages of 4 KiB are the 0x04000000
    // bytes of the first field.
    fill_guest(context, at, 0xFF, 48);
    write_u32(context, at + 0x00, 0x04000000);
    write_u32(context, at + 0x04, 0x4000);
    write_u32(context, at + 0x08, 0x4000);
    write_u32(context, at + 0x14, 0x4000);
}

void allocate_memory_block(CpuContext& context) {
    uint32_t size = bx_cx(context);
    uint32_t block = guest_alloc(context, size);
    fill_guest(context, block, 0, size);
    answer_block(context, block);
}

// The content always moves to a new block, so the guest must go on with the handle returned here,
// even when the block shrinks.
void resize_memory_block(CpuContext& context) {
    uint32_t old_block = uint32_t{low_word(context.esi)} << 16 | low_word(context.edi);
    uint32_t size = bx_cx(context);
    uint32_t block = guest_alloc(context, size);
    // The handle is the block's address, and the heap keeps the block's size 12 bytes before it.
    // The smaller of both sizes bounds the copy, so it neither reads past the old block nor writes
    // past the new one.
    uint32_t old_size = read_u32(context, old_block - 12);
    copy_guest_range(context, block, old_block, std::min(size, old_size));
    answer_block(context, block);
}

// The real-mode registers travel in a structure at ES:EDI, not in the CPU context. They are read
// from it, changed by the service and written back at the same offsets.
void real_mode_interrupt(CpuContext& context) {
    uint32_t structure = es_edi(context);
    uint8_t vector = low_byte(context.ebx);
    BiosRegisters registers;
    registers.edi = read_u32(context, structure + 0x00);
    registers.ebx = read_u32(context, structure + 0x10);
    registers.edx = read_u32(context, structure + 0x14);
    registers.ecx = read_u32(context, structure + 0x18);
    registers.eax = read_u32(context, structure + 0x1C);
    uint16_t es = read_u16(context, structure + 0x22);
    if (context.trace) {
        print_line(fmt::format(
            "  real-mode int {:02x}h ax={:04x} bx={:04x} cx={:04x} dx={:04x} es:di={:04x}:{:04x}",
            vector, low_word(registers.eax), low_word(registers.ebx), low_word(registers.ecx),
            low_word(registers.edx), es, low_word(registers.edi)));
    }
    bool served = false;
    if (vector == 0x10) {
        // Real-mode addressing: segment 0x1000 with DI=0x20 gives 0x10020.
        registers.buffer = uint32_t{es} * 16 + low_word(registers.edi);
        registers.segment = es;
        served = video_bios_interrupt(context, registers);
    } else if (vector == 0x21 && low_word(registers.eax) == 0x6300) {
        // An empty DBCS lead-byte table just past the program segment prefix, clear of the
        // command tail.
        write_u16(context, 0x5100, 0);
        // These are the structure's DS and ESI, which the write-back below doesn't touch. DS:SI =
        // 0500:0100 is 0x5000 + 0x100, the table's address 0x5100.
        write_u16(context, structure + 0x24, 0x0500);
        write_u32(context, structure + 0x04, 0x100);
        served = true;
    }
    if (!served) {
        sys::fatal_error(fmt::format("the runtime doesn't have real-mode int {:02x}h with "
                                     "ax={:04x} bx={:04x} cx={:04x} dx={:04x} yet",
                                     vector, low_word(registers.eax), low_word(registers.ebx),
                                     low_word(registers.ecx), low_word(registers.edx)));
    }
    write_u32(context, structure + 0x00, registers.edi);
    write_u32(context, structure + 0x10, registers.ebx);
    write_u32(context, structure + 0x14, registers.edx);
    write_u32(context, structure + 0x18, registers.ecx);
    write_u32(context, structure + 0x1C, registers.eax);
    // Bit 0 is the carry flag of the simulated interrupt, separate from context.cf, which reports
    // on the DPMI call itself.
    write_u16(context, structure + 0x20, read_u16(context, structure + 0x20) & 0xFFFE);
}

} // namespace

// Returns false for a function number it doesn't know and leaves the reaction to the caller. A
// service that fails still returns true, with carry set.
bool dpmi_services(CpuContext& context) {
    DosState& dos = context.host->dos;
    context.cf = 0;
    switch (low_word(context.eax)) {
    case 0x0000:
        allocate_descriptors(context);
        return true;
    case 0x0001:
        // Erasing a selector that isn't in the table does nothing and still counts as success.
        dos.selector_table.erase(low_word(context.ebx));
        return true;
    case 0x0003:
        // The step between neighbouring selectors of one allocation: after a first selector of
        // 0x100 the third is 0x110.
        set_low_word(context.eax, 8);
        return true;
    case 0x0006: {
        uint32_t base = selector_base(context, low_word(context.ebx));
        set_low_word(context.ecx, static_cast<uint16_t>(base >> 16));
        set_low_word(context.edx, static_cast<uint16_t>(base));
        return true;
    }
    case 0x0007: {
        uint16_t selector = low_word(context.ebx);
        // The null selector and 0x2B, which also goes with the default handler, keep their bases,
        // though the call reports success. Another selector missing from the table is added.
        if (selector != 0 && selector != 0x2B)
            dos.selector_table[selector] =
                uint32_t{low_word(context.ecx)} << 16 | low_word(context.edx);
        return true;
    }
    // Accepted without any effect. The selector table holds only bases, so there is no place for
    // limits or access rights, and freed DOS memory doesn't move dos_memory_next back.
    case 0x0008:
    case 0x0009:
    case 0x0101:
    case 0x0102:
    case 0x0201:
    case 0x0202:
    case 0x0203:
    case 0x0502:
    case 0x0600:
    case 0x0601:
    case 0x0602:
    case 0x0603:
    case 0x0801:
        return true;
    case 0x000A:
        create_alias(context);
        return true;
    case 0x0100:
        allocate_dos_memory(context);
        return true;
    case 0x0200:
        // Function 0201h stores no real-mode vectors, so there is only 0:0 to report.
        set_low_word(context.ecx, 0);
        set_low_word(context.edx, 0);
        return true;
    case 0x0204:
        protected_mode_vector(context);
        return true;
    case 0x0205:
        dos.pm_vectors[low_byte(context.ebx)] = {low_word(context.ecx), context.edx};
        return true;
    case 0x0300:
        real_mode_interrupt(context);
        return true;
    case 0x0400:
        // Version 0.90 (0x5A is 90), a 32-bit host with virtual memory, a 486, and interrupt bases
        // 08h and 70h for the two interrupt controllers.
        set_low_word(context.eax, 0x005A);
        set_low_word(context.ebx, 5);
        set_low_byte(context.ecx, 4);
        set_low_word(context.edx, 0x0870);
        return true;
    case 0x0500:
        free_memory_information(context);
        return true;
    case 0x0501:
        allocate_memory_block(context);
        return true;
    case 0x0503:
        resize_memory_block(context);
        return true;
    case 0x0800: {
        // BX:CX brings the physical address in and takes the linear one back.
        uint32_t address = map_vbe_frame_buffer(context, bx_cx(context));
        set_low_word(context.ebx, static_cast<uint16_t>(address >> 16));
        set_low_word(context.ecx, static_cast<uint16_t>(address));
        return true;
    }
    case 0x0900:
    case 0x0901:
    case 0x0902:
        // Virtual interrupt state isn't tracked here: disable, enable and query alike answer that
        // interrupts were enabled.
        set_low_byte(context.eax, 1);
        return true;
    default:
        return false;
    }
}

} // namespace recomp
