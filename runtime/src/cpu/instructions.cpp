/*
 * Carries out divides, register pushes and pops, and string instructions on the registers and
 * memory of a CpuContext. The string instructions share one shape: settle the element size, derive
 * a signed step from DF, then do one element or repeat until ECX runs out. Repeated moves and
 * stores work in bulk on host memory when is_plain_range allows it, and otherwise go element by
 * element through the guest accessors; both ways leave the same registers. Scans and compares go
 * by element and let the ZF from set_compare_flags decide when to stop.
 */
#include "cpu/instructions.h"

#include "cpu/fill.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/fatal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>

namespace recomp {

namespace {

[[noreturn]] void division_by_zero(CpuContext& context, std::optional<uint32_t> at) {
    sys::fatal_error(fmt::format("division by zero at {:#x}", at.value_or(context.return_target)));
}

[[noreturn]] void division_overflow(CpuContext& context, std::optional<uint32_t> at) {
    sys::fatal_error(fmt::format("division overflow at {:#x}", at.value_or(context.return_target)));
}

} // namespace

void div_u32(CpuContext& context, uint32_t divisor, std::optional<uint32_t> at) {
    if (divisor == 0)
        division_by_zero(context, at);
    // EDX:EAX is gathered into one value first, because both registers are overwritten below. EDX
    // = 1, EAX = 0 and divisor 2 give EAX = 0x80000000 and EDX = 0.
    uint64_t dividend = uint64_t(context.edx) << 32 | context.eax;
    context.eax = static_cast<uint32_t>(dividend / divisor);
    context.edx = static_cast<uint32_t>(dividend % divisor);
}

void div_u16(CpuContext& context, uint16_t divisor, std::optional<uint32_t> at) {
    if (divisor == 0)
        division_by_zero(context, at);
    uint32_t dividend = uint32_t(low_word(context.edx)) << 16 | low_word(context.eax);
    set_low_word(context.eax, static_cast<uint16_t>(dividend / divisor));
    set_low_word(context.edx, static_cast<uint16_t>(dividend % divisor));
}

void div_u8(CpuContext& context, uint8_t divisor, std::optional<uint32_t> at) {
    if (divisor == 0)
        division_by_zero(context, at);
    uint16_t dividend = low_word(context.eax);
    uint16_t quotient = dividend / divisor;
    uint16_t remainder = dividend % divisor;
    // The remainder is below the divisor, so it fits in 8 bits before the shift. AX = 0x0107
    // divided by 16 gives 0x0710; AX = 0x0400 divided by 2 gives 0x0200, where the quotient alone
    // reaches into AH.
    set_low_word(context.eax, static_cast<uint16_t>(remainder << 8 | quotient));
}

void idiv_i32(CpuContext& context, int32_t divisor, std::optional<uint32_t> at) {
    if (divisor == 0)
        division_by_zero(context, at);
    auto dividend = static_cast<int64_t>(uint64_t(context.edx) << 32 | context.eax);
    // This must precede the division: INT64_MIN / -1 is undefined in C++ and can trap on the host.
    if (divisor == -1 && dividend == INT64_MIN)
        division_overflow(context, at);
    // C++ division truncates toward zero and the remainder takes the dividend's sign, as IDIV
    // does: -7 / 2 gives -3 and -1.
    context.eax = static_cast<uint32_t>(dividend / divisor);
    context.edx = static_cast<uint32_t>(dividend % divisor);
}

void idiv_i16(CpuContext& context, int16_t divisor, std::optional<uint32_t> at) {
    if (divisor == 0)
        division_by_zero(context, at);
    auto dividend =
        static_cast<int32_t>(uint32_t(low_word(context.edx)) << 16 | low_word(context.eax));
    if (divisor == -1 && dividend == INT32_MIN)
        division_overflow(context, at);
    set_low_word(context.eax, static_cast<uint16_t>(dividend / divisor));
    set_low_word(context.edx, static_cast<uint16_t>(dividend % divisor));
}

void idiv_i8(CpuContext& context, int8_t divisor, std::optional<uint32_t> at) {
    if (divisor == 0)
        division_by_zero(context, at);
    auto dividend = static_cast<int16_t>(low_word(context.eax));
    if (divisor == -1 && dividend == INT16_MIN)
        division_overflow(context, at);
    // The bytes are stored separately, so a large quotient is cut to 8 bits and can't spill into
    // AH as in div_u8. AX = 0xFFF9 (-7) divided by 2 gives AL = 0xFD and AH = 0xFF.
    set_low_byte(context.eax, static_cast<uint8_t>(dividend / divisor));
    set_high_byte(context.eax, static_cast<uint8_t>(dividend % divisor));
}

void pushad(CpuContext& context) {
    // The snapshot is taken before the loop moves ESP, so the fifth slot holds the starting value.
    // From ESP = 0x1000, EAX lands at 0xFFC and EDI at 0xFE0.
    const std::array<uint32_t, 8> values{context.eax, context.ecx, context.edx, context.ebx,
                                         context.esp, context.ebp, context.esi, context.edi};
    for (uint32_t value : values) {
        context.esp -= 4;
        write_u32(context, context.esp, value);
    }
}

void popad(CpuContext& context) {
    uint32_t at = context.esp;
    context.edi = read_u32(context, at);
    context.esi = read_u32(context, at + 4);
    context.ebp = read_u32(context, at + 8);
    // The offset jumps from 8 to 16 because the slot at 12 holds the ESP that pushad saved, which
    // is not loaded.
    context.ebx = read_u32(context, at + 16);
    context.edx = read_u32(context, at + 20);
    context.ecx = read_u32(context, at + 24);
    context.eax = read_u32(context, at + 28);
    context.esp = at + 32;
}

void set_compare_flags(CpuContext& context, uint32_t first, uint32_t second, uint32_t size) {
    uint32_t bits = size == 1 ? 8 : size == 2 ? 16 : 32;
    // Shifting a 32-bit 1 by 32 is undefined, so the full width gets its mask directly.
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    first &= mask;
    second &= mask;
    uint32_t difference = (first - second) & mask;
    uint32_t top = bits - 1;
    // Both operands are already masked, so an unsigned comparison at full width gives the borrow
    // of the narrow subtraction.
    context.cf = first < second;
    context.zf = difference == 0;
    context.sf = (difference >> top) & 1;
    // Signed overflow needs operands of different sign and a result whose sign differs from the
    // first. For bytes, 0x80 - 0x01 = 0x7F: both XORs have bit 7 set, so OF = 1 while SF = 0.
    context.of = (((first ^ difference) & (first ^ second)) >> top) & 1;
    // x86 parity covers only the low 8 bits of a result at any operand width, so one byte is
    // enough.
    context.parity_byte = static_cast<uint8_t>(difference);
}

namespace {

constexpr uint64_t guest_space_size = 0x100000000;

// Any size other than 1 or 2 becomes 4, the same rule as read_guest_sized, so that step, length
// and access width agree.
uint32_t element_size(uint32_t size) {
    return size == 1 || size == 2 ? size : 4;
}

// The backward step is the two's complement of the size: 4 becomes 0xFFFFFFFC, and adding it
// modulo 2^32 subtracts 4.
uint32_t step_of(const CpuContext& context, uint32_t size) {
    return context.df ? 0u - size : size;
}

uint32_t source_address(const CpuContext& context) {
    return context.segment_bases[segment_ds] + context.esi;
}

uint32_t destination_address(const CpuContext& context) {
    return context.segment_bases[segment_es] + context.edi;
}

// Narrow loads replace only the low part of EAX; the upper bits keep their value.
void load_accumulator(CpuContext& context, uint32_t size, uint32_t value) {
    if (size == 1)
        return set_low_byte(context.eax, static_cast<uint8_t>(value));
    if (size == 2)
        return set_low_word(context.eax, static_cast<uint16_t>(value));
    context.eax = value;
}

// Whether [address, address + length) may be touched in place: it doesn't wrap at 2^32, and no
// element of it can start in the VGA window while planar mode is on.
bool is_plain_range(const CpuContext& context, uint32_t address, uint64_t length) {
    // The sum is taken in 64 bits so that it can't wrap. A range ending exactly at 2^32 still
    // passes.
    if (uint64_t(address) + length > guest_space_size)
        return false;
    if (!context.host->planar)
        return true;
    uint64_t window_end = uint64_t(vga_window_start) + vga_window_size;
    // Any overlap with the window is refused, even by an element that starts below it: 4 bytes at
    // 0x9FFFE take the slower element path, which decides by start address.
    return uint64_t(address) + length <= vga_window_start || address >= window_end;
}

// A forward copy of length bytes with the element-by-element semantics of REP MOVS, where the
// destination may overlap the source.
void copy_forward(uint8_t* memory, uint32_t destination, uint32_t source, uint64_t length,
                  uint32_t size) {
    // The distance is unsigned modulo 2^32. At 0, or at length and above, no write changes a
    // source byte that is still to be read, so memmove gives the same result as the element loop.
    uint64_t distance = uint32_t(destination - source);
    if (distance == 0 || distance >= length) {
        std::memmove(memory + destination, memory + source, length);
        return;
    }
    if (source > destination) {
        // The destination lies below: every byte is read before the copy overwrites it.
        std::memmove(memory + destination, memory + source, length);
        return;
    }
    // Doubling would be wrong here. With bytes 1 2 3 4, distance 1 and size 4, the first element
    // leaves 1 1 2 3 4, whereas a period of one byte would leave only 1s.
    if (distance < size) {
        // An element reads bytes of its own destination before it writes them.
        for (uint64_t done = 0; done < length; done += size) {
            uint8_t element[4];
            std::memcpy(element, memory + source + done, size);
            std::memcpy(memory + destination + done, element, size);
        }
        return;
    }
    // The destination repeats the first `distance` source bytes: copy them, then double the
    // copied stretch, which keeps its period.
    std::memcpy(memory + destination, memory + source, distance);
    // With distance 4 and length 20 the filled part grows 4, 8, 16, 20. A chunk is never longer
    // than what is filled, so the two memcpy ranges don't overlap.
    uint64_t filled = distance;
    while (filled < length) {
        uint64_t chunk = std::min(filled, length - filled);
        std::memcpy(memory + destination + filled, memory + destination, chunk);
        filled += chunk;
    }
}

// Fills length bytes (a whole number of elements) with a repeated element. memset serves every
// element whose bytes are all alike; the others are stored in blocks.
void fill_elements(uint8_t* out, uint64_t length, uint32_t value, uint32_t size) {
    // A word is doubled into a dword, 0xABCD becoming 0xABCDABCD, so that one test and one pattern
    // serve both widths. For size 1 the upper bytes of value are ignored.
    uint32_t byte = value & 0xFF;
    if (size == 2)
        value = (value & 0xFFFF) * 0x10001u;
    if (size == 1 || value == byte * 0x01010101u) {
        std::memset(out, static_cast<int>(byte), length);
        return;
    }
    store_pattern(out, length, value);
}

} // namespace

void movs(CpuContext& context, uint32_t size, bool repeat) {
    size = element_size(size);
    uint32_t step = step_of(context, size);
    if (!repeat) {
        uint32_t value = read_guest_sized(context, source_address(context), size);
        write_guest_sized(context, destination_address(context), size, value);
        context.esi += step;
        context.edi += step;
        return;
    }
    uint32_t count = context.ecx;
    if (count == 0)
        return;
    // 64 bits are needed: 0x40000000 dwords make exactly 2^32 bytes.
    uint64_t length = uint64_t(count) * size;
    uint32_t source = source_address(context);
    uint32_t destination = destination_address(context);
    // The bulk copy needs an ascending direction and both ranges plain; if either fails, the loop
    // below does the whole move.
    if (!context.df && is_plain_range(context, source, length) &&
        is_plain_range(context, destination, length)) {
        copy_forward(context.memory, destination, source, length, size);
        context.esi += static_cast<uint32_t>(length);
        context.edi += static_cast<uint32_t>(length);
        context.ecx = 0;
        return;
    }
    // Addresses are recomputed from the registers each round, so they wrap at 2^32 and follow DF.
    // With DF set, ESI = 0x108, ECX = 3 and size 4, the reads are at base offsets 0x108, 0x104 and
    // 0x100, and ESI ends at 0xFC.
    while (context.ecx != 0) {
        uint32_t value = read_guest_sized(context, source_address(context), size);
        write_guest_sized(context, destination_address(context), size, value);
        context.esi += step;
        context.edi += step;
        --context.ecx;
    }
}

void stos(CpuContext& context, uint32_t size, bool repeat) {
    size = element_size(size);
    uint32_t step = step_of(context, size);
    if (!repeat) {
        write_guest_sized(context, destination_address(context), size, context.eax);
        context.edi += step;
        return;
    }
    uint32_t count = context.ecx;
    if (count == 0)
        return;
    uint64_t length = uint64_t(count) * size;
    uint32_t destination = destination_address(context);
    // Only the destination matters here, since the value comes from EAX.
    if (!context.df && is_plain_range(context, destination, length)) {
        fill_elements(context.memory + destination, length, context.eax, size);
        context.edi += static_cast<uint32_t>(length);
        context.ecx = 0;
        return;
    }
    while (context.ecx != 0) {
        write_guest_sized(context, destination_address(context), size, context.eax);
        context.edi += step;
        --context.ecx;
    }
}

void lods(CpuContext& context, uint32_t size, bool repeat) {
    size = element_size(size);
    uint32_t step = step_of(context, size);
    if (!repeat) {
        load_accumulator(context, size, read_guest_sized(context, source_address(context), size));
        context.esi += step;
        return;
    }
    if (context.ecx == 0)
        return;
    // In planar mode a read in the window goes through the VGA service and may do more than return
    // a value, so the loop below performs each read in order.
    if (!context.host->planar) {
        // Plain reads have no side effects: only the last element reaches the accumulator.
        uint32_t last = context.esi + (context.ecx - 1) * step;
        // Each load overwrites the same part of EAX, so earlier ones leave no trace. ESI = 0x100,
        // ECX = 3 and size 4 read offset 0x108 and end with ESI = 0x10C; with DF set they read
        // 0xF8 and end at 0xF4.
        uint32_t address = context.segment_bases[segment_ds] + last;
        load_accumulator(context, size, read_guest_sized(context, address, size));
        context.esi = last + step;
        context.ecx = 0;
        return;
    }
    while (context.ecx != 0) {
        load_accumulator(context, size, read_guest_sized(context, source_address(context), size));
        context.esi += step;
        --context.ecx;
    }
}

namespace {

// Whether a repeated compare stops after a round whose elements were equal or not.
bool compare_ends(uint32_t repeat_kind, bool equal) {
    return repeat_kind == repeat_equal ? !equal : equal;
}

} // namespace

void scas(CpuContext& context, uint32_t size, uint32_t repeat_kind) {
    size = element_size(size);
    uint32_t step = step_of(context, size);
    if (repeat_kind == repeat_none) {
        uint32_t element = read_guest_sized(context, destination_address(context), size);
        set_compare_flags(context, context.eax, element, size);
        context.edi += step;
        return;
    }
    // If ECX starts at 0 the body never runs, so the flags keep their earlier values.
    while (context.ecx != 0) {
        uint32_t element = read_guest_sized(context, destination_address(context), size);
        set_compare_flags(context, context.eax, element, size);
        context.edi += step;
        --context.ecx;
        // The test comes after the registers move, so EDI ends one element past the match. A REPNE
        // byte scan for 0 over "abc" and its terminator, from ECX = 0xFFFFFFFF, takes four rounds
        // and leaves ECX = 0xFFFFFFFB.
        if (compare_ends(repeat_kind, context.zf != 0))
            return;
    }
}

void cmps(CpuContext& context, uint32_t size, uint32_t repeat_kind) {
    size = element_size(size);
    uint32_t step = step_of(context, size);
    if (repeat_kind == repeat_none) {
        uint32_t first = read_guest_sized(context, source_address(context), size);
        uint32_t second = read_guest_sized(context, destination_address(context), size);
        set_compare_flags(context, first, second, size);
        context.esi += step;
        context.edi += step;
        return;
    }
    while (context.ecx != 0) {
        uint32_t first = read_guest_sized(context, source_address(context), size);
        uint32_t second = read_guest_sized(context, destination_address(context), size);
        // The source element is the first operand, so CF = 1 means the element at ESI is the lower
        // one, unsigned.
        set_compare_flags(context, first, second, size);
        context.esi += step;
        context.edi += step;
        --context.ecx;
        // REPE over bytes 1 2 3 and 1 5 3 with ECX = 3 stops after the second pair with ECX = 1,
        // ZF = 0 and CF = 1. A final ECX of 0 doesn't tell whether the last pair matched; ZF does.
        if (compare_ends(repeat_kind, context.zf != 0))
            return;
    }
}

} // namespace recomp
